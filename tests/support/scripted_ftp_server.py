#!/usr/bin/python3
"""Scripted FTP server for the tests' fault cases, on the standard library only.

Every byte it sends and the order of its replies are written here, so that a test can meet the
exact faults of real servers. It serves one folder (--root) on 127.0.0.1 (::1 with --ipv6) from a
port the system picks, prints that port on a line of its own on stdout, and runs until it is
killed.

Each control connection is served in turn, like a sequential server: commands that come
together in one read are answered one after the other, and while a listing's transfer runs the
next command is not read (see --epsv-during-transfer). Commands: USER, PASS (anonymous or
--user/--password), SYST, FEAT, OPTS UTF8 ON, PWD, TYPE, CWD, CDUP, NOOP, ABOR, QUIT, EPSV,
PASV, EPRT, PORT, RETR path (binary, from the offset
of REST n), LIST [path] (Unix "ls -l" lines; a leading "-..." word is taken as options),
MLSD [path] (only with --mlsd; facts type, size of files, modify, unique), STAT [path] (the
LIST lines between "213-Status follows:" and "213 End of status."), AUTH TLS, PBSZ and PROT
(only with --cert and --key; 502 otherwise). Others get 500. Passive data ports come from the
whole ephemeral range; in active mode the server connects to the client from its own address.
Symbolic links show as what they point to. Names go out as the bytes they have on disk.

Faults that take a folder path ("/" the root, "/a/b", or "*" for every folder; repeatable):
  --stall PATH         a listing (LIST, MLSD) of PATH sends "150", opens the data connection and
                       never sends anything; prints "stalled"
  --reset-data PATH    a listing of PATH sends "150", opens the data connection, resets it
                       (SO_LINGER 0, close) and answers "426"
  --silent-stat PATH   "STAT PATH" is never answered, nor is any later command read; prints
                       "stalled"
  --endless-stat PATH  "STAT PATH" answers "213-Status follows:" and then listing lines without
                       end, as fast as the client reads them; prints "stalled"
  --stat-421 PATH      "STAT PATH" is answered "421 ..." and the control connection is closed
  --shuffled-loop PATH PATH (served without being on disk; shown in its parent folder) holds
                       four files and "loop", a link shown as a folder that is PATH again: every
                       PATH/loop/loop/... lists the same entries, in a new random order each
                       time (LIST, MLSD and STAT); MLSD gives "loop" the unique fact of PATH, as
                       a server following the link would
Other faults:
  --swap-replies       of two or more STATs in one read, the replies to the 1st and the 2nd go
                       out in swapped order (the 1st is held back until the 2nd is sent)
  --duplicate-reply    of two or more STATs in one read, the reply to the 2nd is sent twice
  --endless-noop       of two or more NOOPs in one read, the 2nd is answered "200-Still here"
                       and then lines without end; prints "stalled"
  --mark-before-connect MS  active mode: a listing sends "150" first, connects to the client
                       MS milliseconds later, then sends the data and "226"
  --foreign-data ADDR  active mode: before each data connection the server connects to the
                       client's data port from ADDR (e.g. 127.0.0.2), sends one injected line
                       (name "INJECTED") and closes; a refusal or reset there is ignored
  --stat-213-211       STAT listings close with "211 End of status." instead of "213 ..."
  --mlsd-nofact        MLSD lines carry a fact without "=" after the type ("type=dir;nofact;...")
  --banner-bytes N     the greeting is "220-" lines of 70 characters, about N bytes in all,
                       then "220 ready"
  --truncate-listing N listings longer than N entries are cut after N: LIST and MLSD end with
                       "226 Output truncated to N matches", STAT with
                       "213 End of status (truncated to N matches)"
  --endless-folders    the whole tree is virtual and has no end: every path is a folder of
                       three subfolders "<depth>-0".."<depth>-2" (the names differ from level to
                       level, so that no listing repeats one above it) and 20 files
                       "file00.txt".."file19.txt"
  --epsv-during-transfer refuse  commands are read while a LIST/MLSD transfer runs, which ends
                       only once the client has closed the data connection: an EPSV or PASV
                       read by then is answered "450 EPSV: data transfer in progress" at once,
                       a NOOP "200 NOOP: data transfer in progress" (both before that
                       transfer's "226"); other commands wait their turn
  --refuse-reconnect   once a connection that logged in has ended, every new connection is
                       greeted with "421 ..." and closed
  --drop-after N       a control connection is closed without a reply at its (N+1)th listing
                       command (LIST, MLSD, STAT path); each connection counts its own
  --virtual-file NAME  "RETR /NAME" (NAME as given: "..", "/" and control bytes included, nothing
                       on disk) sends 1000 bytes made of NAME; repeatable
  --drop-retr-once N   the first RETR of each path sends N bytes of the file and ends the data
                       connection, then, once the client has closed it, closes the control
                       connection without a reply; later ones (REST included) send the file
  --drop-retr-every N  as --drop-retr-once, on every RETR
  --stall-retr N       a RETR sends N bytes of the file and then nothing until the client hangs
                       up; prints "stalled"
  --log-commands FILE  appends "<connection> READ <k> commands" for each read and
                       "<connection> <command>" for each command in it, one a line
"""
import argparse
import collections
import hashlib
import itertools
import os
import posixpath
import random
import select
import socket
import ssl
import stat
import struct
import sys
import threading
import time
from dataclasses import dataclass

FIXED_MTIME = 1709280900  # 2024-03-01 08:15:00 UTC, for the entries that are not on disk
DATA_TIMEOUT = 30  # seconds to wait for a data connection
MAX_LINE = 8192  # a longer command is refused and dropped, so memory stays bounded
LOOP_FILES = ("alpha.txt", "beta.dat", "gamma", "delta.log")
ENDLESS_FILES = tuple("file%02d.txt" % n for n in range(20))
INJECTED = "INJECTED"


def norm(path):
    """An absolute FTP path without "..", "." or a trailing "/"."""
    return "/" + posixpath.normpath("/" + path).lstrip("/")


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", required=True)
    ap.add_argument("--ipv6", action="store_true")
    ap.add_argument("--user")
    ap.add_argument("--password", default="")
    ap.add_argument("--mlsd", action="store_true")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    for fault in ("stall", "reset-data", "silent-stat", "endless-stat", "stat-421",
                  "shuffled-loop"):
        ap.add_argument("--" + fault, action="append", default=[], metavar="PATH")
    for flag in ("swap-replies", "duplicate-reply", "endless-noop", "stat-213-211", "mlsd-nofact",
                 "endless-folders", "refuse-reconnect"):
        ap.add_argument("--" + flag, action="store_true")
    ap.add_argument("--mark-before-connect", type=int, metavar="MS")
    ap.add_argument("--foreign-data", metavar="ADDR")
    ap.add_argument("--banner-bytes", type=int, default=0, metavar="N")
    ap.add_argument("--truncate-listing", type=int, metavar="N")
    ap.add_argument("--epsv-during-transfer", choices=("refuse",))
    ap.add_argument("--drop-after", type=int, metavar="N")
    ap.add_argument("--log-commands", metavar="FILE")
    ap.add_argument("--virtual-file", action="append", default=[], metavar="NAME")
    ap.add_argument("--drop-retr-once", type=int, metavar="N")
    ap.add_argument("--drop-retr-every", type=int, metavar="N")
    ap.add_argument("--stall-retr", type=int, metavar="N")
    args = ap.parse_args()
    for fault in ("stall", "reset_data", "silent_stat", "endless_stat", "stat_421",
                  "shuffled_loop"):
        setattr(args, fault, {p if p == "*" else norm(p) for p in getattr(args, fault)})
    return args


ARGS = parse_args()
HOST = "::1" if ARGS.ipv6 else "127.0.0.1"
FAMILY = socket.AF_INET6 if ARGS.ipv6 else socket.AF_INET
TLS = None
if ARGS.cert:
    TLS = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    TLS.load_cert_chain(ARGS.cert, ARGS.key)
RETIRED = threading.Event()  # a connection that logged in has ended (--refuse-reconnect)
LOGGED_IN = set()  # the sessions logged in and not ended
OUTPUT_LOCK = threading.Lock()
RETRIEVED = set()  # the paths a RETR was served for (--drop-retr-once)


def say(line):
    """A line on stdout for the test that started the server."""
    with OUTPUT_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def log_command(number, line):
    if ARGS.log_commands:
        with OUTPUT_LOCK, open(ARGS.log_commands, "a", encoding="utf-8",
                               errors="surrogateescape") as f:
            f.write("%d %s\n" % (number, line))


def hung_up(sock):
    """Whether the client has closed the connection (what it sent before may be unread)."""
    poller = select.poll()
    try:
        poller.register(sock, select.POLLRDHUP)
    except ValueError:
        return True  # closed meanwhile by its own thread
    return any(events & (select.POLLRDHUP | select.POLLHUP | select.POLLERR)
               for _, events in poller.poll(0))


def retired():
    """Whether a connection that logged in has ended, or its client has left it: what a
    client that reconnects at once has done, even before its old connection's thread saw it."""
    left = any(hung_up(session.sock) for session in list(LOGGED_IN))
    return left or RETIRED.is_set()


def applies(paths, path):
    return "*" in paths or path in paths


def unique_of(path):
    return hashlib.sha1(path.encode("utf-8", "surrogateescape")).hexdigest()[:16]


@dataclass
class Entry:
    name: str
    is_dir: bool
    size: int
    mtime: float
    unique: str


def virtual(folder, name, is_dir, size=0, unique_path=None):
    return Entry(name, is_dir, size, FIXED_MTIME,
                 unique_of(unique_path or posixpath.join(folder, name)))


def loop_base(path):
    """The --shuffled-loop folder that path is (PATH, PATH/loop, PATH/loop/loop...), or None."""
    while path not in ARGS.shuffled_loop:
        if not path.endswith("/loop"):
            return None
        path = path[:-len("/loop")] or "/"
    return path


def disk_entries(path):
    folder = os.path.join(ARGS.root, path.lstrip("/"))
    if not os.path.isdir(folder):
        return None
    entries = []
    for name in sorted(os.listdir(folder)):
        try:
            st = os.stat(os.path.join(folder, name))
        except OSError:
            continue  # a dangling link
        entries.append(Entry(name, stat.S_ISDIR(st.st_mode), st.st_size, st.st_mtime,
                             "%xg%x" % (st.st_dev, st.st_ino)))
    names = {e.name for e in entries}
    for base in ARGS.shuffled_loop:
        name = posixpath.basename(base)
        if base != "/" and posixpath.dirname(base) == path and name not in names:
            entries.append(virtual(path, name, True))
    return entries


def folder_entries(path):
    """The entries of the folder at the FTP path, or None when it is not a folder."""
    if ARGS.endless_folders:
        if posixpath.basename(path) in ENDLESS_FILES:
            return None
        depth = len([part for part in path.split("/") if part])
        return ([virtual(path, "%d-%d" % (depth, n), True) for n in range(3)] +
                [virtual(path, name, False, 100 * n + 1) for n, name in enumerate(ENDLESS_FILES)])
    base = loop_base(path)
    if base is None:
        return disk_entries(path)
    entries = [virtual(base, "loop", True, unique_path=base)]
    entries += [virtual(base, name, False, 100 * n + 1) for n, name in enumerate(LOOP_FILES)]
    random.shuffle(entries)
    return entries


def path_entries(path):
    """A folder's entries, a file's own entry alone, or None when there is nothing at path."""
    entries = folder_entries(path)
    if entries is not None or path == "/":
        return entries
    parent = folder_entries(posixpath.dirname(path)) or []
    found = [e for e in parent if e.name == posixpath.basename(path) and not e.is_dir]
    return found or None


def list_line(e):
    recent = abs(time.time() - e.mtime) < 180 * 86400
    when = time.strftime("%b %d %H:%M" if recent else "%b %d  %Y", time.gmtime(e.mtime))
    mode = "drwxr-xr-x" if e.is_dir else "-rw-r--r--"
    return "%s 1 ftp ftp %12d %s %s" % (mode, e.size, when, e.name)


def mlsd_line(e):
    facts = ["type=dir" if e.is_dir else "type=file"]
    if ARGS.mlsd_nofact:
        facts.append("nofact")
    if not e.is_dir:
        facts.append("size=%d" % e.size)
    facts.append("modify=" + time.strftime("%Y%m%d%H%M%S", time.gmtime(e.mtime)))
    facts.append("unique=" + e.unique)
    return ";".join(facts) + "; " + e.name


def wire(lines):
    """Lines as sent: CR LF after each, names as their bytes on disk."""
    return b"".join(line.encode("utf-8", "surrogateescape") + b"\r\n" for line in lines)


def truncated(entries):
    """The entries a listing sends, and whether --truncate-listing cut them."""
    cap = ARGS.truncate_listing
    if cap is not None and len(entries) > cap:
        return entries[:cap], True
    return entries, False


class Hangup(Exception):
    """The control connection ends (the client left, or the server drops it)."""


@dataclass
class Command:
    verb: str
    arg: str
    stat_no: int  # 1 for the first STAT of its read, 2 for the second...; 0 for other commands
    stat_count: int  # STATs in its read
    noop_no: int  # likewise for NOOP


class Session:
    def __init__(self, sock, number):
        self.sock = sock
        self.number = number
        self.pending = b""  # received, not yet a whole command
        self.queue = collections.deque()  # commands read, not yet answered
        self.cwd = "/"
        self.user = None
        self.logged_in = False
        self.passive = None  # listening socket from EPSV/PASV
        self.active = None  # the client's address from PORT/EPRT
        self.protect_data = False  # PROT P
        self.listings = 0
        self.held = None  # a STAT reply held back by --swap-replies
        self.rest = 0  # the offset of the next RETR (REST)

    def run(self):
        try:
            self.greet()
            while True:
                if not self.queue:
                    self.queue.extend(self.read_commands())
                self.dispatch(self.queue.popleft())
        except (Hangup, OSError):
            pass
        finally:
            self.retire()
            if self.passive:
                self.passive.close()
            self.sock.close()

    def retire(self):
        if self in LOGGED_IN:
            RETIRED.set()
            LOGGED_IN.discard(self)

    # -- the control connection

    def send(self, data):
        self.sock.sendall(data)

    def reply(self, *lines):
        self.send(wire(lines))

    def read_commands(self):
        data = self.sock.recv(65536)
        if not data:
            raise Hangup()
        *lines, self.pending = (self.pending + data).split(b"\n")
        if len(self.pending) > MAX_LINE:
            self.pending = b""
            self.reply("500 Command line too long.")
        texts = [line.rstrip(b"\r").decode("utf-8", "surrogateescape") for line in lines]
        log_command(self.number, "READ %d commands" % len(texts))
        commands = []
        counts = collections.Counter()
        for text in texts:
            log_command(self.number, text)
            verb, _, arg = text.partition(" ")
            verb = verb.upper()
            counts[verb] += 1
            commands.append(Command(verb, arg, counts["STAT"] if verb == "STAT" else 0, 0,
                                    counts["NOOP"] if verb == "NOOP" else 0))
        for command in commands:
            command.stat_count = counts["STAT"]
        return commands

    def close_control(self):
        """Closes after what was sent: FIN first, then what the client still sends is read away,
        so that no reset overtakes the last reply."""
        self.retire()
        self.sock.shutdown(socket.SHUT_WR)
        self.sock.settimeout(2)
        while self.sock.recv(65536):
            pass
        raise Hangup()

    def wait_for_hangup(self, data=None):
        """Blocks, reading nothing, until the client closes the control connection. A data
        connection given is closed when the client closes it."""
        control = self.sock.fileno()
        poller = select.poll()
        poller.register(control, select.POLLRDHUP)
        if data:
            poller.register(data, select.POLLRDHUP)
        while True:
            for fd, _ in poller.poll():
                if fd == control:
                    raise Hangup()
                poller.unregister(fd)
                data.close()

    def send_endless(self, make_line):
        say("stalled")
        for start in itertools.count(0, 1000):
            self.send(wire(make_line(n) for n in range(start, start + 1000)))

    def greet(self):
        if ARGS.refuse_reconnect and retired():
            self.reply("421 Service not available, no further connections.")
            self.close_control()
        lines = []
        while sum(len(line) + 2 for line in lines) < ARGS.banner_bytes:
            lines.append("220-" + ("scripted test server, welcome. " * 3)[:66])
        self.reply(*lines, "220 ready")

    # -- commands

    def dispatch(self, command):
        if command.verb in ("LIST", "MLSD") or (command.verb == "STAT" and command.arg):
            self.listings += 1
            if ARGS.drop_after is not None and self.listings > ARGS.drop_after:
                self.close_control()
        handler = getattr(self, "cmd_" + command.verb, None)
        if handler is None or (command.verb == "MLSD" and not ARGS.mlsd):
            self.reply("500 Unknown command.")
        elif not self.logged_in and command.verb not in PUBLIC_COMMANDS:
            self.reply("530 Please log in with USER and PASS.")
        else:
            handler(command)

    def cmd_USER(self, command):
        self.user = command.arg
        self.logged_in = False
        self.reply("331 Please specify the password.")

    def cmd_PASS(self, command):
        if ARGS.user:
            self.logged_in = (self.user, command.arg) == (ARGS.user, ARGS.password)
        else:
            self.logged_in = self.user in ("anonymous", "ftp")
        if self.logged_in:
            LOGGED_IN.add(self)
        self.reply("230 Login successful." if self.logged_in else "530 Login incorrect.")

    def cmd_SYST(self, command):
        self.reply("215 UNIX Type: L8")

    def cmd_FEAT(self, command):
        features = [" EPRT", " EPSV", " PASV", " UTF8"]
        if ARGS.mlsd:
            features.append(" MLST type*;size*;modify*;unique*;")
        if TLS:
            features += [" AUTH TLS", " PBSZ", " PROT"]
        self.reply("211-Features:", *features, "211 End")

    def cmd_OPTS(self, command):
        if command.arg.upper() == "UTF8 ON":
            self.reply("200 Always in UTF8 mode.")
        else:
            self.reply("501 Option not understood.")

    def cmd_AUTH(self, command):
        if not TLS or command.arg.upper() not in ("TLS", "SSL"):
            self.reply("502 AUTH TLS not available.")
            return
        self.reply("234 Proceed with negotiation.")
        self.queue.clear()
        self.pending = b""
        self.sock = TLS.wrap_socket(self.sock, server_side=True)

    def cmd_PBSZ(self, command):
        self.tls_reply("200 PBSZ=0")

    def cmd_PROT(self, command):
        if self.tls_reply("200 PROT now %s." % command.arg.upper()):
            self.protect_data = command.arg.upper() == "P"

    def tls_reply(self, text):
        if not isinstance(self.sock, ssl.SSLSocket):
            self.reply("503 Use AUTH TLS first." if TLS else "502 Not available.")
            return False
        self.reply(text)
        return True

    def cmd_PWD(self, command):
        self.reply('257 "%s" is the current directory' % self.cwd.replace('"', '""'))

    def cmd_TYPE(self, command):
        self.reply("200 Switching to Binary mode.")

    def cmd_CWD(self, command):
        self.change_folder(norm(posixpath.join(self.cwd, command.arg)))

    def cmd_CDUP(self, command):
        self.change_folder(posixpath.dirname(self.cwd))

    def change_folder(self, path):
        if folder_entries(path) is None:
            self.reply("550 Failed to change directory.")
            return
        self.cwd = path
        self.reply("250 Directory successfully changed.")

    def cmd_NOOP(self, command):
        if ARGS.endless_noop and command.noop_no == 2:
            self.reply("200-Still here")
            self.send_endless(lambda n: " still here %d" % n)
        self.reply("200 NOOP ok.")

    def cmd_ABOR(self, command):
        self.reply("225 No transfer to abort.")

    def cmd_QUIT(self, command):
        self.reply("221 Goodbye.")
        self.close_control()

    def cmd_STAT(self, command):
        if not command.arg:
            self.reply("211-Scripted test server status:", " Logged in", "211 End of status.")
            return
        path = norm(posixpath.join(self.cwd, command.arg))
        if applies(ARGS.silent_stat, path):
            say("stalled")
            self.wait_for_hangup()
        if applies(ARGS.stat_421, path):
            self.reply("421 Service not available, closing control connection.")
            self.close_control()
        if applies(ARGS.endless_stat, path):
            self.reply("213-Status follows:")
            self.send_endless(lambda n: list_line(Entry("endless-%d" % n, False, n, FIXED_MTIME,
                                                        "")))
        entries = path_entries(path)
        if entries is None:
            self.send_stat_reply(command, wire(["550 No such file or directory."]))
            return
        entries, cut = truncated(entries)
        end = "211" if ARGS.stat_213_211 else "213"
        if cut:
            end += " End of status (truncated to %d matches)" % len(entries)
        else:
            end += " End of status."
        lines = ["213-Status follows:"] + [list_line(e) for e in entries] + [end]
        self.send_stat_reply(command, wire(lines))

    def send_stat_reply(self, command, data):
        """Sends a STAT reply, swapped with the next or sent twice as the faults say."""
        several = command.stat_count >= 2
        if ARGS.swap_replies and several and command.stat_no == 1:
            self.held = data
            return
        self.send(data)
        if ARGS.duplicate_reply and several and command.stat_no == 2:
            self.send(data)
        if self.held is not None:
            self.send(self.held)
            self.held = None

    # -- data connections

    def drop_data(self):
        if self.passive:
            self.passive.close()
        self.passive = self.active = None

    def listen_passive(self):
        """A fresh passive port, from the whole ephemeral range."""
        self.drop_data()
        self.passive = socket.socket(FAMILY)
        self.passive.bind((HOST, 0))
        self.passive.listen(1)
        return self.passive.getsockname()[1]

    def cmd_EPSV(self, command):
        self.reply("229 Entering Extended Passive Mode (|||%d|)." % self.listen_passive())

    def cmd_PASV(self, command):
        if ARGS.ipv6:
            self.reply("425 PASV is for IPv4; use EPSV.")
            return
        port = self.listen_passive()
        self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port >> 8, port & 255))

    def cmd_PORT(self, command):
        try:
            numbers = [int(n) for n in command.arg.split(",")]
            host, port = ".".join(map(str, numbers[:4])), numbers[4] << 8 | numbers[5]
        except (ValueError, IndexError):
            self.reply("501 Syntax error in parameters.")
            return
        self.set_active(host, port)

    def cmd_EPRT(self, command):
        parts = command.arg.split(command.arg[:1]) if command.arg else []
        if len(parts) != 5 or not parts[3].isdigit():
            self.reply("501 Syntax error in parameters.")
            return
        self.set_active(parts[2], int(parts[3]))

    def set_active(self, host, port):
        self.drop_data()
        self.active = (host, port)
        self.reply("200 PORT command successful.")

    def secure(self, conn):
        return TLS.wrap_socket(conn, server_side=True) if self.protect_data else conn

    def open_data(self, verb):
        """The data connection for a listing, with "150" sent at its moment; None after "425"."""
        mark = "150 Here comes the directory listing."
        try:
            if self.passive:
                listener, self.passive = self.passive, None
                self.reply(mark)
                with listener:
                    listener.settimeout(DATA_TIMEOUT)
                    conn = listener.accept()[0]
            elif self.active:
                address, self.active = self.active, None
                if ARGS.mark_before_connect is not None:
                    self.reply(mark)
                    time.sleep(ARGS.mark_before_connect / 1000)
                if ARGS.foreign_data:
                    self.inject(address, verb)
                conn = socket.create_connection(address, DATA_TIMEOUT, (HOST, 0))
                if ARGS.mark_before_connect is None:
                    self.reply(mark)
            else:
                self.reply("425 Use PORT or PASV first.")
                return None
            conn.settimeout(None)
            return self.secure(conn)
        except OSError:
            self.reply("425 Can't open data connection.")
            return None

    def inject(self, address, verb):
        entry = Entry(INJECTED, False, 5, 1577836800, "injected")  # 2020-01-01
        line = mlsd_line(entry) if verb == "MLSD" else list_line(entry)
        try:
            with socket.create_connection(address, DATA_TIMEOUT, (ARGS.foreign_data, 0)) as conn:
                self.secure(conn).sendall(wire([line]))
        except OSError:
            pass  # the client refused it: the real connection follows all the same

    def cmd_LIST(self, command):
        arg = command.arg
        if arg.startswith("-"):
            arg = arg.partition(" ")[2]  # options such as "-a"
        path = norm(posixpath.join(self.cwd, arg))
        self.transfer(command.verb, path, path_entries(path), list_line)

    def cmd_MLSD(self, command):
        path = norm(posixpath.join(self.cwd, command.arg))
        self.transfer(command.verb, path, folder_entries(path), mlsd_line)

    def cmd_REST(self, command):
        if not command.arg.isdigit():
            self.reply("501 Syntax error in parameters.")
            return
        self.rest = int(command.arg)
        self.reply("350 Restarting at %d." % self.rest)

    def cmd_RETR(self, command):
        offset, self.rest = self.rest, 0
        content = self.file_content(command.arg)
        if content is None:
            self.drop_data()
            self.reply("550 Failed to open file.")
            return
        path = norm(posixpath.join(self.cwd, command.arg))
        drop = ARGS.drop_retr_every
        if ARGS.drop_retr_once is not None and path not in RETRIEVED:
            drop = ARGS.drop_retr_once
        RETRIEVED.add(path)
        conn = self.open_data("RETR")
        if conn is None:
            return
        with conn:
            if drop is not None:
                # The data ends, and once the client has read it all (and so closed its side),
                # the control connection goes without a reply.
                conn.sendall(content[offset:offset + drop])
                conn.shutdown(socket.SHUT_WR)
                conn.settimeout(DATA_TIMEOUT)
                while conn.recv(65536):
                    pass
                self.close_control()
            if ARGS.stall_retr is not None:
                conn.sendall(content[offset:offset + ARGS.stall_retr])
                say("stalled")
                self.wait_for_hangup(conn)
            self.send_data(conn, content[offset:])
        self.reply("226 Transfer complete.")

    def file_content(self, arg):
        """The bytes RETR sends for its argument, or None when there is no such file."""
        virtual = arg[1:] if arg.startswith("/") else arg
        if virtual in ARGS.virtual_file:
            return (virtual.encode("utf-8", "surrogateescape") * 1000)[:1000]
        disk = os.path.join(ARGS.root, norm(posixpath.join(self.cwd, arg)).lstrip("/"))
        if not os.path.isfile(disk):
            return None
        with open(disk, "rb") as f:
            return f.read()

    def transfer(self, verb, path, entries, make_line):
        if entries is None:
            self.drop_data()
            self.reply("550 No such file or directory.")
            return
        conn = self.open_data(verb)
        if conn is None:
            return
        entries, cut = truncated(entries)
        with conn:
            if applies(ARGS.stall, path):
                say("stalled")
                self.wait_for_hangup(conn)
            if applies(ARGS.reset_data, path):
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                self.reply("426 Connection closed; transfer aborted.")
                return
            try:
                self.send_data(conn, wire(make_line(e) for e in entries))
                if isinstance(conn, ssl.SSLSocket):
                    conn.settimeout(5)
                    conn.unwrap()  # close_notify, so that the client sees a whole listing
            except (ConnectionError, ssl.SSLError, socket.timeout):
                self.reply("426 Connection closed; transfer aborted.")
                return
        self.reply("226 Output truncated to %d matches" % len(entries) if cut else
                   "226 Directory send OK.")

    def send_data(self, conn, data):
        if not ARGS.epsv_during_transfer:
            conn.sendall(data)
            return
        self.answer_during_transfer()
        for start in range(0, len(data), 4096):
            if self.control_readable():
                self.queue.extend(self.read_commands())
                self.answer_during_transfer()
            conn.sendall(data[start:start + 4096])
        # The transfer ends only once the client has closed its side; commands read meanwhile
        # are answered as during the transfer.
        conn.shutdown(socket.SHUT_WR)
        while True:
            readable = select.select([conn, self.sock], [], [], 30)[0]
            if not readable:
                return
            if self.sock in readable:
                self.queue.extend(self.read_commands())
                self.answer_during_transfer()
            if conn in readable and not conn.recv(4096):
                return

    def control_readable(self):
        pending = isinstance(self.sock, ssl.SSLSocket) and self.sock.pending()
        return pending or select.select([self.sock], [], [], 0)[0]

    def answer_during_transfer(self):
        """Answers at once the commands read during a transfer that a server takes then: EPSV
        and PASV are refused, NOOP is done; the others wait their turn."""
        waiting = collections.deque()
        for command in self.queue:
            if command.verb in ("EPSV", "PASV"):
                self.reply("450 %s: data transfer in progress" % command.verb)
            elif command.verb == "NOOP":
                self.reply("200 NOOP: data transfer in progress")
            else:
                waiting.append(command)
        self.queue = waiting


PUBLIC_COMMANDS = {"USER", "PASS", "QUIT", "FEAT", "SYST", "OPTS", "NOOP", "AUTH", "PBSZ", "PROT"}


def main():
    server = socket.socket(FAMILY)
    server.bind((HOST, 0))
    server.listen(64)
    say(str(server.getsockname()[1]))
    for number in itertools.count(1):
        conn = server.accept()[0]
        threading.Thread(target=Session(conn, number).run, daemon=True).start()


if __name__ == "__main__":
    main()
