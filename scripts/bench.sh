#!/usr/bin/env bash
# Runs every benchmark and prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
export QUENDRA_BIN="$PWD/${1:-build}/quendra"
for b in bench/*.sh bench/*.mjs; do
  [ -e "$b" ] || continue
  echo "== $b"
  case $b in
    *.sh) bash "$b" ;;
    *.mjs) node "$b" ;;
  esac
done
