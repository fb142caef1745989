#!/usr/bin/env bash
# Emulated WAN latency for the benchmark, entirely inside a network namespace of our own.
#
#   ./latency.sh up [DELAY_MS=10] [MAX_SECONDS=3600]   create netns, delay every TCP packet on its lo
#   ./latency.sh rtt                                    measure TCP connect + ping-pong RTT inside it
#   ./latency.sh down                                   stop the delayer (its pid only), delete netns
#
# This kernel has no sch_netem (CONFIG_NET_SCH_NETEM is not set), so `tc ... netem delay`
# fails. Instead every TCP packet leaving the namespace's loopback goes to NFQUEUE
# (iptables-legacy, xt_NFQUEUE is built in) and netdelay/nfq_delay holds it DELAY_MS
# before accepting it. Client and server both run in the namespace on 127.0.0.1, so each
# direction is delayed once: RTT = 2 x DELAY_MS. Nothing leaves the namespace.
# Servers:  NETNS=ftpbench ./serve.sh start vsftpd TREE 2121
# Clients:  ./bench.py run --netns ftpbench --net-label rtt20ms ...
# Needs: apt-get install iptables libnetfilter-queue-dev (build: make -C netdelay)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
NS="${NETNS:-ftpbench}"
WORK="${FTPBENCH_WORK:-$(cd "$HERE/.." && pwd)/_work/ftp}"
RUN="$WORK/run"; mkdir -p "$RUN"
DELAYER="$WORK/nfq_delay"
QNUM=7
IPT=iptables-legacy

up() {
  local d="${1:-10}" max="${2:-3600}"
  [[ -x "$DELAYER" ]] || make -C "$HERE/netdelay" OUT="$DELAYER" >/dev/null
  ip netns add "$NS"
  ip netns exec "$NS" ip link set lo up
  # The delayer holds each packet inside the sending host, where a real link would have taken it
  # at once; with TCP autocorking a socket then holds back every small write until its packet
  # before has left, so a reply written in parts (a listing, then its final line) would take a
  # further 10 ms that no real network adds.
  ip netns exec "$NS" sysctl -q net.ipv4.tcp_autocorking=0
  setsid ip netns exec "$NS" "$DELAYER" "$QNUM" "$d" "$max" > "$RUN/nfq_delay.log" 2>&1 < /dev/null &
  echo $! > "$RUN/nfq_delay.pid"
  sleep 0.3
  kill -0 "$(cat "$RUN/nfq_delay.pid")" || { cat "$RUN/nfq_delay.log"; exit 1; }
  ip netns exec "$NS" $IPT -A OUTPUT -o lo -p tcp -j NFQUEUE --queue-num "$QNUM"
  rtt
}

rtt() {
  ip netns exec "$NS" python3 - <<'PY'
import socket, statistics, time, threading
srv = socket.socket(); srv.bind(("127.0.0.1", 0)); srv.listen(8)
port = srv.getsockname()[1]
def echo():
    c, _ = srv.accept()
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while True:
        b = c.recv(64)
        if not b: break
        c.sendall(b)
threading.Thread(target=echo, daemon=True).start()
t = time.perf_counter(); s = socket.create_connection(("127.0.0.1", port)); conn = time.perf_counter() - t
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
rt = []
for _ in range(10):
    t = time.perf_counter(); s.sendall(b"x"); s.recv(64); rt.append(time.perf_counter() - t)
s.close()
print(f"connect {conn*1000:.1f} ms, request/response RTT median {statistics.median(rt)*1000:.1f} ms (min {min(rt)*1000:.1f}, max {max(rt)*1000:.1f})")
PY
}

down() {
  local pidf="$RUN/nfq_delay.pid"
  if [[ -f "$pidf" ]]; then
    local pid; pid="$(cat "$pidf")"
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$pidf"
  fi
  ip netns del "$NS" 2>/dev/null || true
  cat "$RUN/nfq_delay.log" 2>/dev/null | tail -1
}

case "${1:-}" in
  up) shift; up "$@";;
  rtt) rtt;;
  down) down;;
  *) sed -n '2,20p' "$0"; exit 2;;
esac
