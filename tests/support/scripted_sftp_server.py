#!/usr/bin/env python3
"""A scripted SFTP server (protocol version 3) for fault cases, run by the test sshd as its
"sftp" subsystem: it reads requests on stdin and writes replies on stdout.

It serves the folder --root as "/" (OPENDIR, READDIR, OPEN for reading, READ, CLOSE, STAT, LSTAT,
REALPATH; anything else is answered "operation unsupported"), and misbehaves where the flags say. Each fault flag takes a
folder path as the client sends it ("/a/b") and may be given more than once:

  --reverse          replies to the requests of one read go out in reverse order
  --endless PATH     READDIR of PATH never says "end of file": a thousand new names each time
  --absurd PATH      READDIR of PATH answers a NAME whose first name claims 4 GB
  --odd-names PATH   READDIR of PATH also lists names no file system holds: "a/b", "nul\\0byte",
                     "." and ".."
  --drop-once PATH   the first OPENDIR of PATH (of all connections) ends the connection
  --stall PATH       READDIR of PATH is never answered
  --huge PATH        OPENDIR of PATH is answered with a message that claims 16 MB
  --long-path PATH   REALPATH of PATH answers a path of 100,000 bytes
  --many-links PATH  READDIR of PATH lists 5,000 symbolic links that lead nowhere, 1,000 a reply
  --drop-read-once PATH  the first READ of the file PATH at an offset past 0 (of all connections)
                     ends the connection
  --short-reads      every READ of a file is answered with at most half the bytes asked for

--state FOLDER is where it remembers what --drop-once has done (the test sshd passes it).
"""
import argparse
import os
import stat
import struct
import sys

FXP_INIT, FXP_VERSION, FXP_OPEN, FXP_CLOSE, FXP_READ, FXP_LSTAT = 1, 2, 3, 4, 5, 7
FXP_OPENDIR, FXP_READDIR, FXP_REALPATH, FXP_STAT = 11, 12, 16, 17
FXP_STATUS, FXP_HANDLE, FXP_DATA, FXP_NAME, FXP_ATTRS = 101, 102, 103, 104, 105
OK, EOF, NO_SUCH_FILE, PERMISSION_DENIED, FAILURE, UNSUPPORTED = 0, 1, 2, 3, 4, 8
ATTR_SIZE, ATTR_PERMISSIONS, ATTR_TIMES = 0x1, 0x4, 0x8
FAULTS = ("endless", "absurd", "odd-names", "drop-once", "stall", "huge", "long-path", "many-links",
          "drop-read-once")
BATCH = 50


def string(b):
    return struct.pack(">I", len(b)) + b


def message(kind, body):
    return struct.pack(">IB", len(body) + 1, kind) + body


def attrs(st):
    return struct.pack(">IQIII", ATTR_SIZE | ATTR_PERMISSIONS | ATTR_TIMES, st.st_size,
                       st.st_mode, int(st.st_atime), int(st.st_mtime))


def status(rid, code, text=b""):
    return message(FXP_STATUS, struct.pack(">II", rid, code) + string(text) + string(b"en"))


def longname(name, st):
    return stat.filemode(st.st_mode).encode() + b" 1 u g %d Jan  1 00:00 " % st.st_size + name


class Server:
    def __init__(self, args):
        self.args = args
        self.root = os.fsencode(os.path.realpath(args.root))
        self.handles = {}
        self.next_handle = 1
        self.fault = {name: {os.fsencode(p) for p in getattr(args, name)}
                      for name in (f.replace("-", "_") for f in FAULTS)}

    def local(self, path):
        return os.path.join(self.root, path.lstrip(b"/"))

    def errno_status(self, rid, error):
        code = {2: NO_SUCH_FILE, 20: NO_SUCH_FILE, 13: PERMISSION_DENIED, 1: PERMISSION_DENIED}
        return status(rid, code.get(error.errno, FAILURE), os.strerror(error.errno).encode())

    def dropped_before(self, path):
        marker = os.path.join(self.args.state, "dropped-" + path.hex())
        if os.path.exists(marker):
            return True
        open(marker, "w").close()
        return False

    def answer(self, kind, rid, arg, rest):
        """The replies to one request (a list of messages), or None to end the connection.
        arg: its first string; rest: what follows it."""
        if kind == FXP_OPEN:
            try:
                with open(self.local(arg), "rb") as f:
                    content = f.read()
            except OSError as error:
                return [self.errno_status(rid, error)]
            handle = b"f%d" % self.next_handle
            self.next_handle += 1
            self.handles[handle] = {"path": arg, "content": content}
            return [message(FXP_HANDLE, struct.pack(">I", rid) + string(handle))]
        if kind == FXP_READ:
            entry = self.handles.get(arg)
            if entry is None or "content" not in entry:
                return [status(rid, FAILURE, b"no such handle")]
            offset, length = struct.unpack(">QI", rest[:12])
            path = entry["path"]
            if offset > 0 and path in self.fault["drop_read_once"] and \
                    not self.dropped_before(b"read" + path):
                return None
            if self.args.short_reads:
                length = max(1, length // 2)
            piece = entry["content"][offset:offset + length]
            if not piece:
                return [status(rid, EOF, b"End of file")]
            return [message(FXP_DATA, struct.pack(">I", rid) + string(piece))]
        if kind == FXP_OPENDIR:
            if arg in self.fault["drop_once"] and not self.dropped_before(arg):
                return None
            if arg in self.fault["huge"]:
                return [struct.pack(">IBI", 16 << 20, FXP_HANDLE, rid)]
            try:
                names = sorted(os.listdir(self.local(arg)))
            except OSError as error:
                return [self.errno_status(rid, error)]
            handle = b"h%d" % self.next_handle
            self.next_handle += 1
            self.handles[handle] = {"path": arg, "names": [b".", b".."] + names, "pos": 0}
            return [message(FXP_HANDLE, struct.pack(">I", rid) + string(handle))]
        if kind == FXP_READDIR:
            entry = self.handles.get(arg)
            if entry is None:
                return [status(rid, FAILURE, b"no such handle")]
            path = entry["path"]
            if path in self.fault["stall"]:
                return []
            if path in self.fault["absurd"]:
                body = struct.pack(">II", rid, 1) + struct.pack(">I", 0xFFFFFFF0) + b"x" * 32
                return [message(FXP_NAME, body)]
            if path in self.fault["endless"]:
                st = os.lstat(self.local(path))
                names = [b"endless-%d" % (entry["pos"] + i) for i in range(1000)]
                entry["pos"] += len(names)
                body = b"".join(string(n) + string(longname(n, st)) + attrs(st) for n in names)
                return [message(FXP_NAME, struct.pack(">II", rid, len(names)) + body)]
            if path in self.fault["many_links"] and entry["pos"] < 5000:
                names = [b"link-%d" % (entry["pos"] + i) for i in range(1000)]
                entry["pos"] += len(names)
                link = struct.pack(">I", ATTR_PERMISSIONS) + struct.pack(">I", stat.S_IFLNK | 0o777)
                body = b"".join(string(n) + string(b"l " + n) + link for n in names)
                return [message(FXP_NAME, struct.pack(">II", rid, len(names)) + body)]
            names = entry["names"][entry["pos"]:entry["pos"] + BATCH]
            entry["pos"] += len(names)
            if not names:
                if path in self.fault["odd_names"] and not entry.get("odd"):
                    entry["odd"] = True
                    st = os.lstat(self.local(path))
                    odd = [b"a/b", b"nul\0byte", b".", b".."]
                    body = b"".join(string(n) + string(longname(n, st)) + attrs(st) for n in odd)
                    return [message(FXP_NAME, struct.pack(">II", rid, len(odd)) + body)]
                return [status(rid, EOF, b"End of file")]
            body = b""
            for name in names:
                st = os.lstat(os.path.join(self.local(path), name))
                body += string(name) + string(longname(name, st)) + attrs(st)
            return [message(FXP_NAME, struct.pack(">II", rid, len(names)) + body)]
        if kind == FXP_CLOSE:
            self.handles.pop(arg, None)
            return [status(rid, OK)]
        if kind in (FXP_STAT, FXP_LSTAT):
            try:
                st = (os.stat if kind == FXP_STAT else os.lstat)(self.local(arg))
            except OSError as error:
                return [self.errno_status(rid, error)]
            return [message(FXP_ATTRS, struct.pack(">I", rid) + attrs(st))]
        if kind == FXP_REALPATH:
            if arg in self.fault["long_path"]:
                client = b"/" + b"x" * 99999
                body = struct.pack(">II", rid, 1) + string(client) + string(b"") + struct.pack(">I", 0)
                return [message(FXP_NAME, body)]
            real = os.path.realpath(self.local(arg))
            if os.path.commonpath([real, self.root]) != self.root:
                real = self.root
            relative = os.path.relpath(real, self.root)
            client = b"/" if relative == b"." else b"/" + relative
            try:
                st = os.lstat(real)
            except OSError as error:
                return [self.errno_status(rid, error)]
            body = struct.pack(">II", rid, 1) + string(client) + string(client) + attrs(st)
            return [message(FXP_NAME, body)]
        return [status(rid, UNSUPPORTED, b"not supported")]

    def serve(self):
        data = b""
        while True:
            chunk = os.read(0, 65536)
            if not chunk:
                return
            data += chunk
            replies = []
            while len(data) >= 4 and len(data) >= 4 + struct.unpack(">I", data[:4])[0]:
                length = struct.unpack(">I", data[:4])[0]
                body, data = data[4:4 + length], data[4 + length:]
                kind = body[0]
                if kind == FXP_INIT:
                    replies.append(message(FXP_VERSION, struct.pack(">I", 3)))
                    continue
                rid = struct.unpack(">I", body[1:5])[0]
                (size,) = struct.unpack(">I", body[5:9]) if len(body) >= 9 else (0,)
                answer = self.answer(kind, rid, body[9:9 + size], body[9 + size:])
                if answer is None:
                    self.write(replies)
                    return
                replies += answer
            # Replies out of order: those to the requests of one read, last first.
            if self.args.reverse:
                replies.reverse()
            self.write(replies)

    @staticmethod
    def write(replies):
        out = b"".join(replies)
        while out:
            out = out[os.write(1, out):]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--reverse", action="store_true")
    parser.add_argument("--short-reads", action="store_true")
    for name in FAULTS:
        parser.add_argument("--" + name, action="append", default=[])
    Server(parser.parse_args()).serve()
    sys.exit(0)


if __name__ == "__main__":
    main()
