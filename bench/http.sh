#!/usr/bin/env bash
# Requests per second and median latency of the host on loopback, measured with wrk: /api/ping
# (gate, token check, route table) and a static file, and nginx serving the same file in the
# same run as the reference.   usage: bench/http.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-10}
conns=${2:-32}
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

# One wrk run: prints "<requests/s> <median latency>".
measure() {
  local out
  out=$(wrk -t2 -c"$conns" -d"${secs}s" --latency "$@")
  local rps median
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  median=$(awk '$1 == "50%" {print $2}' <<<"$out")
  echo "$rps $median"
}

read -r ping_rps ping_med < <(measure -H "Host: $addr" -H "X-QD-Token: $token" "http://$addr/api/ping")
read -r file_rps file_med < <(measure -H "Host: $addr" "http://$addr/index.html")
read -r ngx_rps ngx_med < <(measure "http://127.0.0.1:$port/index.html")

printf '%-28s %12s %10s\n' "loopback, $conns connections" "requests/s" "median"
printf '%-28s %12s %10s\n' "quendra /api/ping" "$ping_rps" "$ping_med"
printf '%-28s %12s %10s\n' "quendra /index.html" "$file_rps" "$file_med"
printf '%-28s %12s %10s\n' "nginx /index.html" "$ngx_rps" "$ngx_med"
python3 -c "import sys; a,b,c=map(float,sys.argv[1:]); print(f'ratio quendra/nginx: static file {b/c:.2f}, /api/ping {a/c:.2f}')" "$ping_rps" "$file_rps" "$ngx_rps"
