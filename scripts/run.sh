#!/usr/bin/env bash
# Installs what is missing, builds Stayvant and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/app
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTAYVANT_BUILD_TESTS=OFF -DSTAYVANT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

if [ -x "$build/Stayvant/Stayvant" ]; then
    exec "$build/Stayvant/Stayvant" "$@"
fi
echo "The application was not built." >&2
exit 1
