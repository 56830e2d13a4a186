#!/usr/bin/env bash
# Resident memory of a process that has shown its first window: ViewHost shows one view of the
# module (as the application makes its windows: the QML engine, Fusion controls, the localized root)
# on a private Xvfb display, and VmRSS is read a second after the first frame.
#
# Usage: bench/first-window-memory.sh [build folder, default build/rel] [type, default LanguagePicker]
set -euo pipefail
build=${1:-build/rel}
type=${2:-LanguagePicker}
host="$build/tests/support/ViewHost"
[ -x "$host" ] || { echo "no $host: cmake --build $build --target ViewHost" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill $xvfb $viewer 2>/dev/null || true; rm -rf "$work"' EXIT
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"

mkfifo "$work/out"
HOME="$work" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$host" "$type" command="echo hello" > "$work/out" 2>/dev/null &
viewer=$!
read -r -t 20 line < "$work/out"
[ "$line" = "shown $type" ] || { echo "ViewHost did not show $type" >&2; exit 1; }
sleep 1
echo "$type shown: $(grep VmRSS /proc/$viewer/status)"
