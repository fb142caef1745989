#!/usr/bin/env python3
"""trawlex-cli under watch: memory over time, and where a walk's time goes.

  clirun.py watch --seconds S --out FILE.jsonl --label '"k": "v"' -- CMD...
      Runs CMD (trawlex-cli with --log), samples its resident memory every 100 ms, sends it
      SIGINT after S seconds if it still runs and times how long it takes to exit. Appends one
      JSON line: exit status, how it ended, the stop time, the peak RSS (VmHWM, read every
      20 ms once CMD runs: wait4's figure would count the fork before exec, this Python
      process's size), the RSS at each quarter of the run, when the memory limit was reached
      (its log line) and the RSS then and after, how far the walk got (folders started: the
      log's "ftp://..." lines; results: the lines on stdout).
  CMD 2>&1 >/dev/null | clirun.py stamp > TRACE
      Prefixes each line with the milliseconds since the filter started (a timestamping filter;
      trawlex-cli writes its log in batches about every 50 ms, so its lines' times are that
      coarse).
  strace -f -tt -s 65535 -e trace=connect,sendto,recvfrom,close -o STRACE trawlex-cli ...
  clirun.py trace STRACE --port PORT [--rtt-ms 20]
      Where the time of a walk went, from the exact times of its system calls: for each control
      connection when it connected and sent its first listing (in round trips), how many
      listings it made and had in flight, how long it sat idle; each phase of a listing over a
      data connection (EPSV to 229, to 150, the data, the final reply), STAT's round trip.

Stdlib only.
"""
import argparse, json, os, re, shutil, signal, statistics, subprocess, sys, threading, time


# ---------------------------------------------------------------- watch
def rss_kb(pid):
    """(VmRSS, VmHWM) of the process in KB: its resident memory now and its peak since exec."""
    now = peak = None
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    now = int(line.split()[1])
                elif line.startswith("VmHWM:"):
                    peak = int(line.split()[1])
    except OSError:
        pass
    return now, peak


def runs_exe(pid, exe):
    """Whether the process runs that program yet (not still the fork before exec)."""
    try:
        return os.readlink(f"/proc/{pid}/exe") == exe
    except OSError:
        return False


def cmd_watch(a):
    exe = os.path.realpath(shutil.which(a.cmd[0]) or a.cmd[0])
    t0 = time.perf_counter()
    p = subprocess.Popen(a.cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    counts = {"results": 0, "folders": 0, "limit_s": None}
    tail = []

    def read_out():
        for chunk in iter(lambda: p.stdout.read(1 << 16), b""):
            counts["results"] += chunk.count(b"\n")

    def read_err():
        for line in p.stderr:
            if line.startswith(b"ftp://"):
                counts["folders"] += 1
                continue
            if counts["limit_s"] is None and b"memory limit" in line:
                counts["limit_s"] = time.perf_counter() - t0
            tail.append(line.decode("utf-8", "replace").rstrip()[:300])
            del tail[:-6]

    readers = [threading.Thread(target=read_out), threading.Thread(target=read_err)]
    for r in readers:
        r.start()
    samples, t_int, status, hwm = [], None, None, 0
    while status is None:
        pid, st, _ = os.wait4(p.pid, os.WNOHANG)
        now = time.perf_counter() - t0
        if pid:
            status = st
            break
        if t_int is None and now >= a.seconds:
            os.kill(p.pid, signal.SIGINT)
            t_int = now
        elif t_int is not None and now - t_int > 10:
            os.kill(p.pid, signal.SIGKILL)  # did not stop: recorded as killed
        kb, peak = rss_kb(p.pid) if runs_exe(p.pid, exe) else (None, None)
        hwm = max(hwm, peak or 0)
        if kb and (not samples or now - samples[-1][0] >= 0.1):
            samples.append((now, kb))
        time.sleep(0.001 if t_int is not None else 0.02)
    t_end = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    for r in readers:
        r.join()

    def rss_at(frac):  # the last sample at or before that share of the run
        t = frac * t_end
        kbs = [kb for (ts, kb) in samples if ts <= t]
        return kbs[-1] if kbs else None

    rec = json.loads("{" + a.label + "}") if a.label else {}
    limit_s = counts["limit_s"]
    rec.update({
        "seconds": a.seconds, "wall_s": round(t_end, 3),
        "ended": "itself" if t_int is None else "SIGINT",
        "rc": p.returncode,
        "stop_ms": None if t_int is None else round(1000 * (t_end - t_int), 1),
        "peak_rss_kb": hwm,
        "rss_quarters_kb": [rss_at(f) for f in (0.25, 0.5, 0.75, 1.0)],
        "limit_reached_s": None if limit_s is None else round(limit_s, 2),
        "rss_at_limit_kb": None if limit_s is None else
        max([kb for (ts, kb) in samples if ts <= limit_s] or [0]),
        "rss_after_limit_max_kb": None if limit_s is None else
        max([kb for (ts, kb) in samples if ts > limit_s] or [0]),
        "folders": counts["folders"], "results": counts["results"],
        "load1": float(open("/proc/loadavg").read().split()[0]),
        "log_tail": tail, "cmd": " ".join(a.cmd),
    })
    with open(a.out, "a") as f:
        f.write(json.dumps(rec) + "\n")
    print(f"{rec.get('what', '')} ended {rec['ended']} after {t_end:.1f} s (rc {rec['rc']}, "
          f"stop {rec['stop_ms']} ms): peak RSS {hwm / 1024:.1f} MB, "
          f"{rec['folders']} folders, {rec['results']} results", flush=True)


# ---------------------------------------------------------------- stamp
def cmd_stamp(a):
    t0 = time.perf_counter()
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        out.write(b"%9.1f " % (1000 * (time.perf_counter() - t0)) + line)
        out.flush()


# ---------------------------------------------------------------- trace
# Read from strace -f -tt -s 65535 -e trace=connect,sendto,recvfrom,close of trawlex-cli: the
# CLI's own --trace has no times, and its log reaches stderr in batches (every 50 ms or so), too
# coarse at a 20 ms round trip; the system calls carry the exact time of every command and reply.
SYSCALL = re.compile(r'^(\d+)\s+(\d+):(\d+):([\d.]+) (\w+)\((\d+)(?:, (.*))?\)\s+= (-?\d+)')
UNFINISHED = re.compile(r'^(\d+)\s+(.*) <unfinished \.\.\.>$')
RESUMED = re.compile(r'^(\d+)\s+[\d:.]+ <\.\.\. \w+ resumed>(.*)$')
PORT = re.compile(r'sin6?_port=htons\((\d+)\)')
STR = re.compile(r'^"((?:[^"\\]|\\.)*)"')
EPSV_PORT = re.compile(r'\(\|\|\|(\d+)\|\)')
LISTING = ("MLSD", "LIST", "STAT", "NLST")


def unescape(text):
    """The bytes of a string as strace prints it (C escapes, octal for the rest)."""
    out, i = bytearray(), 0
    simple = {"n": 10, "r": 13, "t": 9, "v": 11, "f": 12, '"': 34, "\\": 92}
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        n = text[i + 1]
        if n in simple:
            out.append(simple[n]); i += 2
        elif n == "x":
            out.append(int(text[i + 2:i + 4], 16)); i += 4
        else:
            j = i + 1
            while j < len(text) and j < i + 4 and text[j] in "01234567":
                j += 1
            out.append(int(text[i + 1:j], 8) & 255); i = j
    return bytes(out)


class Control:
    def __init__(self, n, t):
        self.n, self.t_connect = n, t
        self.buf = b""
        self.lines = []          # of the reply being read
        self.awaiting = [("(greeting)", t)]   # commands sent, replies not yet read
        self.replies = []        # (t, command, code, sent at)
        self.listings = []       # dicts, in the order sent
        self.open = []           # listings whose final reply has not come
        self.in_flight = []      # (t, number of listings in flight)
        self.first_listing = None
        self.log = []            # (t, "> cmd" | "< reply") until the first listing


class Walk:
    def __init__(self, server_port):
        self.server_port = server_port
        self.controls, self.fd_control, self.fd_data = [], {}, {}
        self.ports = {}          # passive port -> the listing it is for
        self.t0 = None
        self.t_end = 0.0

    def on_send(self, t, c, data):
        for cmd in data.decode("latin-1").split("\r\n")[:-1]:
            c.awaiting.append((cmd, t))
            if c.first_listing is None:
                c.log.append((t, "> " + cmd))
            verb = cmd.split(" ")[0].upper()
            if verb in LISTING and (verb != "STAT" or " " in cmd):
                if c.first_listing is None:
                    c.first_listing = t
                prev = c.awaiting[-2] if len(c.awaiting) > 1 else None
                item = {"verb": verb, "sent": t,
                        "port_sent": prev[1] if prev and prev[0] in ("EPSV", "PASV") else None}
                c.listings.append(item); c.open.append(item)
                c.in_flight.append((t, len(c.open)))

    def on_reply(self, t, c, code, text):
        if c.first_listing is None:
            c.log.append((t, "< " + text[:80]))
        if 100 <= code < 200:   # a mark: the command's final reply is still to come
            for item in c.open:
                if "mark" not in item and "port_sent" in item:
                    item["mark"] = t
                    break
            return
        cmd, sent = c.awaiting.pop(0) if c.awaiting else ("?", t)
        c.replies.append((t, cmd, code, sent))
        if cmd in ("EPSV", "PASV"):
            m = EPSV_PORT.search(text)
            nxt = [i for i in c.open if "port_reply" not in i and i["port_sent"] is not None]
            if nxt:
                nxt[0]["port_reply"] = t
                if m:
                    self.ports[int(m.group(1))] = nxt[0]
        elif cmd.split(" ")[0].upper() in LISTING and c.open:
            item = c.open.pop(0)
            item["final"], item["code"] = t, code
            c.in_flight.append((t, len(c.open)))

    def on_recv(self, t, c, data):
        c.buf += data
        while b"\r\n" in c.buf:
            line, c.buf = c.buf.split(b"\r\n", 1)
            text = line.decode("latin-1")
            c.lines.append(text)
            first = c.lines[0]
            if len(text) >= 4 and text[:3].isdigit() and text[3] == " " and (
                    len(c.lines) == 1 or first[3:4] == "-"):
                self.on_reply(t, c, int(text[:3]), first if len(c.lines) == 1 else
                              first + " ... " + text)
                c.lines = []
            elif not (first[:3].isdigit() and first[3:4] in ("-", " ")):
                c.lines = []   # not a reply's line: cannot happen on a sane server

    def feed(self, path):
        pending = {}
        with open(path, encoding="utf-8", errors="replace") as f:
            for raw in f:
                raw = raw.rstrip("\n")
                u = UNFINISHED.match(raw)
                if u:
                    pending[u.group(1)] = u.group(2)
                    continue
                r = RESUMED.match(raw)
                if r and r.group(1) in pending:
                    raw = r.group(1) + " " + pending.pop(r.group(1)) + r.group(2)
                m = SYSCALL.match(raw)
                if not m:
                    continue
                t = int(m.group(2)) * 3600 + int(m.group(3)) * 60 + float(m.group(4))
                if self.t0 is None:
                    self.t0 = t
                t = 1000 * (t - self.t0)
                self.t_end = t
                call, fd, args, ret = (m.group(5), int(m.group(6)), m.group(7) or "",
                                       int(m.group(8)))
                if call == "connect":
                    pm = PORT.search(args)
                    port = int(pm.group(1)) if pm else None
                    if port == self.server_port:
                        c = Control(len(self.controls) + 1, t)
                        self.controls.append(c); self.fd_control[fd] = c
                    elif port in self.ports:
                        item = self.ports.pop(port)
                        item["data_connect"] = t
                        self.fd_data[fd] = item
                elif call == "close":
                    self.fd_control.pop(fd, None)
                    item = self.fd_data.pop(fd, None)
                    if item is not None:
                        item["data_close"] = t
                elif call in ("sendto", "recvfrom") and ret >= 0:
                    sm = STR.match(args)
                    data = unescape(sm.group(1)) if sm else b""
                    if fd in self.fd_control:
                        c = self.fd_control[fd]
                        (self.on_send if call == "sendto" else self.on_recv)(t, c, data)
                    elif fd in self.fd_data and call == "recvfrom":
                        item = self.fd_data[fd]
                        if ret == 0:
                            item.setdefault("data_eof", t)
                        else:
                            item.setdefault("data_first", t)


def spans(items, a, b):
    return [i[b] - i[a] for i in items if a in i and b in i]


def fmt_ms(values, rtt):
    if not values:
        return "-"
    m = statistics.median(values)
    return f"{m:.0f} ({m / rtt:.1f})"


def cmd_trace(a):
    w = Walk(a.port)
    w.feed(a.strace)
    rtt = a.rtt_ms
    cs = w.controls
    if not cs:
        print("no control connection to port", a.port)
        return
    listings = [i for c in cs for i in c.listings]
    last_final = max((i.get("final", 0) for i in listings), default=0)
    print(f"{len(cs)} control connection(s), {len(listings)} listings "
          f"({', '.join(sorted({i['verb'] for i in listings}))}); first listing sent at "
          f"{min(c.first_listing or 1e9 for c in cs):.0f} ms, last listing answered at "
          f"{last_final:.0f} ms, the process's last system call at {w.t_end:.0f} ms "
          f"(times from its first system call; RTT {rtt} ms; in brackets: RTTs)\n")
    print("| conn | connect | first listing sent (RTTs after connect) | listings | "
          "max in flight | mean in flight while busy | idle after its first listing | "
          "last reply |")
    print("|---|---|---|---|---|---|---|---|")
    for c in cs:
        busy = idle = area = 0.0
        prev_t, prev_n = c.first_listing, 0
        for t, n in c.in_flight:
            if prev_n > 0:
                busy += t - prev_t
                area += prev_n * (t - prev_t)
            elif prev_t is not None:
                idle += t - prev_t
            prev_t, prev_n = t, n
        if prev_t is not None:
            idle += max(0.0, last_final - prev_t)
        first = "-" if c.first_listing is None else \
            f"{c.first_listing:.0f} ms ({(c.first_listing - c.t_connect) / rtt:.1f})"
        print(f"| #{c.n} | {c.t_connect:.0f} ms | {first} | {len(c.listings)} | "
              f"{max((n for _, n in c.in_flight), default=0)} | "
              f"{area / busy if busy else 0:.1f} | {idle:.0f} ms | "
              f"{max((r[0] for r in c.replies), default=0):.0f} ms |")
    data = [i for i in listings if i["verb"] != "STAT"]
    stat = [i for i in listings if i["verb"] == "STAT"]
    print("\nListing phases, median ms (RTTs):\n")
    print("| phase | median |")
    print("|---|---|")
    if data:
        rows = [("EPSV sent -> its 229", spans(data, "port_sent", "port_reply")),
                ("listing command sent -> 150", spans(data, "sent", "mark")),
                ("229 -> data connection opened (connect call)", spans(data, "port_reply",
                                                                       "data_connect")),
                ("data connection opened -> first data", spans(data, "data_connect",
                                                               "data_first")),
                ("data connection opened -> its end (EOF)", spans(data, "data_connect",
                                                                  "data_eof")),
                ("EOF -> final reply (226)", spans(data, "data_eof", "final")),
                ("EOF -> data connection closed by the client", spans(data, "data_eof",
                                                                      "data_close")),
                ("whole listing: EPSV sent -> final reply", spans(data, "port_sent", "final"))]
        for name, vals in rows:
            print(f"| {name} | {fmt_ms(vals, rtt)} |")
    if stat:
        print(f"| STAT sent -> its reply | {fmt_ms(spans(stat, 'sent', 'final'), rtt)} |")
    for c in cs:   # what each connection does before its first listing
        if c.n > 2:
            break
        print(f"\nconnection #{c.n} until its first listing:")
        for t, what in c.log[:14]:
            print(f"  {t:8.1f} ms  {what[:100]}")
    gaps = []
    for c in cs:   # a connection with nothing in flight: how long until it sends again
        for (t1, n1), (t2, n2) in zip(c.in_flight, c.in_flight[1:]):
            if n1 == 0 and n2 > 0:
                gaps.append(t2 - t1)
    if gaps:
        print(f"\n{len(gaps)} times a connection had nothing in flight; median "
              f"{statistics.median(gaps):.1f} ms, total {sum(gaps):.0f} ms until it sent again")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    sp = ap.add_subparsers(dest="what", required=True)
    w = sp.add_parser("watch")
    w.add_argument("--seconds", type=float, required=True)
    w.add_argument("--out", required=True)
    w.add_argument("--label", default="")
    w.add_argument("command", nargs=argparse.REMAINDER)
    sp.add_parser("stamp")
    t = sp.add_parser("trace")
    t.add_argument("strace")
    t.add_argument("--port", type=int, required=True, help="the server's control port")
    t.add_argument("--rtt-ms", type=float, default=20.0)
    a = ap.parse_args()
    if a.what == "watch":
        a.cmd = a.command[1:] if a.command[:1] == ["--"] else a.command
        cmd_watch(a)
    elif a.what == "stamp":
        cmd_stamp(a)
    else:
        cmd_trace(a)


if __name__ == "__main__":
    main()
