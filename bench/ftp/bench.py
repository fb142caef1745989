#!/usr/bin/env python3
"""Benchmark driver: run FTP tree-walk/search tools against a running server,
time them, verify what they found against the local tree, count protocol commands.

Stdlib only. One JSON object per run is appended to --out (JSON lines).

  bench.py run --tree _work/tree_big --port 2121 --server vsftpd \
       --tools lftp-find,rclone-c8 --runs 5 --out results/loopback.jsonl
  bench.py run ... --log-file _work/run/vsftpd-2131.log   # count FTP commands (LOG=1 server)
  bench.py table results/loopback.jsonl [more.jsonl]      # markdown summary
  bench.py list                                            # tool names

Timing: wall = time.perf_counter() around the process; peak RSS and client CPU
from /usr/bin/time (%M = max RSS of the process and its waited children).
Server CPU: utime+stime(+children's) of --server-pid from /proc before/after.
--netns NS runs each client inside that network namespace (latency.sh).
Plug a new client in with --custom 'NAME=shell command' (placeholders below);
it must print one relative path per line, folders with a trailing '/'; or
--custom 'NAME:trawlex=command' for trawlex-cli's lines "ftp://host/path" (no folder
mark: those are checked against the tree's paths without the trailing '/').
Placeholders: {H} host, {P} port, {T} per-run temp dir, {OB} rclone-obscured
password, {BENCH} this folder, {CFG} the curl config of --floor-cfg.
Tool curl-floor (mode "floor") makes the tree's listings one by one with the curl
command line over one connection (floor.sh writes its config: CFG_ONLY=1); it
checks the number of listings made and records how many of them stalled (>= 0.9 s:
the curl tool waiting out its one-second poll while libcurl sets up the data
connection) and the seconds they took.
"""
import argparse, fnmatch, json, os, re, shlex, signal, statistics, subprocess
import sys, tempfile, time, urllib.parse
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
WORK = os.environ.get("FTPBENCH_WORK") or os.path.join(os.path.dirname(HERE), "_work", "ftp")
MIB = 1 << 20
ISO_AWK = r"""awk '$1 ~ /^-/ && $3 > 1048576 && /\.iso$/'"""
RCL = ":ftp,host={H},port={P},user=anonymous,pass={OB}:"

# name: (mode, shell command, parser). mode "full" = list whole tree,
# "iso" = files named *.iso (case-sensitive) larger than 1 MiB, "floor" = one listing per folder.
TOOLS = {
    "curl-floor":       ("floor", "exec curl -s --ftp-method nocwd -w '%{{time_total}}\\n' -K {CFG}", "plain"),
    "lftp-find":        ("full", "exec lftp -c 'open ftp://{H}:{P}; find /'", "lftp_find"),
    "lftp-find-nocache": ("full", "exec lftp -c 'set cache:enable no; open ftp://{H}:{P}; find /'", "lftp_find"),
    "lftp-mirror-dry":  ("full", "exec lftp -c 'open ftp://{H}:{P}; mirror --dry-run / {T}/m'", "lftp_mirror"),
    "rclone-c8":        ("full", "exec rclone lsf -R --checkers 8 '" + RCL + "'", "plain"),
    "rclone-c1":        ("full", "exec rclone lsf -R --checkers 1 --ftp-concurrency 1 '" + RCL + "'", "plain"),
    "ncftpls-gg-m":     ("full", "exec ncftpls -gg -m -t 120 -P {P} ftp://{H}/", "plain"),
    "ncftpls-gg":       ("full", "exec ncftpls -gg -t 120 -P {P} ftp://{H}/", "plain"),
    "wget-spider":      ("full", "cd {T} && exec wget -r -l inf --spider -nv ftp://{H}:{P}/", "wget"),
    "ref-walk":         ("full", "exec python3 {BENCH}/ftpwalk_ref.py {H} {P}", "plain"),
    "lftp-find-l-awk":  ("iso", "lftp -c 'open ftp://{H}:{P}; find -l /' | " + ISO_AWK, "lftp_findl"),
    "lftp-find-l-awk-nocache": ("iso", "lftp -c 'set cache:enable no; open ftp://{H}:{P}; find -l /' | " + ISO_AWK, "lftp_findl"),
    "lftp-mirror-iso":  ("iso", "exec lftp -c 'open ftp://{H}:{P}; mirror --dry-run -I \"*.iso\" --size-range=1048577- / {T}/m'", "lftp_mirror"),
    "rclone-c8-iso":    ("iso", "exec rclone lsf -R --files-only --include '*.iso' --min-size 1M --checkers 8 '" + RCL + "'", "plain"),
    "rclone-c1-iso":    ("iso", "exec rclone lsf -R --files-only --include '*.iso' --min-size 1M --checkers 1 --ftp-concurrency 1 '" + RCL + "'", "plain"),
    "ref-walk-iso":     ("iso", "exec python3 {BENCH}/ftpwalk_ref.py {H} {P} --name '*.iso' --min-size 1048577", "plain"),
}


# ---------------------------------------------------------------- parsers
def p_plain(out, err, tmp):
    return [l for l in out.splitlines() if l.strip()]


def p_lftp_find(out, err, tmp):
    return [l[1:] for l in out.splitlines() if l and l != "/"]


def p_lftp_findl(out, err, tmp):
    res = []
    for l in out.splitlines():
        parts = l.split(None, 5)
        if len(parts) == 6 and parts[5] != "/":
            res.append(parts[5][1:])
    return res


def p_lftp_mirror(out, err, tmp):
    res = []
    target = "file:" + tmp + "/m"
    for l in out.splitlines():
        if l.startswith("get "):
            url = l.split()[-1]
            res.append(urllib.parse.unquote(urllib.parse.urlsplit(url).path)[1:])
        elif l.startswith("mkdir ") and not l.startswith("mkdir -p"):
            p = l.split(None, 1)[1]
            if p.startswith(target + "/"):
                res.append(urllib.parse.unquote(p[len(target) + 1:]) + "/")
    return res


WGET_RE = re.compile(r'URL: ftp://[^/]+(/\S*) \[(\d+)\] -> "(.*)" \[\d+\]$')


def p_wget(out, err, tmp):
    res = []
    for l in err.splitlines():
        m = WGET_RE.search(l)
        if not m:
            continue
        path, dest = m.group(1), m.group(3)
        if path.endswith("/") and dest.endswith("/.listing"):
            if path != "/":
                res.append(urllib.parse.unquote(path)[1:])
        elif not path.endswith("/"):
            res.append(urllib.parse.unquote(path)[1:])   # one line per file checked
    return list(dict.fromkeys(res))


def p_trawlex(out, err, tmp):
    # "ftp://127.0.0.1/a/b c" -> "a/b c" (also "ftpes://" and "ftps://")
    return [l.split("/", 3)[3] for l in out.splitlines()
            if re.match(r"ftp(e?s)?://", l) and l.count("/") >= 3]


PARSERS = {"plain": p_plain, "trawlex": p_trawlex, "lftp_find": p_lftp_find, "lftp_findl": p_lftp_findl,
           "lftp_mirror": p_lftp_mirror, "wget": p_wget}


# ---------------------------------------------------------------- expected
def expected(tree, mode):
    exp = set()
    for root, dirs, files in os.walk(tree):
        rel = os.path.relpath(root, tree)
        rel = "" if rel == "." else rel + "/"
        for d in dirs:
            if mode == "full":
                exp.add(rel + d + "/")
        for f in files:
            if mode == "full":
                exp.add(rel + f)
            elif fnmatch.fnmatchcase(f, "*.iso") and os.path.getsize(os.path.join(root, f)) > MIB:
                exp.add(rel + f)
    return exp


# ---------------------------------------------------------------- server side
def proc_cpu(pid):
    if not pid:
        return None
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        hz = os.sysconf("SC_CLK_TCK")
        return sum(int(x) for x in fields[11:15]) / hz   # utime stime cutime cstime
    except OSError:
        return None


VS_CMD = re.compile(r'\[pid (\d+)\].*FTP command: Client "[^"]*", "([^"]*)"')
VS_CONN = re.compile(r'\[pid (\d+)\] CONNECT: Client')
PY_CMD = re.compile(r'(\S+:\d+)-\[[^\]]*\] <- (.*)$')
PY_OPEN = re.compile(r'(\S+:\d+)-\[\] FTP session opened')


def count_log(text):
    """Return (Counter of command verbs, number of control sessions)."""
    c = Counter(); sessions = 0
    for l in text.splitlines():
        m = VS_CMD.search(l) or PY_CMD.search(l)
        if m:
            parts = m.group(2).split(" ")
            verb = parts[0].upper()
            if verb in ("LIST", "NLST") and len(parts) > 1 and parts[1].startswith("-") and "R" in parts[1]:
                verb += "-R"     # server-side recursive listing
            c[verb] += 1
        elif VS_CONN.search(l) or PY_OPEN.search(l):
            sessions += 1
    return c, sessions


# ---------------------------------------------------------------- run
def time_wait_count(netns):
    argv = (["ip", "netns", "exec", netns] if netns else []) + ["ss", "-Htan", "state", "time-wait"]
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=20).stdout.count("\n")
    except (OSError, subprocess.SubprocessError):
        return None


def settle(a):
    """Bounded wait until TIME_WAIT sockets from earlier runs drop below --settle-tw."""
    if a.settle_max <= 0:
        return time_wait_count(a.netns)
    t_end = time.time() + a.settle_max
    while True:
        n = time_wait_count(a.netns)
        if n is None or n <= a.settle_tw or time.time() >= t_end:
            return n
        time.sleep(1)


def load1():
    """The one-minute load average (other work on the machine) as a run starts."""
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run_one(name, mode, cmd, parser, a, exp, tmp_base):
    tw = settle(a)
    load = load1()
    tmp = tempfile.mkdtemp(prefix="run-", dir=tmp_base)
    subs = {"H": a.host, "P": str(a.port), "T": tmp, "OB": a.obscured, "BENCH": HERE,
            "CFG": a.floor_cfg or ""}
    shell = cmd.format(**subs)
    if a.netns:
        argv = ["ip", "netns", "exec", a.netns]
    else:
        argv = []
    tfile = os.path.join(tmp, ".time")
    argv += ["/usr/bin/time", "-f", "%M %U %S", "-o", tfile, "bash", "-c", shell]
    outp, errp = os.path.join(tmp, ".out"), os.path.join(tmp, ".err")
    log_off = os.path.getsize(a.log_file) if a.log_file else 0
    cpu0 = proc_cpu(a.server_pid)
    env = dict(os.environ, RCLONE_CONFIG="/dev/null", HOME=tmp, LC_ALL="C.UTF-8")
    timed_out = False
    with open(outp, "wb") as fo, open(errp, "wb") as fe:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, stdout=fo, stderr=fe, cwd=tmp, env=env,
                             start_new_session=True)
        try:
            rc = p.wait(timeout=a.timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)   # our own process group only
            rc = p.wait(); timed_out = True
        wall = time.perf_counter() - t0
    time.sleep(0.3)   # let vsftpd reap the session so its CPU lands in cutime
    cpu1 = proc_cpu(a.server_pid)
    out = open(outp, encoding="utf-8", errors="surrogateescape").read()
    err = open(errp, encoding="utf-8", errors="surrogateescape").read()
    try:
        rss_kb, ut, st = open(tfile).read().split()[-3:]
        rss_kb, ccpu = int(rss_kb), float(ut) + float(st)
    except (OSError, ValueError):
        rss_kb, ccpu = None, None
    found = PARSERS[parser](out, err, tmp)
    if mode == "iso":   # a filtered search reports files only (lftp mirror also prints mkdirs)
        found = [x for x in found if not x.endswith("/")]
    if parser == "trawlex":   # its plain lines carry no folder mark
        exp = {e.rstrip("/") for e in exp}
    floor = {}
    if mode == "floor":       # one line per listing: its time in seconds
        times = [float(x) for x in found]
        exp = set(range(a.dirs_incl_root)); found = list(range(len(times)))
        stalled = [t for t in times if t >= 0.9]
        floor = {"stalls": len(stalled), "stall_s": round(sum(stalled), 3)}
    fs = set(found)
    rec = {"tool": name, "mode": mode, "server": a.server, "tree": a.tree_label,
           "net": a.net_label, "wall_s": round(wall, 4), "rc": rc, "timed_out": timed_out,
           "rss_kb": rss_kb, "client_cpu_s": ccpu, "load1": load,
           "server_cpu_s": round(cpu1 - cpu0, 3) if cpu0 is not None and cpu1 is not None else None,
           "time_wait_before": tw, "found": len(found), "found_unique": len(fs), "expected": len(exp),
           "missing": len(exp - fs), "extra": len(fs - exp),
           "missing_eg": sorted(exp - fs)[:3], "extra_eg": sorted(fs - exp)[:3],
           "cmd": cmd, **floor}
    if a.log_file:
        time.sleep(0.2)
        with open(a.log_file, "rb") as f:
            f.seek(log_off)
            c, sessions = count_log(f.read().decode("utf-8", "replace"))
        rec["ftp_cmds"] = dict(c.most_common()); rec["ftp_sessions"] = sessions
        rec["ftp_cmds_total"] = sum(c.values())
        rec["dirs_in_tree"] = a.dirs_incl_root
    if rc != 0 and not timed_out:
        rec["stderr_tail"] = err[-400:]
    subprocess.run(["rm", "-rf", tmp])
    return rec


def cmd_run(a):
    tools = {}
    for t in a.tools.split(","):
        if t:
            tools[t] = TOOLS[t]
    for c in a.custom or []:
        n, _, cmd = c.partition("=")
        n, _, parser = n.partition(":")
        mode = "iso" if n.endswith("-iso") else "full"
        tools[n] = (mode, cmd, parser or "plain")
    a.obscured = subprocess.run(["rclone", "obscure", "anonymous@"], capture_output=True,
                                text=True).stdout.strip() if shutil_which("rclone") else "x"
    a.tree_label = a.tree_label or os.path.basename(os.path.normpath(a.tree))
    a.dirs_incl_root = sum(1 for _ in os.walk(a.tree))
    exps = {m: expected(a.tree, m) for m in {v[0] for v in tools.values()}}
    tmp_base = os.path.join(WORK, "tmp"); os.makedirs(tmp_base, exist_ok=True)
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    deadline = time.time() + a.budget
    for name, (mode, cmd, parser) in tools.items():
        for i in range(a.warmup + a.runs):
            if time.time() > deadline:
                print(f"budget of {a.budget}s exhausted, stopping", file=sys.stderr); return
            rec = run_one(name, mode, cmd, parser, a, exps[mode], tmp_base)
            rec["warmup"] = i < a.warmup
            with open(a.out, "a") as f:
                f.write(json.dumps(rec) + "\n")
            print(f"{name:26s} {a.server:7s} {rec['wall_s']:9.3f}s found={rec['found']} "
                  f"missing={rec['missing']} extra={rec['extra']} rss={rec['rss_kb']}KB"
                  + (f" cmds={rec.get('ftp_cmds')}" if a.log_file else "")
                  + (" TIMEOUT" if rec["timed_out"] else "") + (f" rc={rec['rc']}" if rec['rc'] else ""),
                  flush=True)


def shutil_which(x):
    import shutil
    return shutil.which(x)


def cmd_table(a):
    recs = []
    for fn in a.files:
        with open(fn) as f:
            recs += [json.loads(l) for l in f if l.strip()]
    groups = {}
    for r in recs:
        if r.get("warmup"):
            continue
        groups.setdefault((r["net"], r["tree"], r["mode"], r["tool"], r["server"]), []).append(r)
    print("| net | tree | search | tool | server | runs | wall median s | min-max s | found / expected "
          "| missing / extra | peak RSS MB | client CPU s | server CPU s |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for k in sorted(groups):
        rs = groups[k]
        w = [r["wall_s"] for r in rs]
        rss = [r["rss_kb"] for r in rs if r["rss_kb"]]
        cc = [r["client_cpu_s"] for r in rs if r["client_cpu_s"] is not None]
        sc = [r["server_cpu_s"] for r in rs if r.get("server_cpu_s") is not None]
        found = sorted({r["found"] for r in rs}); miss = sorted({r["missing"] for r in rs})
        extra = sorted({r["extra"] for r in rs})
        to = " (TIMEOUT)" if any(r["timed_out"] for r in rs) else ""
        print(f"| {k[0]} | {k[1]} | {k[2]} | {k[3]} | {k[4]} | {len(rs)} | {statistics.median(w):.3f}{to} | "
              f"{min(w):.3f}-{max(w):.3f} | {'/'.join(map(str, found))} / {rs[0]['expected']} | "
              f"{'/'.join(map(str, miss))} / {'/'.join(map(str, extra))} | "
              f"{max(rss)/1024:.1f} | {statistics.median(cc):.2f} | "
              f"{(statistics.median(sc) if sc else float('nan')):.2f} |")
    logs = [r for r in recs if "ftp_cmds" in r]
    if logs:
        print("\n| tool | server | dirs | sessions | FTP commands total | per folder | commands (count) |")
        print("|---|---|---|---|---|---|---|")
        seen = set()
        for r in logs:
            k = (r["tool"], r["server"], r["tree"], r["net"])
            if k in seen:
                continue
            seen.add(k)
            print(f"| {r['tool']} | {r['server']} | {r['dirs_in_tree']} | {r['ftp_sessions']} | "
                  f"{r['ftp_cmds_total']} | {r['ftp_cmds_total']/r['dirs_in_tree']:.2f} | "
                  + ", ".join(f"{k2} {v}" for k2, v in r["ftp_cmds"].items()) + " |")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sp = ap.add_subparsers(dest="cmd", required=True)
    r = sp.add_parser("run")
    r.add_argument("--tree", required=True, help="local copy of the served tree (for verification)")
    r.add_argument("--tree-label")
    r.add_argument("--host", default="127.0.0.1"); r.add_argument("--port", type=int, required=True)
    r.add_argument("--server", required=True, help="label: vsftpd | pyftpd")
    r.add_argument("--server-pid", type=int, help="server pid for CPU accounting")
    r.add_argument("--tools", default="")
    r.add_argument("--custom", action="append",
                   help="NAME[:PARSER]='shell command' (NAME ending in -iso = filtered search)")
    r.add_argument("--floor-cfg", help="curl config of the listings for curl-floor (floor.sh, CFG_ONLY=1)")
    r.add_argument("--runs", type=int, default=5); r.add_argument("--warmup", type=int, default=1)
    r.add_argument("--timeout", type=float, default=300, help="per run, seconds")
    r.add_argument("--budget", type=float, default=3000, help="whole invocation, seconds")
    r.add_argument("--settle-max", type=float, default=0,
                   help="before each run wait up to this many s for TIME_WAIT sockets to drain")
    r.add_argument("--settle-tw", type=int, default=100, help="TIME_WAIT count considered drained")
    r.add_argument("--log-file", help="server protocol log (LOG=1) to count commands per run")
    r.add_argument("--netns"); r.add_argument("--net-label", default="loopback")
    r.add_argument("--out", required=True)
    t = sp.add_parser("table"); t.add_argument("files", nargs="+")
    sp.add_parser("list")
    a = ap.parse_args()
    if a.cmd == "run":
        cmd_run(a)
    elif a.cmd == "table":
        cmd_table(a)
    else:
        for k, v in TOOLS.items():
            print(f"{k:26s} {v[0]:5s} {v[1]}")


if __name__ == "__main__":
    main()
