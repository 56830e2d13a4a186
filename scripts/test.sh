#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. A sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# From the npm registry: the official MCP client for the listener's end-to-end test, and the agents'
# own programs for the tests of what we write into their settings (their install scripts place the
# programs, so they stay on). Fetched while the builds run.
npm_log=$(mktemp)
(
    for folder in tests/Listener/mcp-client tests/Integrations/agents; do
        [ "$folder/node_modules/.package-lock.json" -nt "$folder/package-lock.json" ] ||
            npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error
    done
) >"$npm_log" 2>&1 &
npm_pid=$!

# The fuzz targets (clang, libFuzzer), whose short runs are tests of the test build (label fuzz).
bash scripts/build-fuzz.sh

# The Debian package (a Release build in build/release), checked by the tests of label package
# and soaked beside the test build (label soak); the desktop tests that run the application run
# once more against its program, the one users get (label release).
bash scripts/package.sh --test >/dev/null

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DSTAYVANT_SANITIZE=ON -DSTAYVANT_WERROR=ON -DSTAYVANT_BUILD_TESTS=ON -DSTAYVANT_BUILD_BENCH=ON \
    -DSTAYVANT_FUZZ_BUILD="$PWD/build/fuzz" -DSTAYVANT_RELEASE_PROGRAM="$PWD/build/release/Stayvant/Stayvant" >/dev/null
cmake --build "$build"
wait "$npm_pid" || { cat "$npm_log" >&2; echo "npm ci failed" >&2; exit 1; }
rm -f "$npm_log"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
