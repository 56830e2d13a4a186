#!/usr/bin/env bash
# scripts/fuzz.sh TARGET [SECONDS]: builds the fuzz targets into build/fuzz (clang, libFuzzer, both
# sanitizers) and runs one of them on its corpus for SECONDS (default 600). Targets: fuzz/*.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ ! -f "fuzz/$1.cpp" ]; then
    echo "usage: scripts/fuzz.sh TARGET [SECONDS]; targets: $(cd fuzz && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' ')" >&2
    exit 2
fi
bash scripts/build-fuzz.sh
exec fuzz/run-target.sh "build/fuzz/fuzz/$1" "fuzz/corpus/$1" "${2:-600}"
