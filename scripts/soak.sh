#!/usr/bin/env bash
# Ten minutes of steady load and faults on the package's Release program (tests/Soak), its memory
# measured from the end of the first minute. Needs root (a private mount namespace).
#   scripts/soak.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}

bash scripts/package.sh --test >/dev/null
build=build/test
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DSTAYVANT_SANITIZE=ON -DSTAYVANT_WERROR=ON -DSTAYVANT_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target SoakTests Stayvant

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
env QT_QPA_PLATFORM=offscreen STAYVANT_SOURCE_DIR="$PWD" STAYVANT_BINARY_DIR="$PWD/$build" \
    STAYVANT_SOAK_PROGRAM="$PWD/build/release/Stayvant/Stayvant" \
    STAYVANT_SOAK_SECONDS="$seconds" STAYVANT_SOAK_RSS_FROM=60 \
    unshare --mount --propagation private "$build/tests/Soak/SoakTests"
