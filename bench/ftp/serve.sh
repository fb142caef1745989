#!/usr/bin/env bash
# Start/stop the benchmark FTP servers (anonymous, read-only, loopback only).
#
#   ./serve.sh start vsftpd TREE [PORT] [PASV_MIN PASV_MAX]   -> prints PORT
#   ./serve.sh start pyftpd TREE [PORT] [PASV_MIN PASV_MAX]   -> prints PORT
#   ./serve.sh start proftpd|pureftpd TREE PORT [PASV_MIN PASV_MAX]   (servers with MLSD)
#   ./serve.sh stop  vsftpd|pyftpd|proftpd|pureftpd [PORT]     (kills only the pid it recorded)
#   ./serve.sh stop-all                                        (every server this script started)
#   ./serve.sh check PORT [HOST]                               (curl lists /)
#
# Env: LOG=1       log every FTP command/reply to $WORK/run/<kind>-<port>.log
#      RECURSE=1   vsftpd only: ls_recurse_enable=YES (server-side LIST -R; off by default,
#                  as on most public servers)
#      NETNS=name  run the server inside that network namespace (see latency.sh)
#      ENDLESS=N   pyftpd only: a tree without end (every folder three folders and N files,
#                  invented; TREE is only the anonymous home): serve_pyftpd.py --endless
#      HOST=addr   listen address (default 127.0.0.1)
#      TLS_CERT=pem TLS_KEY=pem   vsftpd only: explicit FTPS required, with that certificate
# Defaults: vsftpd port 2121, pyftpd port 2221; passive ports from the whole ephemeral range (0 = any)
# ProFTPD and Pure-FTPd come from PATH, else from $WORK/servers (fetch_servers.sh). Pure-FTPd
# serves the home of the system's "ftp" user to anonymous logins: it runs in a mount namespace of
# its own where TREE is mounted there. LOG and TLS_CERT are for vsftpd and pyftpd only.
# WORK (trees, logs, pid files) is bench/_work/ftp unless FTPBENCH_WORK says otherwise.
# Each server runs in its own session (setsid); its pid == its process group id,
# and stop kills that group only: the listener plus the session processes it forked.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="${FTPBENCH_WORK:-$(cd "$HERE/.." && pwd)/_work/ftp}"
RUN="$WORK/run"
mkdir -p "$RUN"
HOST="${HOST:-127.0.0.1}"
NSX=()
[[ -n "${NETNS:-}" ]] && NSX=(ip netns exec "$NETNS")

server_bin() {  # name: from PATH, else as fetch_servers.sh unpacked it
  command -v "$1" 2>/dev/null || command -v "/usr/sbin/$1" 2>/dev/null || {
    [[ -x "$WORK/servers/usr/sbin/$1" ]] || { echo "no $1: run fetch_servers.sh" >&2; exit 1; }
    echo "$WORK/servers/usr/sbin/$1"
  }
}

wait_port() {  # port host
  local tls=()
  [[ -n "${TLS_CERT:-}" ]] && tls=(--ssl-reqd --insecure)
  for _ in $(seq 1 50); do
    if "${NSX[@]}" curl -s "${tls[@]}" --max-time 2 "ftp://$2:$1/" -o /dev/null 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

start() {
  local kind="$1" tree port pmin pmax log=""
  tree="$(cd "$2" && pwd)"
  case "$kind" in
    vsftpd) port="${3:-2121}"; pmin="${4:-0}"; pmax="${5:-0}";;
    pyftpd) port="${3:-2221}"; pmin="${4:-0}"; pmax="${5:-0}";;
    proftpd|pureftpd) port="${3:?PORT}"; pmin="${4:-0}"; pmax="${5:-0}";;
    *) echo "unknown server $kind" >&2; exit 2;;
  esac
  local tag="$kind-$port" pidf="$RUN/$kind-$port.pid"
  if [[ -f "$pidf" ]] && kill -0 "$(cat "$pidf")" 2>/dev/null; then
    echo "$tag already running (pid $(cat "$pidf"))" >&2; exit 1
  fi
  [[ "${LOG:-0}" == 1 ]] && { log="$RUN/$tag.log"; : > "$log"; }
  if [[ "$kind" == vsftpd ]]; then
    mkdir -p /var/run/vsftpd/empty
    local conf="$RUN/$tag.conf"
    cat > "$conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=$HOST
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=NO
anon_upload_enable=NO
anon_mkdir_write_enable=NO
anon_other_write_enable=NO
no_anon_password=YES
anon_root=$tree
hide_ids=YES
dirmessage_enable=NO
pasv_enable=YES
pasv_address=$HOST
pasv_min_port=$pmin
pasv_max_port=$pmax
connect_from_port_20=NO
max_clients=0
max_per_ip=0
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
ftpd_banner=bench vsftpd ready
syslog_enable=NO
ls_recurse_enable=$([[ "${RECURSE:-0}" == 1 ]] && echo YES || echo NO)
CONF
    if [[ -n "${TLS_CERT:-}" ]]; then  # explicit FTPS with this certificate and key (PEM)
      printf 'ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\nrsa_cert_file=%s\nrsa_private_key_file=%s\n' \
        "$TLS_CERT" "${TLS_KEY:?TLS_KEY goes with TLS_CERT}" >> "$conf"
    fi
    if [[ -n "$log" ]]; then
      printf 'xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=%s\n' "$log" >> "$conf"
    else
      printf 'xferlog_enable=NO\n' >> "$conf"
    fi
    setsid "${NSX[@]}" /usr/sbin/vsftpd "$conf" > "$RUN/$tag.out" 2>&1 < /dev/null &
  elif [[ "$kind" == proftpd ]]; then
    local conf="$RUN/$tag.conf"
    cat > "$conf" <<CONF
ServerName "bench proftpd"
ServerType standalone
UseIPv6 off
DefaultAddress $HOST
SocketBindTight on
Port $port
User nobody
Group nogroup
PidFile $RUN/$tag.own-pid
ScoreboardFile $RUN/$tag.scoreboard
DelayTable none
WtmpLog off
UseReverseDNS off
MaxInstances 1000
AuthPAM off
<Anonymous $tree>
  User ftp
  Group nogroup
  UserAlias anonymous ftp
  RequireValidShell off
  <Limit WRITE>
    DenyAll
  </Limit>
</Anonymous>
CONF
    if [[ "$pmin" != 0 ]]; then echo "PassivePorts $pmin $pmax" >> "$conf"; fi
    local bin
    bin="$(server_bin proftpd)"
    setsid "${NSX[@]}" "$bin" -n -c "$conf" > "$RUN/$tag.out" 2>&1 < /dev/null &
  elif [[ "$kind" == pureftpd ]]; then
    local home bin passive=()
    home="$(getent passwd ftp | cut -d: -f6)"
    [[ -d "$home" ]] || { echo "no home folder for the ftp user" >&2; exit 1; }
    bin="$(server_bin pure-ftpd)"
    if [[ "$pmin" != 0 ]]; then passive=(-p "$pmin:$pmax"); fi
    # anonymous only, no uploads, no name lookups, 200 clients (per address too)
    setsid "${NSX[@]}" unshare -m sh -c 'mount --make-rprivate / && mount --bind "$1" "$2" &&
      shift 2 && exec "$@"' sh "$tree" "$home" "$bin" -S "$HOST,$port" \
      -e -i -H -c 200 -C 200 "${passive[@]}" > "$RUN/$tag.out" 2>&1 < /dev/null &
  else
    local la=()
    [[ -n "$log" ]] && la=(--log "$log")
    [[ -n "${ENDLESS:-}" ]] && la+=(--endless "$ENDLESS")
    setsid "${NSX[@]}" /usr/bin/python3 "$HERE/serve_pyftpd.py" --root "$tree" --host "$HOST" \
      --port "$port" --pasv-min "$pmin" --pasv-max "$pmax" "${la[@]}" > "$RUN/$tag.out" 2>&1 < /dev/null &
  fi
  local pid=$!
  echo "$pid" > "$pidf"
  if ! wait_port "$port" "$HOST"; then
    echo "$tag did not answer; output:" >&2; cat "$RUN/$tag.out" >&2; stop "$kind" "$port"; exit 1
  fi
  echo "$port"
}

stop() {
  local kind="$1" port="${2:-}"
  [[ -z "$port" ]] && { [[ "$kind" == vsftpd ]] && port=2121 || port=2221; }
  rm -f "$RUN/$kind-$port.own-pid" "$RUN/$kind-$port.scoreboard"
  local pidf="$RUN/$kind-$port.pid"
  [[ -f "$pidf" ]] || { echo "no pid file for $kind-$port" >&2; return 0; }
  local pid; pid="$(cat "$pidf")"
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  rm -f "$pidf"
}

case "${1:-}" in
  start) shift; start "$@";;
  stop) shift; stop "$@";;
  stop-all)
    for f in "$RUN"/vsftpd-*.pid "$RUN"/pyftpd-*.pid "$RUN"/proftpd-*.pid "$RUN"/pureftpd-*.pid; do [[ -e "$f" ]] || continue; b="$(basename "$f" .pid)"; stop "${b%-*}" "${b##*-}"; done;;
  check) "${NSX[@]}" curl -s --max-time 5 "ftp://${3:-$HOST}:$2/" | head -5;;
  *) sed -n '2,20p' "$0"; exit 2;;
esac
