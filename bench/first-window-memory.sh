#!/usr/bin/env bash
# Resident memory of a process that has shown its first window, on a private Xvfb display; VmRSS is
# read a second after the window shows.
#   type "application": the application itself, first launch (its Welcome window), which loads the
#   view module only then;
#   any other type: ViewHost shows that view of the module (as the application makes its windows:
#   the QML engine, Fusion controls, the localized root).
#
# Usage: bench/first-window-memory.sh [build folder, default build/rel] [type, default LanguagePicker]
set -euo pipefail
build=${1:-build/rel}
type=${2:-LanguagePicker}
if [ "$type" = application ]; then
    host="$build/Stayvant/Stayvant"
    [ -x "$host" ] || { echo "no $host: cmake --build $build --target Stayvant" >&2; exit 1; }
else
    host="$build/tests/support/ViewHost"
    [ -x "$host" ] || { echo "no $host: cmake --build $build --target ViewHost" >&2; exit 1; }
fi

work=$(mktemp -d)
viewer=
trap 'kill $xvfb $viewer 2>/dev/null || true; rm -rf "$work"' EXIT
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"

if [ "$type" = application ]; then
    # A copy under a name of its own beside its module, so a running Stayvant changes nothing; a
    # home of its own, so the first launch shows the Welcome window.
    mkdir -p "$work/bin" "$work/home" "$work/run"
    chmod 700 "$work/run"
    cp "$host" "$work/bin/StayvantFirstWindow"
    [ -f "$(dirname "$host")/stayvant-views.so" ] && cp "$(dirname "$host")/stayvant-views.so" "$work/bin/"
    env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$work/bin/StayvantFirstWindow" >/dev/null 2>&1 &
    viewer=$!
    DISPLAY="$display" timeout 30 xdotool search --sync --onlyvisible --pid "$viewer" >/dev/null ||
        { echo "the application showed no window" >&2; exit 1; }
else
    mkfifo "$work/out"
    HOME="$work" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$host" "$type" command="echo hello" > "$work/out" 2>/dev/null &
    viewer=$!
    read -r -t 20 line < "$work/out"
    [ "$line" = "shown $type" ] || { echo "ViewHost did not show $type" >&2; exit 1; }
fi
sleep 1
echo "$type shown: $(grep VmRSS /proc/$viewer/status)"
