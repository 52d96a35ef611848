#!/usr/bin/env bash
# Runs every test: the type check of the browser scripts, host unit tests (GoogleTest), fuzz
# targets (short run), host HTTP tests, browser-script tests, end-to-end tests. With "host" as
# second argument only the host's unit and HTTP tests (make test-asan runs them so against the
# sanitizer build).
# usage: scripts/test.sh [build folder] [host]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
only=${2:-}
export QUENDRA_BIN="$PWD/$build/quendra"
# A sanitizer build stops at its first finding and says where (ignored by other builds).
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
status=0

if [ -z "$only" ]; then
  echo "== type check of the browser scripts"
  npx --no-install tsc -p tsconfig.json || status=1
fi

echo "== host unit tests"
ctest --test-dir "$build" --output-on-failure --no-tests=error || status=1

if [ -z "$only" ]; then
  # A short differential run of every fuzz target; scripts/fuzz.sh 600 runs each for ten minutes.
  echo "== fuzz targets, short run"
  scripts/fuzz.sh 15 "$build" || status=1
fi

shopt -s nullglob
direct() { "$@"; }
# Host processes want port 47811, which other programs on this machine may hold: where allowed,
# the host HTTP tests get a network namespace with a loopback interface of their own.
if unshare -n ip link set lo up 2>/dev/null; then
  isolated() { unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"; }
else
  isolated() { "$@"; }
fi
run_node() {
  local title=$1 runner=$2; shift 2
  local files=("$@")
  ((${#files[@]})) || return 0
  echo "== $title"
  $runner node --test --test-concurrency=1 "${files[@]}" || status=1
}
run_node "host HTTP tests" isolated tests/host/*/*.test.mjs
if [ -z "$only" ]; then
  run_node "browser script tests" direct tests/web/*.test.js tests/web/*.test.mjs
  run_node "end-to-end tests" direct tests/e2e/*.test.mjs
fi

exit $status
