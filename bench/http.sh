#!/usr/bin/env bash
# Requests per second and median latency of the host on loopback, measured with wrk: /api/ping
# (gate, token check, route table) and /index.html, beside nginx serving the same file; the three
# alternating, median of rounds runs each, printed as a ratio.
# usage: bench/http.sh [seconds per run] [connections] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-3}
conns=${2:-32}
rounds=${3:-5}
((rounds >= 5)) || rounds=5
bin=${QUENDRA_BIN:-$PWD/build/quendra}

# wrk and nginx come with `make bench` (scripts/setup.sh bench).
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The host, with a home of its own; its window address tells port and token.
mkdir -p "$work/home"
env -i PATH="$PATH" HOME="$work/home" "$bin" >"$work/host.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '?t=' "$work/host.out" && break; sleep 0.05; done
url=$(grep -o 'http://127.0.0.1:[0-9]*/?t=[0-9a-f]*' "$work/host.out")
addr=${url#http://}; addr=${addr%%/*}
token=${url##*t=}

# nginx on a free port, serving the same page.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/www" "$work/nginx"
cp web/index.html "$work/www/index.html"
chmod -R a+rX "$work"
user=""
[ "$(id -u)" -eq 0 ] && user="user root root;"
cat >"$work/nginx.conf" <<CONF
$user
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    add_header Cache-Control no-store;
  }
}
CONF
"$nginx" -c "$work/nginx.conf" -p "$work/nginx" &
pids+=($!)
sleep 0.5

# One wrk run: prints "<requests/s> <median latency in ms>".
measure() {
  wrk -t2 -c"$conns" -d"${secs}s" --latency "$@" | awk '
    /^Requests\/sec:/ { rps = $2 }
    $1 == "50%" { v = $2; f = v ~ /us$/ ? 0.001 : v ~ /ms$/ ? 1 : 1000; sub(/[a-z]+$/, "", v); med = v * f }
    END { print rps, med }'
}

# Median of the numbers on standard input.
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Both serve the page itself, not an error page.
for url in "http://$addr/index.html" "http://127.0.0.1:$port/index.html"; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "$url")
  [ "$code" = 200 ] || { echo "$url answered $code" >&2; exit 1; }
done

for _ in $(seq "$rounds"); do
  measure -H "Host: $addr" -H "X-QD-Token: $token" "http://$addr/api/ping" >>"$work/runs-ping"
  measure -H "Host: $addr" "http://$addr/index.html" >>"$work/runs-file"
  measure "http://127.0.0.1:$port/index.html" >>"$work/runs-nginx"
done

printf '%-30s %12s %12s\n' "loopback, $conns connections" "requests/s" "median ms"
for run in ping file nginx; do
  case $run in
    ping) label="quendra /api/ping" ;;
    file) label="quendra /index.html" ;;
    nginx) label="nginx /index.html" ;;
  esac
  printf '%-30s %12s %12s\n' "$label" "$(cut -d' ' -f1 "$work/runs-$run" | median)" "$(cut -d' ' -f2 "$work/runs-$run" | median)"
done
echo "median of $rounds runs of ${secs} s each, alternating"
python3 - "$(cut -d' ' -f1 "$work/runs-file" | median)" "$(cut -d' ' -f1 "$work/runs-nginx" | median)" \
  "$(cut -d' ' -f1 "$work/runs-ping" | median)" <<'PY'
import sys
file, nginx, ping = map(float, sys.argv[1:])
print(f"ratio of requests/s, quendra to nginx: /index.html {file / nginx:.2f}, /api/ping {ping / nginx:.2f}")
PY
