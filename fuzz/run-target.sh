#!/usr/bin/env bash
# run-target.sh BINARY CORPUS SECONDS: replays the committed corpus, then fuzzes new inputs for that
# long. New inputs go to a scratch folder, never into the corpus; a crash leaves its input in the
# current folder and fails the run.
set -euo pipefail
binary=$1 corpus=$2 seconds=$3

if [ ! -x "$binary" ]; then
    echo "fuzz target $binary is not built: scripts/fuzz.sh or scripts/test.sh builds build/fuzz" >&2
    exit 1
fi
if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
    echo "no corpus at $corpus" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
options=(-max_len=65536 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$PWD/$(basename "$binary")-")
# The replay: every file of the corpus once; then new inputs, with the corpus as seeds.
"$binary" "${options[@]}" -runs=0 "$corpus"
"$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$scratch" "$corpus"
