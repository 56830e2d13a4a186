#!/usr/bin/env bash
# Load run on loopback: wrk posts 500-byte hook bodies with "Connection: close" over 16 connections
# to bench_local_server and, in the same run, to nginx answering 204 with one worker (the server has
# one thread). Usage: bench/load-run.sh [build folder, default build/rel] [duration, default 10s]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/rel}
duration=${2:-10s}
server="$build/bench/bench_local_server"
[ -x "$server" ] || { echo "build $server first (see the README)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

body=$(python3 -c '
import json
payload = {"session_id": "3f1c9a52-8d4e-4b7a-9c2e-51a0f7d6be21", "hook_event_name": "PostToolUse",
           "tool_name": "Bash", "tool_use_id": "toolu_01HXk3vQ8bJ2mZp7Rt5YwN9c", "cwd": "/home/dev/src/app"}
text = json.dumps(payload)
payload["padding"] = "x" * (500 - len(text) - len(", \"padding\": \"\""))
text = json.dumps(payload)
assert len(text) == 500, len(text)
print(text)')
cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '$body'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Connection"] = "close"
LUA

server_port=$(free_port)
"$server" "$server_port" > "$work/server.log" 2>&1 &
pids+=($!)

nginx_port=$(free_port)
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/body;
  server { listen 127.0.0.1:$nginx_port; location / { return 204; } }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)

for port in "$server_port" "$nginx_port"; do
  for _ in $(seq 100); do
    code=$(curl --noproxy '*' -s -o /dev/null -w '%{http_code}' -d '{}' "http://127.0.0.1:$port/vantorel/v1/claude/Stop" || true)
    [ "$code" = 204 ] && break
    sleep 0.05
  done
  [ "$code" = 204 ] || { echo "nothing answers on port $port" >&2; exit 1; }
done

measure() { # name port
  local out
  out=$(wrk -t2 -c16 -d"$duration" --latency -s "$work/post.lua" "http://127.0.0.1:$2/vantorel/v1/claude/PostToolUse")
  local rps p99 errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx|Socket errors/' <<<"$out")
  printf '%-14s %12s req/s   p99 %8s   %s\n' "$1" "$rps" "$p99" "$errors"
}

echo "wrk: 2 threads, 16 connections, $duration, POST 500-byte body, Connection: close"
measure "Stayvant" "$server_port"
measure "nginx (1 wkr)" "$nginx_port"
