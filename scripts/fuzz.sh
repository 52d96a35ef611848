#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each for the given seconds, from
# its seed corpus in tests/fuzz/corpus/<target> and the tokens in tests/fuzz/<target>.dict. A finding
# stops the run and leaves the input as crash-* in the fuzz build folder.
# usage: scripts/fuzz.sh [seconds per target] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
secs=${1:-60}
out=${2:-build}/fuzz
cmake -S tests/fuzz -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "${JOBS:-2}" >/dev/null
for target in "$out"/fuzz_*; do
  name=$(basename "$target")
  corpus="$out/corpus/${name#fuzz_}"
  mkdir -p "$corpus"
  dict="$root/tests/fuzz/${name#fuzz_}.dict"
  opts=()
  [ -f "$dict" ] && opts+=(-dict="$dict")
  echo "fuzz: $name for ${secs} s"
  (cd "$out" && "./$name" -max_total_time="$secs" -max_len=4096 -print_final_stats=1 "${opts[@]}" \
    "corpus/${name#fuzz_}" "$root/tests/fuzz/corpus/${name#fuzz_}" 2>&1 | tail -n 25)
done
