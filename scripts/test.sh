#!/usr/bin/env bash
# Runs every test: host unit tests (GoogleTest), host HTTP tests, browser-script tests, end-to-end tests.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export QUENDRA_BIN="$PWD/$build/quendra"
status=0

echo "== host unit tests"
ctest --test-dir "$build" --output-on-failure || status=1

shopt -s nullglob
run_node() {
  local title=$1; shift
  local files=("$@")
  ((${#files[@]})) || return 0
  echo "== $title"
  node --test --test-concurrency=1 "${files[@]}" || status=1
}
run_node "host HTTP tests" tests/host/*.test.mjs
run_node "browser script tests" tests/web/*.test.js tests/web/*.test.mjs
run_node "end-to-end tests" tests/e2e/*.test.mjs

exit $status
