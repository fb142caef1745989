#!/usr/bin/python3
"""Checks that scripted_ftp_server.py behaves as its flags say, with ftplib and raw sockets.

Run by hand: /usr/bin/python3 scripted_ftp_server_selftest.py [CASE...]. Prints one line a case
and exits non-zero when one failed.
"""
import ftplib
import os
import select
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import traceback

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scripted_ftp_server.py")
TIMEOUT = 10  # seconds: the bound on every wait for something that must come
QUIET = 0.5  # seconds of silence taken as "nothing comes"
ROOT_NAMES = {"a", "sub", "file.txt", "caf\udce9.txt"}  # the last one is Latin-1 on disk


def make_root(folder):
    os.makedirs(os.path.join(folder, "a", "b"))
    os.makedirs(os.path.join(folder, "sub"))
    for name in (b"file.txt", b"caf\xe9.txt", b"a/a1.txt", b"sub/s.txt"):
        with open(os.path.join(os.fsencode(folder), name), "wb") as f:
            f.write(b"data\n")


class Server:
    def __init__(self, root, flags):
        self.proc = subprocess.Popen(["/usr/bin/python3", SERVER, "--root", root] + flags,
                                     stdout=subprocess.PIPE)
        self.port = int(self.line())

    def line(self):
        ready = select.select([self.proc.stdout], [], [], TIMEOUT)[0]
        assert ready, "the server printed nothing"
        return self.proc.stdout.readline().decode().strip()

    def wait_stalled(self):
        assert self.line() == "stalled"

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


class Control:
    """A raw control connection: whole lines and RFC 959 replies, in the order they come."""

    def __init__(self, port, family=socket.AF_INET, login=True):
        host = "::1" if family == socket.AF_INET6 else "127.0.0.1"
        self.sock = socket.create_connection((host, port), TIMEOUT)
        self.buffer = b""
        self.greeting = self.reply()
        if login:
            self.send("USER anonymous", "PASS guest")
            assert self.reply()[-1].startswith("331") and self.reply()[-1].startswith("230")

    def send(self, *commands):
        """Sends the commands together, in one write."""
        self.sock.sendall(b"".join(c.encode("utf-8", "surrogateescape") + b"\r\n"
                                   for c in commands))

    def line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            assert chunk, "the server closed the connection"
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line.decode("utf-8", "surrogateescape")

    def reply(self):
        lines = [self.line()]
        if lines[0][3:4] == "-":
            while not (lines[-1][:3] == lines[0][:3] and lines[-1][3:4] == " "):
                lines.append(self.line())
        return lines

    def command(self, *commands):
        self.send(*commands)
        return self.reply()

    def quiet(self):
        """True when nothing arrives within QUIET."""
        return not self.buffer and not select.select([self.sock], [], [], QUIET)[0]

    def closed(self):
        """True when the server closes the connection with nothing more sent."""
        return not self.buffer and self.sock.recv(1) == b""

    def passive(self):
        port = int(self.command("EPSV")[0].split("|")[3])
        return socket.create_connection(("127.0.0.1", port), TIMEOUT)

    def active_listener(self):
        listener = socket.create_server(("127.0.0.1", 0))
        listener.settimeout(TIMEOUT)
        port = listener.getsockname()[1]
        assert self.command("PORT 127,0,0,1,%d,%d" % (port >> 8, port & 255))[0][:3] == "200"
        return listener

    def listing(self, command):
        """A passive listing: its data lines and the final reply."""
        with self.passive() as data:
            self.send(command)
            assert self.reply()[0][:3] == "150"
            lines = read_all(data)
        return lines, self.reply()

    def close(self):
        self.sock.close()


def read_all(sock):
    chunks = []
    while chunk := sock.recv(65536):
        chunks.append(chunk)
    return b"".join(chunks).decode("utf-8", "surrogateescape").splitlines()


def names(lines):
    return [line.split("; ", 1)[1] if "; " in line else line.split(None, 8)[8] for line in lines]


def stat_names(reply):
    return names(reply[1:-1])


# -- the cases: each gets the server and raises AssertionError on a fault


def check_normal(server):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", server.port, timeout=TIMEOUT)
    ftp.encoding = "latin-1"  # the name that is not UTF-8 comes as it is on disk
    ftp.login()
    feat = ftp.sendcmd("FEAT")
    assert "EPSV" in feat and "MLST" not in feat and "AUTH" not in feat
    assert ftp.sendcmd("SYST").startswith("215") and ftp.sendcmd("OPTS UTF8 ON").startswith("200")
    for passive in (True, False):
        ftp.set_pasv(passive)
        lines = []
        ftp.retrlines("LIST", lines.append)
        assert set(names(lines)) == {"a", "sub", "file.txt", "caf\xe9.txt"}, lines
    assert ftp.cwd("/a").startswith("250") and ftp.pwd() == "/a"
    assert ftp.sendcmd("CDUP").startswith("250") and ftp.pwd() == "/"
    for bad in ("CWD file.txt", "CWD /none"):
        assert raises(ftp, bad, "550")
    assert raises(ftp, "MLSD", "500") and raises(ftp, "AUTH TLS", "502")
    assert raises(ftp, "XYZZY", "500")
    ftp.quit()

    control = Control(server.port)
    assert control.greeting == ["220 ready"]
    for verb in ("PASV", "EPRT |1|127.0.0.1|{}|"):
        listener = socket.create_server(("127.0.0.1", 0))
        if verb == "PASV":
            numbers = control.command("PASV")[0].split("(")[1].split(")")[0].split(",")
            data = socket.create_connection(("127.0.0.1", int(numbers[4]) * 256 + int(numbers[5])))
            control.send("LIST /a")
        else:
            control.command(verb.format(listener.getsockname()[1]))
            control.send("LIST /a")
            data = listener.accept()[0]
        assert control.reply()[0][:3] == "150"
        assert set(names(read_all(data))) == {"b", "a1.txt"} and control.reply()[0][:3] == "226"
        data.close()
        listener.close()
    # Raw names: the Latin-1 name goes out as its byte.
    assert "caf\udce9.txt" in stat_names(control.command("STAT /"))
    # Commands sent together are answered in turn, each pair with its own data connection.
    control.send("STAT /a", "STAT /sub", "NOOP")
    assert set(stat_names(control.reply())) == {"b", "a1.txt"}
    assert stat_names(control.reply()) == ["s.txt"] and control.reply() == ["200 NOOP ok."]
    control.send("EPSV", "LIST /sub", "EPSV", "LIST /a")
    for expected in (["s.txt"], ["a1.txt", "b"]):
        port = int(control.reply()[0].split("|")[3])
        with socket.create_connection(("127.0.0.1", port)) as data:
            assert control.reply()[0][:3] == "150" and sorted(names(read_all(data))) == expected
        assert control.reply()[0][:3] == "226"
    assert control.command("STAT /a1.txt")[0][:3] == "550"
    assert control.command("QUIT") == ["221 Goodbye."] and control.closed()


def raises(ftp, command, code):
    try:
        ftp.sendcmd(command)
    except ftplib.Error as e:
        return str(e).startswith(code)
    return False


def check_login(server):
    control = Control(server.port, login=False)
    assert control.command("LIST")[0][:3] == "530"
    control.send("USER anonymous", "PASS x")
    assert control.reply()[0][:3] == "331" and control.reply()[0][:3] == "530"
    control.send("USER joe", "PASS secret")
    assert control.reply()[0][:3] == "331" and control.reply()[0][:3] == "230"


def check_ipv6(server):
    control = Control(server.port, socket.AF_INET6)
    assert control.command("PASV")[0][:3] == "425"
    port = int(control.command("EPSV")[0].split("|")[3])
    with socket.create_connection(("::1", port)) as data:
        control.send("LIST /sub")
        assert control.reply()[0][:3] == "150" and names(read_all(data)) == ["s.txt"]


def check_mlsd(server):
    control = Control(server.port)
    assert " MLST type*;size*;modify*;unique*;" in control.command("FEAT")
    lines, end = control.listing("MLSD /a")
    facts = {name: line.split(";") for name, line in zip(names(lines), lines)}
    assert facts["b"][0] == "type=dir" and facts["a1.txt"][:2] == ["type=file", "size=5"]
    assert all(f[-2].startswith("unique=") and f[-3].startswith("modify=") for f in facts.values())
    assert end[0][:3] == "226"


def check_swap(server):
    control = Control(server.port)
    control.send("STAT /a", "STAT /sub", "STAT /")
    assert stat_names(control.reply()) == ["s.txt"]
    assert set(stat_names(control.reply())) == {"b", "a1.txt"}
    assert set(stat_names(control.reply())) == ROOT_NAMES
    assert stat_names(control.command("STAT /sub")) == ["s.txt"]  # alone: not swapped


def check_duplicate(server):
    control = Control(server.port)
    control.send("STAT /a", "STAT /sub", "NOOP")
    assert set(stat_names(control.reply())) == {"b", "a1.txt"}
    assert stat_names(control.reply()) == ["s.txt"] and stat_names(control.reply()) == ["s.txt"]
    assert control.reply() == ["200 NOOP ok."]


def check_endless_stat(server):
    control = Control(server.port)
    control.send("STAT /sub")
    assert control.line() == "213-Status follows:"
    server.wait_stalled()
    for _ in range(50000):
        assert control.line().startswith("-rw-r--r-- ")
    control.close()
    assert stat_names(Control(server.port).command("STAT /a")) == ["a1.txt", "b"]


def check_endless_noop(server):
    control = Control(server.port)
    assert control.command("NOOP") == ["200 NOOP ok."]  # one alone is answered
    control.send("NOOP", "NOOP")
    assert control.reply() == ["200 NOOP ok."] and control.line() == "200-Still here"
    server.wait_stalled()
    for _ in range(50000):
        assert control.line().startswith(" still here ")


def check_mark_before_connect(server):
    control = Control(server.port)
    listener = control.active_listener()
    control.send("LIST /sub")
    assert control.reply()[0][:3] == "150"
    assert not select.select([listener], [], [], 0)[0], "connected before the mark"
    with listener.accept()[0] as data:
        assert names(read_all(data)) == ["s.txt"]
    assert control.reply()[0][:3] == "226"


def check_connect_before_mark(server):
    control = Control(server.port)
    listener = control.active_listener()
    control.send("LIST /sub")
    assert control.reply()[0][:3] == "150"
    assert select.select([listener], [], [], 0)[0], "no connection when the mark came"


def check_foreign_data(server):
    control = Control(server.port)
    for reset in (False, True):
        listener = control.active_listener()
        control.send("LIST /sub")
        foreign, address = listener.accept()
        assert address[0] == "127.0.0.2"
        if reset:  # the server goes on all the same
            foreign.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            assert read_all(foreign) == ["-rw-r--r-- 1 ftp ftp            5 Jan 01  2020 INJECTED"]
        foreign.close()
        data, address = listener.accept()
        assert address[0] == "127.0.0.1" and control.reply()[0][:3] == "150"
        assert names(read_all(data)) == ["s.txt"] and control.reply()[0][:3] == "226"
        data.close()


def check_foreign_mlsd(server):
    control = Control(server.port)
    listener = control.active_listener()
    control.send("MLSD /")
    assert read_all(listener.accept()[0]) == ["type=file;size=5;modify=20200101000000;"
                                              "unique=injected; INJECTED"]


def check_stall(server):
    for _ in range(2):
        control = Control(server.port)
        with control.passive() as data:
            control.send("LIST /sub", "NOOP")
            assert control.reply()[0][:3] == "150"
            server.wait_stalled()
            assert not select.select([data], [], [], QUIET)[0] and control.quiet()
        control.close()
    assert Control(server.port).listing("LIST /a")[1][0][:3] == "226"


def check_reset_data(server):
    for _ in range(2):
        control = Control(server.port)
        with control.passive() as data:
            control.send("LIST /sub")
            assert control.reply()[0][:3] == "150"
            try:
                assert data.recv(100) == b"", "data came"
            except ConnectionResetError:
                pass
            assert control.reply()[0][:3] == "426"
    assert control.listing("LIST /a")[1][0][:3] == "226"


def check_silent_stat(server):
    control = Control(server.port)
    control.send("STAT /sub", "NOOP")
    server.wait_stalled()
    assert control.quiet()
    assert Control(server.port).command("STAT /a")[-1] == "213 End of status."


def check_stat_213_211(server):
    control = Control(server.port)
    control.send("STAT /a")
    lines = [control.line() for _ in range(4)]
    assert lines[0] == "213-Status follows:" and lines[3] == "211 End of status."


def check_shuffled_loop(server):
    control = Control(server.port)
    assert "loopy" in stat_names(control.command("STAT /"))
    expected = {"loop", "alpha.txt", "beta.dat", "gamma", "delta.log"}
    orders = set()
    for path in ("/loopy", "/loopy/loop", "/loopy/loop/loop/loop/loop"):
        for _ in range(3):
            for listing in (names(control.listing("LIST " + path)[0]),
                            names(control.listing("MLSD " + path)[0]),
                            stat_names(control.command("STAT " + path))):
                assert set(listing) == expected and len(listing) == 5
                orders.add(tuple(listing))
    assert len(orders) > 5, orders
    lines = control.listing("MLSD /loopy/loop")[0]
    assert [line for line in lines if line.startswith("type=dir;") and line.endswith("; loop")]
    assert control.command("CWD /loopy/loop/loop")[0][:3] == "250"
    assert control.command("CWD /loopy/loop/alpha.txt")[0][:3] == "550"


def check_mlsd_nofact(server):
    control = Control(server.port)
    lines = dict(zip(names(control.listing("MLSD /a")[0]), control.listing("MLSD /a")[0]))
    assert lines["b"].startswith("type=dir;nofact;modify=")
    assert lines["a1.txt"].startswith("type=file;nofact;size=5;modify=")


def check_stat_421(server):
    control = Control(server.port)
    control.send("STAT /sub", "NOOP")
    assert control.reply() == ["421 Service not available, closing control connection."]
    assert control.closed()
    assert set(stat_names(Control(server.port).command("STAT /a"))) == {"a1.txt", "b"}


def check_banner(server):
    greeting = Control(server.port, login=False).greeting
    size = sum(len(line) + 2 for line in greeting)
    assert 3000 <= size <= 3100 and greeting[-1] == "220 ready", size
    assert all(line.startswith("220-") and len(line) == 70 for line in greeting[:-1])


def check_truncate(server):
    control = Control(server.port)
    for command in ("LIST /", "MLSD /"):
        lines, end = control.listing(command)
        assert len(lines) == 2 and end == ["226 Output truncated to 2 matches"], (lines, end)
    reply = control.command("STAT /")
    assert len(reply) == 4 and reply[-1] == "213 End of status (truncated to 2 matches)"
    assert control.listing("LIST /a")[1] == ["226 Directory send OK."]


def check_endless_folders(server):
    control = Control(server.port)
    files = ["file%02d.txt" % n for n in range(20)]
    for path, depth in (("/", 0), ("/0-2", 1), ("/0-0/1-1/2-2/3-0/4-1/5-2/6-0", 7)):
        expected = ["%d-%d" % (depth, n) for n in range(3)] + files
        assert names(control.listing("LIST " + path)[0]) == expected, path
    lines = control.listing("MLSD /0-1/1-1")[0]
    assert lines[0].startswith("type=dir;") and lines[3].startswith("type=file;size=1;")
    assert len({line.split("unique=")[1] for line in lines}) == len(lines)
    assert control.command("CWD /0-2/1-2/2-2/3-2/4-2")[0][:3] == "250"


def check_epsv_during_transfer(server):
    control = Control(server.port)
    control.send("EPSV", "LIST /sub", "EPSV", "LIST /a")
    port = int(control.reply()[0].split("|")[3])
    with socket.create_connection(("127.0.0.1", port)) as data:
        assert control.reply()[0][:3] == "150"
        assert control.reply() == ["450 EPSV: data transfer in progress"]
        assert names(read_all(data)) == ["s.txt"]
    assert control.reply()[0][:3] == "226"
    assert control.reply()[0][:3] == "425"  # its EPSV was refused


def check_refuse_reconnect(server):
    first, second = Control(server.port), Control(server.port)  # at once: both served
    assert first.command("QUIT")[0][:3] == "221"
    third = Control(server.port, login=False)
    assert third.greeting[0][:3] == "421" and third.closed()
    second.close()
    fourth = Control(server.port, login=False)
    assert fourth.greeting[0][:3] == "421" and fourth.closed()


def check_refuse_reconnect_after_close(server):
    Control(server.port).close()  # the client leaves without QUIT; reconnects at once
    assert Control(server.port, login=False).greeting[0][:3] == "421"


def check_drop_after(server):
    for _ in range(2):
        control = Control(server.port)
        assert control.listing("LIST /")[1][0][:3] == "226"
        assert control.command("STAT /a")[-1] == "213 End of status."
        control.send("LIST /sub")
        assert control.closed()


def check_log_commands(server, log):
    control = Control(server.port)
    control.command("CWD /sub")
    control.send("STAT /a", "NOOP")
    control.reply(), control.reply()
    with open(log, encoding="utf-8") as f:
        assert f.read().splitlines() == [
            "1 READ 2 commands", "1 USER anonymous", "1 PASS guest", "1 READ 1 commands",
            "1 CWD /sub", "1 READ 2 commands", "1 STAT /a", "1 NOOP"]


def check_tls(server):
    ftp = ftplib.FTP_TLS(context=ssl._create_unverified_context())
    ftp.connect("127.0.0.1", server.port, timeout=TIMEOUT)
    assert "AUTH TLS" in ftp.sendcmd("FEAT")
    ftp.login()
    ftp.prot_p()
    lines = []
    ftp.retrlines("LIST /a", lines.append)
    assert names(lines) == ["a1.txt", "b"]
    ftp.quit()


def make_cert(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    return ["--cert", cert, "--key", key]


def cases(tmp):
    log = os.path.join(tmp, "commands.log")
    return [
        ("normal", [], check_normal),
        ("login", ["--user", "joe", "--password", "secret"], check_login),
        ("ipv6", ["--ipv6"], check_ipv6),
        ("mlsd", ["--mlsd"], check_mlsd),
        ("swap-replies", ["--swap-replies"], check_swap),
        ("duplicate-reply", ["--duplicate-reply"], check_duplicate),
        ("endless-stat", ["--endless-stat", "/sub"], check_endless_stat),
        ("endless-noop", ["--endless-noop"], check_endless_noop),
        ("mark-before-connect", ["--mark-before-connect", "500"], check_mark_before_connect),
        ("connect-before-mark", [], check_connect_before_mark),
        ("foreign-data", ["--foreign-data", "127.0.0.2"], check_foreign_data),
        ("foreign-data-mlsd", ["--foreign-data", "127.0.0.2", "--mlsd"], check_foreign_mlsd),
        ("stall", ["--stall", "/sub"], check_stall),
        ("reset-data", ["--reset-data", "/sub"], check_reset_data),
        ("silent-stat", ["--silent-stat", "/sub/"], check_silent_stat),
        ("stat-213-211", ["--stat-213-211"], check_stat_213_211),
        ("shuffled-loop", ["--shuffled-loop", "/loopy", "--mlsd"], check_shuffled_loop),
        ("mlsd-nofact", ["--mlsd", "--mlsd-nofact"], check_mlsd_nofact),
        ("stat-421", ["--stat-421", "/sub"], check_stat_421),
        ("banner-bytes", ["--banner-bytes", "3000"], check_banner),
        ("truncate-listing", ["--truncate-listing", "2", "--mlsd"], check_truncate),
        ("endless-folders", ["--endless-folders", "--mlsd"], check_endless_folders),
        ("epsv-during-transfer", ["--epsv-during-transfer", "refuse"], check_epsv_during_transfer),
        ("refuse-reconnect", ["--refuse-reconnect"], check_refuse_reconnect),
        ("refuse-reconnect-after-close", ["--refuse-reconnect"],
         check_refuse_reconnect_after_close),
        ("drop-after", ["--drop-after", "2"], check_drop_after),
        ("log-commands", ["--log-commands", log], lambda s: check_log_commands(s, log)),
        ("tls", make_cert(tmp), check_tls),
    ]


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        make_root(root)
        for name, flags, check in cases(tmp):
            if len(sys.argv) > 1 and name not in sys.argv[1:]:
                continue
            server = Server(root, flags)
            try:
                check(server)
                print("PASS", name)
            except Exception:
                failed += 1
                print("FAIL", name)
                traceback.print_exc()
            finally:
                server.stop()
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
