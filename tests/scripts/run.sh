#!/bin/sh
# Runs one script test with Debian's python3, or skips it (exit 77, which
# ctest reports as skipped) when there is none.
if [ ! -x /usr/bin/python3 ]; then
  echo "skipped: python3 is not installed (Debian package python3)"
  exit 77
fi
exec /usr/bin/python3 "$@"
