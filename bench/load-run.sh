#!/usr/bin/env bash
# Load runs on loopback: wrk posts 500-byte hook bodies with "Connection: close" over 16 connections,
# and nginx (one worker, `return 204`) takes the same load in the same run for comparison.
#  1. bench_local_server: the listener alone, routing each post and reading its ids.
#  2. the application itself, a copy of the binary under its own name on its own port, in a home of
#     its own and without D-Bus: PreToolUse posts for 1,000 random session ids, then with random
#     tool-call ids. Reported as ratios to nginx, with the main thread's CPU per hook (from the start
#     of the load until the main thread is idle again) and the seconds from the end of the load
#     until then.
# Usage: bench/load-run.sh [build folder, default build/rel] [duration, default 10s]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/rel}
duration=${2:-10s}
server="$build/bench/bench_local_server"
application="$build/Stayvant/Stayvant"
for program in "$server" "$application"; do
  [ -x "$program" ] || { echo "build $program first (see the README)" >&2; exit 1; }
done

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

# The body, 500 bytes, as three parts around a 36-character session id and a 30-character tool id.
body_parts=$(python3 -c '
import json
session, tool = "S" * 36, "T" * 30
payload = {"session_id": session, "hook_event_name": "PreToolUse", "tool_name": "Bash",
           "tool_use_id": tool, "cwd": "/home/dev/src/app"}
text = json.dumps(payload)
payload["padding"] = "x" * (500 - len(text) - len(", \"padding\": \"\""))
text = json.dumps(payload)
assert len(text) == 500, len(text)
before, rest = text.split(session)
middle, after = rest.split(tool)
print(before); print(middle); print(after)')
mapfile -t part <<<"$body_parts"

# ids: "fixed" (one session, one tool call), "sessions" (1,000 random sessions, one tool id), or
# "tools" (1,000 random sessions, a new tool id each time). Seeded per wrk thread: runs repeat.
write_script() { # file ids
  cat > "$1" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Connection"] = "close"
local ids = "$2"
local counter = 1
function setup(thread)
  thread:set("id", counter)
  counter = counter + 1
end
function init(args)
  math.randomseed(7919 * id)
end
function request()
  local session = "3f1c9a52-8d4e-4b7a-9c2e-51a0f7d6be21"
  local tool = "toolu_01HXk3vQ8bJ2mZp7Rt5YwN9c"
  if ids ~= "fixed" then
    session = string.format("3f1c9a52-8d4e-4b7a-9c2e-%012d", math.random(1000))
  end
  if ids == "tools" then
    tool = string.format("toolu_%012d%012d", math.random(0, 999999999), math.random(0, 999999999))
  end
  return wrk.format(nil, nil, nil, '${part[0]}' .. session .. '${part[1]}' .. tool .. '${part[2]}')
end
LUA
}
for ids in fixed sessions tools; do write_script "$work/$ids.lua" "$ids"; done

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

# The application: its own name, home, settings and port; no bus, so it holds no real inhibitor.
app_port=$(free_port)
mkdir -p "$work/home/.config/Stayvant" "$work/run"
chmod 700 "$work/run"
echo "{\"format\": 1, \"values\": {\"listenerPort\": {\"int\": $app_port}}}" \
  > "$work/home/.config/Stayvant/settings.json"
cp "$application" "$work/StayvantLoad"
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
  QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" "$work/StayvantLoad" > "$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

for port in "$server_port" "$nginx_port" "$app_port"; do
  for _ in $(seq 200); do
    code=$(curl --noproxy '*' -s -o /dev/null -w '%{http_code}' -d '{}' "http://127.0.0.1:$port/vantorel/v1/claude/Stop" || true)
    [ "$code" = 204 ] && break
    sleep 0.05
  done
  [ "$code" = 204 ] || { echo "nothing answers on port $port" >&2; exit 1; }
done

# wrk's figures: requests/s, p99 in ms, completed requests, and the errors it counted.
run_wrk() { # port ids
  local out
  out=$(wrk -t2 -c16 -d"$duration" --latency -s "$work/$2.lua" "http://127.0.0.1:$1/vantorel/v1/claude/PreToolUse")
  awk '
    /^Requests\/sec:/ { rps = $2 }
    $1 == "99%" { v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
                  p99 = unit == "us" ? v / 1000 : unit == "s" ? v * 1000 : v }
    / requests in / { requests = $1 }
    /Non-2xx|Socket errors/ { sub(/^ +/, ""); errors = errors $0 " " }
    END { printf "%s %.3f %s %s\n", rps, p99, requests, errors }' <<<"$out"
}

# The main thread's CPU time in nanoseconds.
main_cpu() { awk '{print $1}' "/proc/$app_pid/task/$app_pid/schedstat"; }

# Waits until the main thread has used no CPU for a second; prints the seconds from now until its
# last use.
idle_after() {
  python3 - "$app_pid" <<'PY'
import sys, time
path = f"/proc/{sys.argv[1]}/task/{sys.argv[1]}/schedstat"
cpu = lambda: int(open(path).read().split()[0])
start = time.monotonic()
last, last_busy = cpu(), start
while time.monotonic() - last_busy < 1.0:
    time.sleep(0.005)
    now, used = time.monotonic(), cpu()
    if used != last:
        last, last_busy = used, now
print(f"{last_busy - start:.2f}")
PY
}

echo "wrk: 2 threads, 16 connections, $duration per row, POST 500-byte body, Connection: close"
read -r rps p99 _ errors < <(run_wrk "$server_port" fixed)
printf '%-28s %9s req/s   p99 %7.2f ms   %s\n' "bench_local_server" "$rps" "$p99" "$errors"
read -r rps p99 _ errors < <(run_wrk "$nginx_port" fixed)
printf '%-28s %9s req/s   p99 %7.2f ms   %s\n' "nginx (1 worker)" "$rps" "$p99" "$errors"

for ids in sessions tools; do
  before=$(main_cpu)
  read -r rps p99 requests errors < <(run_wrk "$app_port" "$ids")
  idle=$(idle_after)
  used=$(( $(main_cpu) - before ))
  read -r nginx_rps nginx_p99 _ _ < <(run_wrk "$nginx_port" "$ids")
  label="application, $ids"
  [ "$ids" = sessions ] && label="application, 1,000 sessions"
  [ "$ids" = tools ] && label="application, random tool ids"
  awk -v label="$label" -v rps="$rps" -v p99="$p99" -v nrps="$nginx_rps" -v np99="$nginx_p99" \
      -v used="$used" -v requests="$requests" -v idle="$idle" -v errors="$errors" 'BEGIN {
    printf "%-28s %9s req/s (%.2fx nginx %s)   p99 %.2f ms (%.2fx nginx %.2f)   main thread %.1f us/hook, idle %s s after the load   %s\n",
      label, rps, rps / nrps, nrps, p99, p99 / np99, np99, used / requests / 1000, idle, errors }'
done
rss=$(awk '/^VmRSS/ {print $2 / 1024 " MB"}' "/proc/$app_pid/status")
echo "application's resident memory after the runs: $rss"
