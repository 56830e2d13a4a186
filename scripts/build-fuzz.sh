#!/usr/bin/env bash
# Configures and builds the fuzz targets into build/fuzz with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DSTAYVANT_FUZZ=ON -DSTAYVANT_BUILD_TESTS=OFF -DSTAYVANT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets
