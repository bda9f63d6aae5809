# Machinery shared by the bench/run-* scripts; sourced, not run. Provides:
#   root, build, runs            repository, build folder (ORV_BUILD_DIR), runs (BENCH_RUNS)
#   require_tools TOOL...        stop unless every tool is on the PATH
#   build_programs TARGET...     configure and build the given benchmark targets in $build
#   make_work_dir NAME           $work: a temp folder removed on exit (with any nginx started here)
#   measure CMD...               time one run of CMD; record NAME folds it into best/best_cpu/peak
#   free_port, start_nginx       a private nginx on 127.0.0.1 serving a folder (and more servers)
#   ratio, sum, max, mib, mib_per_s, at_least, at_most   number formatting for the reports
# shellcheck shell=bash disable=SC2034 # the variables set here are read by the scripts

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
runs=${BENCH_RUNS:-3}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup)" >&2; exit 1; }
  done
}

build_programs() {
  local what="benchmark program"
  [ $# -gt 1 ] && what+=s
  echo "Building the $what in $build ..."
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}

# make_work_dir NAME: sets $work to a fresh /tmp/NAME.XXXXXX and removes it on exit. Not to be
# called in a subshell: the exit trap must belong to the script.
make_work_dir() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  chmod 755 "$work" # nginx workers may run as an unprivileged user
  nginx_pid=
  trap cleanup EXIT
}

cleanup() {
  if [ -n "${nginx_pid:-}" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

# measure CMD...: runs CMD under /usr/bin/time -v, its output in $work/stdout.txt, and sets
# $elapsed (wall seconds), $cpu (user + system seconds) and $rss_kib (maximum resident set size).
# A failing CMD ends the script.
measure() {
  local start end
  start=$(date +%s%N)
  if ! /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt"; then
    echo "failed: $*" >&2
    tail -5 "$work/stderr.txt" "$work/stdout.txt" >&2
    exit 1
  fi
  end=$(date +%s%N)
  elapsed=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
  rss_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  cpu=$(awk -F': ' '/User time|System time/ { total += $2 } END { printf "%.2f", total }' \
    "$work/time.txt")
}

less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# record NAME: folds the last measurement into best[NAME] (fastest run), best_cpu[NAME] (the CPU
# time of that run), least_cpu[NAME] (the least CPU time of any run) and peak[NAME] (largest
# resident set in KiB over all runs).
declare -gA best=() best_cpu=() least_cpu=() peak=()
record() {
  if [ -z "${best[$1]:-}" ] || less_than "$elapsed" "${best[$1]}"; then
    best[$1]=$elapsed
    best_cpu[$1]=$cpu
  fi
  if [ -z "${least_cpu[$1]:-}" ] || less_than "$cpu" "${least_cpu[$1]}"; then
    least_cpu[$1]=$cpu
  fi
  if [ "$rss_kib" -gt "${peak[$1]:-0}" ]; then
    peak[$1]=$rss_kib
  fi
}

# free_port: prints a TCP port on 127.0.0.1 that was free a moment ago.
free_port() {
  python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# start_nginx PORT DOCROOT PROBE [SERVERS]: serves DOCROOT on 127.0.0.1:PORT until the script
# exits and returns once http://127.0.0.1:PORT/PROBE answers. SERVERS: more server blocks for the
# same http block (other ports, TLS).
start_nginx() {
  local port=$1 docroot=$2 probe=http://127.0.0.1:$1/$3 servers=${4:-} conf=$work/nginx
  mkdir -p "$conf/logs"
  cat >"$conf/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $conf/nginx.pid;
error_log $conf/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 30;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $conf/body;
  proxy_temp_path $conf/proxy;
  fastcgi_temp_path $conf/fastcgi;
  uwsgi_temp_path $conf/uwsgi;
  scgi_temp_path $conf/scgi;
  server {
    listen 127.0.0.1:$port;
    root $docroot;
  }
$servers
}
EOF
  nginx -p "$conf" -c "$conf/nginx.conf" -e "$conf/logs/error.log" &
  nginx_pid=$!
  local _
  for _ in $(seq 100); do
    curl -sf -o /dev/null "$probe" && return 0
    sleep 0.1
  done
  echo "nginx did not start" >&2
  exit 1
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# sum A B [DECIMALS]: A + B, to 3 decimals unless told.
sum() { awk -v a="$1" -v b="$2" -v d="${3:-3}" 'BEGIN { printf "%.*f", d, a + b }'; }
max() { echo $(($1 > $2 ? $1 : $2)); }
# mib KIB: KiB as MiB with one decimal.
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# mib_per_s BYTES SECONDS: throughput in whole MiB/s.
mib_per_s() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", bytes / 1048576 / s }'; }
# at_least / at_most VALUE GOAL: "met" or "MISSED".
at_least() { awk -v r="$1" -v g="$2" 'BEGIN { print (r >= g ? "met" : "MISSED") }'; }
at_most() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "MISSED") }'; }
