#!/usr/bin/python3
"""FTP server for the tests, built on pyftpdlib.

Serves one folder on 127.0.0.1 from a port the system picks, prints that port on a line of its
own on stdout, and runs until it is killed.

Listing styles (--listing):
  mlsd  MLSD and MLST announced in FEAT; LIST answers in Unix "ls -l" form
  unix  no MLSD/MLST (500); LIST in Unix "ls -l" form
  dos   no MLSD/MLST (500); LIST in the DOS/IIS form ("02-01-21  03:04PM  <DIR>  name")

Logins: anonymous by default; --user NAME --password PW accepts that login only.

Faults, each given a folder path ("/" the root, "/a/b", or "*" for every folder); they may be
repeated:
  --drop PATH        a listing of PATH sends half of its lines, then the control connection is
                     closed instead of the final reply
  --drop-once PATH   as --drop, on the first listing of each such folder only
  --stall PATH       a listing of PATH opens the data channel and never sends anything;
                     the server prints "stalled" on stdout when it begins to stall
  --garbage PATH     a listing of PATH is mixed with lines that must not give entries
                     (junk, binary bytes, over-long lines, names with "/" or NUL)
  --endless PATH     a listing of PATH never ends
  --empty-mlsd PATH  MLSD of PATH answers an empty listing (LIST still lists it)
  --fail-mlsd PATH   MLSD of PATH is refused with 550 (LIST still lists it)
  --no-reply PATH    a listing of PATH sends all of its lines and closes the data connection,
                     and the final reply never comes
  --refuse-stat PATH "STAT PATH" is refused with 502 (other folders list with STAT)
Other faults and server kinds:
  --ipv6             listen on ::1 instead of 127.0.0.1
  --cdir             MLSD answers begin with the folder's own "type=cdir" line
  --split-list       LIST and STAT split their argument (not the current folder) at spaces,
                     as some servers do: LIST lists each part in a "part:" section, STAT
                     answers the listing of the first part that is a folder, without an error
  --late-reply       the reply to a finished listing ("226") comes only once the client has
                     closed the data connection, as some servers do
  --glob             LIST and STAT expand wildcards ("*?[") in the last part of their argument,
                     even where a folder has that very name, and list the entries that match
  --refuse-data N    every Nth passive data connection (N, 2N, ...) names a port nobody
                     listens on
  --stat KIND        how "STAT path" answers: list (the folder's LIST lines in the reply, the
                     default), refuse (502), garble (a listing that is not the folder's)
  --one-command-per-read  of commands that come in one read, all but the first are dropped,
                     as some servers do (commands sent together are not all answered)
  --max-connections N  a connection past N at once from one address gets 421 and is closed
  --max-logins N     a login past N connections logged in at once is refused with 530 (the
                     connection is greeted as usual)
  --refuse-login     every login is refused with 530
  --busy             every connection is greeted with 421 "too many connections" and closed
  --silent           every connection is accepted and never answered (prints "stalled")
  --links-as-folders LIST and MLSD show a symbolic link as what it points to; without it
                     LIST shows "l... name -> target" and MLSD "type=OS.unix=symlink"

Names are sent as the bytes they have on disk, whether they are UTF-8 or not.
"""
import argparse
import fnmatch
import itertools
import logging
import os
import posixpath
import socket
import stat
import sys
import time

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.handlers import BufferedIteratorProducer
from pyftpdlib.servers import FTPServer

BUSY_REPLY = "421 Too many connections (8) from this IP\x1b[0m"  # with a terminal escape
LONG_NAME = "x" * 9000  # longer than any line a client needs to keep


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", required=True)
    ap.add_argument("--listing", choices=("mlsd", "unix", "dos"), default="mlsd")
    ap.add_argument("--user")
    ap.add_argument("--password", default="")
    for fault in ("drop", "drop-once", "stall", "garbage", "endless", "empty-mlsd", "fail-mlsd",
                  "no-reply", "refuse-stat"):
        ap.add_argument("--" + fault, action="append", default=[], metavar="PATH")
    ap.add_argument("--ipv6", action="store_true")
    ap.add_argument("--cdir", action="store_true")
    ap.add_argument("--split-list", action="store_true")
    ap.add_argument("--glob", action="store_true")
    ap.add_argument("--late-reply", action="store_true")
    ap.add_argument("--refuse-data", type=int, default=0, metavar="N")
    ap.add_argument("--max-connections", type=int, default=0, metavar="N")
    ap.add_argument("--max-logins", type=int, default=0, metavar="N")
    ap.add_argument("--stat", choices=("list", "refuse", "garble"), default="list")
    ap.add_argument("--one-command-per-read", action="store_true")
    ap.add_argument("--refuse-login", action="store_true")
    ap.add_argument("--busy", action="store_true")
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--links-as-folders", action="store_true")
    return ap.parse_args()


ARGS = parse_args()
DROPPED_ONCE = set()  # folders --drop-once has dropped already
DATA_PORTS = itertools.count(1)  # passive data connections named so far
LOGGED_IN = set()  # the connections logged in, for --max-logins


def closed_port():
    """A port on ::1 or 127.0.0.1 that nobody listens on (just released)."""
    family = socket.AF_INET6 if ARGS.ipv6 else socket.AF_INET
    with socket.socket(family) as s:
        s.bind(("::1" if ARGS.ipv6 else "127.0.0.1", 0))
        return s.getsockname()[1]


def applies(paths, ftp_path):
    return "*" in paths or ftp_path in paths or (ftp_path + "/") in paths


def dos_line(name, st):
    when = time.strftime("%m-%d-%y  %I:%M%p", time.gmtime(st.st_mtime))
    if stat.S_ISDIR(st.st_mode):
        return "%s       <DIR>          %s\r\n" % (when, name)
    return "%s %20d %s\r\n" % (when, st.st_size, name)


def garbage_lines(listing):
    """Lines that a client must not turn into entries, in the style of the listing."""
    junk = [b"this is not a listing line", b"\x00\x01\x02\xff\xfe binary junk",
            b"total 42", b"   ", b""]
    if listing == "mlsd":
        shaped = ["type=file;size=1;modify=20240301081500; a/b",
                  "type=file;size=1;modify=20240301081500; bad\x00name",
                  "type=file;size=1;modify=20240301081500 nofactend",
                  "type=cdir;modify=20240301081500; .",
                  "type=file;size=1;modify=20240301081500; " + LONG_NAME]
    elif listing == "unix":
        shaped = ["-rw-r--r--   1 ftp ftp 1 Mar 01 08:15 a/b",
                  "-rw-r--r--   1 ftp ftp 1 Mar 01 08:15 bad\x00name",
                  "-rw-r--r--   1 ftp ftp 1 Foo 01 08:15 badmonth",
                  "drwxr-xr-x   1 ftp ftp 0 Mar 01 08:15 ..",
                  "-rw-r--r--   1 ftp ftp 1 Mar 01 08:15 " + LONG_NAME]
    else:
        shaped = ["03-01-24  08:15AM                    1 a/b",
                  "03-01-24  08:15AM                    1 bad\x00name",
                  "13-45-24  08:15AM                    1 baddate",
                  "03-01-24  08:15AM       <DIR>          .",
                  "03-01-24  08:15AM                    1 " + LONG_NAME]
    return b"".join(line + b"\r\n" for line in junk + [s.encode() for s in shaped])


def endless_lines(listing):
    for n in itertools.count():
        if listing == "mlsd":
            line = "type=file;size=%d;modify=20240301081500; endless-%d\r\n" % (n, n)
        elif listing == "unix":
            line = "-rw-r--r--   1 ftp ftp %d Mar 01 08:15 endless-%d\r\n" % (n, n)
        else:
            line = "03-01-24  08:15AM %20d endless-%d\r\n" % (n, n)
        yield line.encode()


class EndlessProducer:
    def __init__(self, listing):
        self.lines = endless_lines(listing)

    def more(self):
        return b"".join(itertools.islice(self.lines, 1000))


class TestFS(AbstractedFS):
    # LIST's view of an entry
    def lstat(self, path):
        if ARGS.links_as_folders:
            return os.stat(path)
        return os.lstat(path)

    # MLSD's view of an entry
    def stat(self, path):
        return self.lstat(path)

    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        for name in listing:
            is_link = os.path.islink(os.path.join(basedir, name))
            for line in AbstractedFS.format_mlsx(self, basedir, [name], perms, facts, ignore_err):
                if is_link and not ARGS.links_as_folders:
                    line = line.replace(b"type=file;", b"type=OS.unix=symlink;", 1)
                yield line

    def format_list(self, basedir, listing, ignore_err=True):
        if ARGS.listing != "dos":
            yield from AbstractedFS.format_list(self, basedir, listing, ignore_err)
            return
        for name in listing:
            try:
                st = self.lstat(os.path.join(basedir, name))
            except OSError:
                continue
            yield dos_line(name, st).encode("utf8", "surrogateescape")


class RefusingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        raise AuthenticationFailed("Login incorrect.")


class LimitingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        if len(LOGGED_IN) >= ARGS.max_logins:
            raise AuthenticationFailed("Too many users logged in.")
        DummyAuthorizer.validate_authentication(self, username, password, handler)
        LOGGED_IN.add(handler)


class LateReplyDTPHandler(DTPHandler):
    """Ends what it sends, then waits for the client to close before replying "226"."""
    _half_closed = False

    def handle_close(self):
        if self.receive or self._closed or self._half_closed or self.producer_fifo:
            return DTPHandler.handle_close(self)
        self._half_closed = True
        self.socket.shutdown(socket.SHUT_WR)
        self.modify_ioloop_events(self.ioloop.READ)
        return None

    def readable(self):
        return self._half_closed or DTPHandler.readable(self)

    def writable(self):
        return not self._half_closed and DTPHandler.writable(self)

    def handle_read(self):
        if not self._half_closed:
            return DTPHandler.handle_read(self)
        try:
            chunk = self.socket.recv(512)
        except BlockingIOError:
            return None
        except OSError:
            chunk = b""
        if not chunk:
            DTPHandler.handle_close(self)
        return None

    handle_read_event = handle_read


class TestHandler(FTPHandler):
    abstracted_fs = TestFS
    auth_failed_timeout = 0  # answer a refused login at once
    unicode_errors = "surrogateescape"  # names go out as the bytes they have on disk
    use_gmt_times = True
    banner = "trawlex test server ready"
    proto_cmds = FTPHandler.proto_cmds.copy()
    if ARGS.listing != "mlsd":
        del proto_cmds["MLSD"]
        del proto_cmds["MLST"]

    def __init__(self, *args, **kwargs):
        FTPHandler.__init__(self, *args, **kwargs)
        self._fault = None
        self._drop_on_reply = False
        self._dropping = False
        self._no_reply = False
        self._raw_arg = None

    def close(self):
        LOGGED_IN.discard(self)
        FTPHandler.close(self)

    def _on_dtp_connection(self):
        # pyftpdlib keeps an active-mode connector after it has handed its socket to the data
        # channel, and closes it at the next PORT/EPRT: that takes the connector's old descriptor
        # number out of the event loop once more, by then maybe another connection's new data
        # socket, whose connect is then never seen (its PORT/EPRT is never answered). It is done
        # with here.
        self._dtp_connector = None
        return FTPHandler._on_dtp_connection(self)

    def handle(self):
        if ARGS.silent:
            print("stalled", flush=True)  # tests wait for this line
            return
        if ARGS.busy:
            self.respond(BUSY_REPLY)
            self.close_when_done()
            return
        FTPHandler.handle(self)

    def _listing_fault(self, path, command):
        ftp_path = self.fs.fs2ftp(path)
        if command == "MLSD" and applies(ARGS.empty_mlsd, ftp_path):
            return "empty"
        if applies(ARGS.drop_once, ftp_path) and ftp_path not in DROPPED_ONCE:
            DROPPED_ONCE.add(ftp_path)
            return "drop"
        for fault in ("drop", "stall", "garbage", "endless", "no_reply"):
            if applies(getattr(ARGS, fault), ftp_path):
                return fault
        return None

    def _passive_refused(self):
        return ARGS.refuse_data and next(DATA_PORTS) % ARGS.refuse_data == 0

    def ftp_EPSV(self, line):
        if self._passive_refused():
            self.respond("229 Entering extended passive mode (|||%d|)." % closed_port())
            return None
        return FTPHandler.ftp_EPSV(self, line)

    def ftp_PASV(self, line):
        if self._passive_refused():
            port = closed_port()
            self.respond("227 Entering passive mode (127,0,0,1,%d,%d)." % (port >> 8, port & 255))
            return None
        return FTPHandler.ftp_PASV(self, line)

    def _sections(self, ftp_path):
        """LIST of each space-separated part of the argument, as "ls" prints several."""
        out = []
        for part in ftp_path.split(" "):
            fs_path = self.fs.ftp2fs(part)
            if part and self.fs.isdir(fs_path):
                out.append(("%s:\r\n" % part).encode())
                out.extend(self.fs.format_list(fs_path, sorted(self.fs.listdir(fs_path))))
                out.append(b"\r\n")
        return b"".join(out)

    def found_terminator(self):
        FTPHandler.found_terminator(self)
        if ARGS.one_command_per_read:
            self.ac_in_buffer = b""  # what came after the command in the same read

    def pre_process_command(self, line, cmd, arg):
        if self._dropping:
            return None
        self._raw_arg = arg  # what the client sent, before it becomes a path
        if cmd == "STAT" and self._globbed() and self.authenticated:
            return self.ftp_STAT(arg)  # pyftpdlib would refuse the pattern
        return FTPHandler.pre_process_command(self, line, cmd, arg)

    def _globbed(self):
        """The folder and the names in it that the argument matches as a pattern, or None."""
        arg = self._raw_arg or ""
        if not ARGS.glob or not any(c in arg for c in "*?["):
            return None
        parent, pattern = posixpath.split(self.fs.ftpnorm(arg))
        folder = self.fs.ftp2fs(parent)
        names = sorted(n for n in self.fs.listdir(folder) if fnmatch.fnmatchcase(n, pattern))
        return folder, names

    def ftp_LIST(self, path):
        ftp_path = self.fs.fs2ftp(path)
        if ARGS.split_list and " " in (self._raw_arg or ""):
            self.push_dtp_data(self._sections(ftp_path), cmd="LIST")
            return path
        globbed = self._globbed()
        if globbed:
            self.push_dtp_data(b"".join(self.fs.format_list(*globbed)), cmd="LIST")
            return path
        self._fault = self._listing_fault(path, "LIST")
        return FTPHandler.ftp_LIST(self, path)

    def ftp_STAT(self, path):
        if not path:
            return FTPHandler.ftp_STAT(self, path)
        if ARGS.stat == "refuse" or applies(ARGS.refuse_stat, self.fs.fs2ftp(path)):
            self.respond("502 STAT with a path is not allowed here.")
            return None
        if ARGS.stat == "garble":
            self.push("213-Status follows:\r\n")
            self.push("-rw-r--r--   1 ftp ftp 1 Jan 01  2020 phantom\r\n")
            self.respond("213 End of status.")
            return None
        globbed = self._globbed()
        if ARGS.split_list and " " in (self._raw_arg or ""):
            folders = [self.fs.ftp2fs(p) for p in self._raw_arg.split(" ") if p]
            globbed = next(((f, sorted(self.fs.listdir(f))) for f in folders if self.fs.isdir(f)),
                           (None, []))
        if globbed:
            folder, names = globbed
            self.push("213-Status follows:\r\n")
            if names:
                lines = list(self.fs.format_list(folder, names))
                self.push_with_producer(BufferedIteratorProducer(iter(lines)))
            self.respond("213 End of status.")
            return None
        if self._listing_fault(path, "STAT") == "drop" and self.fs.isdir(path):
            lines = list(self.fs.format_list(path, sorted(self.fs.listdir(path))))
            self.push("213-Status follows:\r\n")
            self.push_with_producer(BufferedIteratorProducer(iter(lines[:len(lines) // 2])))
            self._dropping = True
            self.ac_in_buffer = b""
            self.close_when_done()
            return None
        return FTPHandler.ftp_STAT(self, path)

    def ftp_MLSD(self, path):
        if applies(ARGS.fail_mlsd, self.fs.fs2ftp(path)):
            self.respond("550 MLSD is not available here.")
            return None
        self._fault = self._listing_fault(path, "MLSD")
        if ARGS.cdir and self.fs.isdir(path):
            self._fault = self._fault or "cdir"
        return FTPHandler.ftp_MLSD(self, path)

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        fault, self._fault = self._fault, None
        if fault is None or cmd not in ("LIST", "MLSD"):
            return FTPHandler.push_dtp_data(self, data, isproducer, file, cmd)
        if fault == "stall":
            self.respond("150 File status okay. About to open data connection.")
            print("stalled", flush=True)  # tests wait for this line
            return None
        if fault == "endless":
            return FTPHandler.push_dtp_data(self, EndlessProducer(ARGS.listing), True, None, cmd)
        whole = b"".join(iter(data.more, b"")) if isproducer else data
        if fault == "empty":
            whole = b""
        elif fault == "cdir":
            whole = b"type=cdir;modify=20240301081500; .\r\n" + whole
        elif fault == "garbage":
            lines = whole.splitlines(keepends=True)
            half = len(lines) // 2
            whole = (b"".join(lines[:half]) + garbage_lines(ARGS.listing) +
                     b"".join(lines[half:]) + b"no line end")
        elif fault == "drop":
            lines = whole.splitlines(keepends=True)
            whole = b"".join(lines[:len(lines) // 2])
            self._drop_on_reply = True
        elif fault == "no_reply":
            self._no_reply = True
        return FTPHandler.push_dtp_data(self, whole, False, None, cmd)

    def respond(self, resp, logfun=logging.debug):
        if self._drop_on_reply and resp.startswith("226"):
            # The listing's data went out; close instead of confirming it, and read no command
            # that came after it (the connection is going).
            self._drop_on_reply = False
            self._dropping = True
            self.ac_in_buffer = b""
            self.ioloop.call_later(0, self.close)
            return
        if self._no_reply and resp.startswith("226"):
            self._no_reply = False
            return
        FTPHandler.respond(self, resp, logfun)


def main():
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = (RefusingAuthorizer() if ARGS.refuse_login else
                  LimitingAuthorizer() if ARGS.max_logins else DummyAuthorizer())
    if ARGS.user:
        authorizer.add_user(ARGS.user, ARGS.password, ARGS.root, perm="elr")
    else:
        authorizer.add_anonymous(ARGS.root, perm="elr")
    TestHandler.authorizer = authorizer
    if ARGS.late_reply:
        TestHandler.dtp_handler = LateReplyDTPHandler
    server = FTPServer(("::1" if ARGS.ipv6 else "127.0.0.1", 0), TestHandler)
    server.max_cons = 0
    server.max_cons_per_ip = ARGS.max_connections
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
