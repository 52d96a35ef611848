#!/usr/bin/env bash
# Installs what is missing and needed for one purpose; safe to run again.
#   scripts/setup.sh run    compiler, libraries, a browser, and the npm packages the host embeds
#   scripts/setup.sh test   that, and the test tools and npm dev packages
#   scripts/setup.sh bench  that, and the bench tools and references
set -euo pipefail
cd "$(dirname "$0")/.."
purpose=${1:-run}

# fonts-liberation: the QR-bill prints in Arial; its metric twin Liberation Sans stands in on Linux.
run=(build-essential cmake pkg-config libssl-dev libcpp-httplib-dev nlohmann-json3-dev chromium fonts-liberation)
command -v node >/dev/null 2>&1 || run+=(nodejs npm)
test=(libgtest-dev libgmock-dev python3 python3-aiosmtpd python3-stdnum openssl zbar-tools zxing-cpp-tools poppler-utils hledger clang libxml2-utils util-linux)
bench=(libbenchmark-dev ledger wrk nginx time)
case $purpose in
  run) debs=("${run[@]}") ;;
  test) debs=("${run[@]}" "${test[@]}") ;;
  bench) debs=("${run[@]}" "${test[@]}" "${bench[@]}") ;;
  *) echo "usage: scripts/setup.sh run|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm: running needs only the packages the host embeds (PDF.js, the fonts); tests and benches
# also the dev packages. A stamp per set says which set was installed from the current lock file.
fresh() { [ -f "node_modules/.setup-$1" ] && [ "node_modules/.setup-$1" -nt package-lock.json ]; }
if [ "$purpose" = run ]; then
  if ! fresh all && ! fresh run; then
    npm ci --omit=dev --no-audit --no-fund
    touch node_modules/.setup-run
  fi
elif ! fresh all; then
  npm ci --no-audit --no-fund
  touch node_modules/.setup-all
fi
