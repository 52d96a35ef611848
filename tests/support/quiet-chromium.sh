#!/bin/sh
# Debian's Chromium for tests: the host's arguments pass through unchanged, with background
# networking switched off so a test talks to nothing but loopback.
exec /usr/bin/chromium --disable-quic --disable-background-networking --disable-component-update \
  --disable-sync "$@"
