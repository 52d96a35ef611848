#!/usr/bin/env bash
# Runs every test: the type check of the browser scripts, host unit tests (GoogleTest), host HTTP
# tests, browser-script tests, end-to-end tests.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export QUENDRA_BIN="$PWD/$build/quendra"
status=0

echo "== type check of the browser scripts"
npx --no-install tsc -p tsconfig.json || status=1

echo "== host unit tests"
ctest --test-dir "$build" --output-on-failure --no-tests=error || status=1

# A short differential run of every fuzz target; scripts/fuzz.sh 600 runs each for ten minutes.
echo "== fuzz targets, short run"
scripts/fuzz.sh 15 "$build" || status=1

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
run_node "browser script tests" direct tests/web/*.test.js tests/web/*.test.mjs
run_node "end-to-end tests" direct tests/e2e/*.test.mjs

exit $status
