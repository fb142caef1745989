#!/usr/bin/env python3
"""trawlex-cli under watch: memory over time, and where a walk's time goes.

  clirun.py watch --seconds S --out FILE.jsonl --label '"k": "v"' -- CMD...
      Runs CMD (trawlex-cli with --log), samples its resident memory every 100 ms, sends it
      SIGINT after S seconds if it still runs and times how long it takes to exit. Appends one
      JSON line: exit status, how it ended, the stop time, the peak RSS (the kernel's, from
      wait4), the RSS at each quarter of the run, when the memory limit was reached (its log
      line) and the RSS then and after, how far the walk got (folders started: the log's
      "ftp://..." lines; results: the lines on stdout).
  CMD 2>&1 >/dev/null | clirun.py stamp > TRACE
      Prefixes each line with the milliseconds since the filter started (a timestamping filter).
  clirun.py trace TRACE [--rtt-ms 20]
      Reads a stamped `trawlex-cli --trace` and prints where the time went: for each connection
      its login (in round trips), its first listing, how many listings it made and how many it
      had in flight, its idle time; the listings' durations by method; the walk's critical path.

Stdlib only.
"""
import argparse, json, os, re, signal, statistics, subprocess, sys, threading, time


# ---------------------------------------------------------------- watch
def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def cmd_watch(a):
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
    samples, t_int, status, usage = [], None, None, None
    while status is None:
        pid, st, ru = os.wait4(p.pid, os.WNOHANG)
        now = time.perf_counter() - t0
        if pid:
            status, usage = st, ru
            break
        if t_int is None and now >= a.seconds:
            os.kill(p.pid, signal.SIGINT)
            t_int = now
        elif t_int is not None and now - t_int > 10:
            os.kill(p.pid, signal.SIGKILL)  # did not stop: recorded as killed
        kb = rss_kb(p.pid)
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
        "peak_rss_kb": usage.ru_maxrss,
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
          f"stop {rec['stop_ms']} ms): peak RSS {usage.ru_maxrss / 1024:.1f} MB, "
          f"{rec['folders']} folders, {rec['results']} results", flush=True)


# ---------------------------------------------------------------- stamp
def cmd_stamp(a):
    t0 = time.perf_counter()
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        out.write(b"%9.1f " % (1000 * (time.perf_counter() - t0)) + line)
        out.flush()


# ---------------------------------------------------------------- trace
LINE = re.compile(r"^\s*([\d.]+) (?:Thread\d+: )?(.*)$")
CONN = re.compile(r"^(\S+)#(\d+) (.*)$")
JOB_START = re.compile(r"^(.*): Start -> (\w+)$")
JOB_STEP = re.compile(r"^(.*): (\w+) \+ (\w+) -> (\w+)$")


class Conn:
    def __init__(self, n):
        self.n = n
        self.t = {}            # first time of: connect, greeting, login, first_send, first_job
        self.jobs = {}         # path -> start time (open jobs)
        self.durations = []    # (method, ms)
        self.inflight = 0
        self.max_inflight = 0
        self.events = []       # (t, inflight after)
        self.sent = []         # (t, command)
        self.first_cmds = []   # the commands before the first listing, with their times


def parse_trace(path):
    conns, folders, end = {}, [], 0.0
    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            m = LINE.match(raw.rstrip("\n"))
            if not m:
                continue
            t, text = float(m.group(1)), m.group(2)
            end = max(end, t)
            if text.startswith("ftp://"):
                folders.append(t)
                continue
            c = CONN.match(text)
            if not c:
                continue
            n, rest = int(c.group(2)), c.group(3)
            conn = conns.setdefault(n, Conn(n))
            if rest.startswith("login: Closed -> Connecting"):
                conn.t.setdefault("connect", t)
            elif rest.startswith("< 220"):
                conn.t.setdefault("greeting", t)
            elif rest.startswith("< 230"):
                conn.t.setdefault("login", t)
            elif rest.startswith("> "):
                conn.t.setdefault("first_send", t)
                conn.sent.append((t, rest[2:]))
                if "first_job" not in conn.t:
                    conn.first_cmds.append((t, rest[2:]))
            elif rest.startswith("< ") and "first_job" not in conn.t:
                conn.first_cmds.append((t, rest))
            else:
                js = JOB_START.match(rest)
                if js:
                    conn.t.setdefault("first_job", t)
                    method = "STAT" if js.group(2) == "AwaitStat" else (
                        "CWD" if js.group(2) == "AwaitEnter" else "data")
                    conn.jobs[js.group(1)] = (t, method)
                    conn.inflight += 1
                    conn.max_inflight = max(conn.max_inflight, conn.inflight)
                    conn.events.append((t, conn.inflight))
                    continue
                st = JOB_STEP.match(rest)
                if st and st.group(4) in ("Done", "Failed") and st.group(1) in conn.jobs:
                    t_start, method = conn.jobs.pop(st.group(1))
                    conn.durations.append((method, t - t_start))
                    conn.inflight -= 1
                    conn.events.append((t, conn.inflight))
    return conns, folders, end


def busy_idle(conn, t_end):
    """Time with at least one listing in flight, and without, from the first listing to t_end."""
    busy = idle = 0.0
    if not conn.events:
        return 0.0, 0.0
    prev_t, prev_n = conn.events[0][0], 0
    for t, n in conn.events:
        if prev_n > 0:
            busy += t - prev_t
        else:
            idle += t - prev_t
        prev_t, prev_n = t, n
    idle += max(0.0, t_end - prev_t)
    return busy, idle


def cmd_trace(a):
    conns, folders, end = parse_trace(a.trace)
    rtt = a.rtt_ms
    last_done = max((t for c in conns.values() for (t, n) in c.events), default=end)
    print(f"trace {a.trace}: {len(folders)} listings started, last listing ended at "
          f"{last_done:.0f} ms, last line at {end:.0f} ms (RTT {rtt} ms)\n")
    print("| conn | connect | greeting | login 230 | first listing | logged in to first listing "
          "| listings | max in flight | busy / idle ms | median listing ms (RTTs) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for n in sorted(conns):
        c = conns[n]
        g = lambda k: f"{c.t[k]:.0f}" if k in c.t else "-"
        login_to_job = (f"{c.t['first_job'] - c.t['login']:.0f} ms"
                        if "first_job" in c.t and "login" in c.t else "-")
        busy, idle = busy_idle(c, last_done)
        ds = [d for (_, d) in c.durations]
        med = statistics.median(ds) if ds else float("nan")
        print(f"| #{n} | {g('connect')} | {g('greeting')} | {g('login')} | {g('first_job')} | "
              f"{login_to_job} | {len(ds)} | {c.max_inflight} | {busy:.0f} / {idle:.0f} | "
              f"{med:.0f} ({med / rtt:.1f}) |")
    by_method = {}
    for c in conns.values():
        for m, d in c.durations:
            by_method.setdefault(m, []).append(d)
    print("\n| listing kind | count | median ms | in RTTs | p10-p90 ms |")
    print("|---|---|---|---|---|")
    for m, ds in sorted(by_method.items()):
        ds.sort()
        q = lambda f: ds[min(len(ds) - 1, int(f * len(ds)))]
        print(f"| {m} | {len(ds)} | {statistics.median(ds):.0f} | "
              f"{statistics.median(ds) / rtt:.1f} | {q(0.1):.0f}-{q(0.9):.0f} |")
    first = conns.get(1)
    if first:
        print("\nconnection #1 until its first listing started:")
        for t, cmd in first.first_cmds[:16]:
            print(f"  {t:8.1f} ms  {cmd[:90]}")
    # in flight over the whole walk, per tenth of it
    if folders:
        t_first = min(c.t.get("first_job", end) for c in conns.values())
        span = max(1.0, last_done - t_first)
        print(f"\nlistings in flight over all connections, per tenth of the walk after the first "
              f"listing ({t_first:.0f} to {last_done:.0f} ms), time-weighted mean:")
        marks = []
        for k in range(10):
            lo, hi = t_first + k * span / 10, t_first + (k + 1) * span / 10
            total = 0.0
            for c in conns.values():
                n_prev, t_prev = 0, lo
                for t, n in c.events:
                    if t <= lo:
                        n_prev = n
                        continue
                    if t >= hi:
                        break
                    total += n_prev * (t - t_prev)
                    n_prev, t_prev = n, t
                total += n_prev * (hi - t_prev)
            marks.append(f"{total / (hi - lo):.1f}")
        print("  " + " ".join(marks))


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
    t.add_argument("trace")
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
