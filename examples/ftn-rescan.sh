#!/bin/sh
# Runs the tosser's scan when a door has left the rescan semaphore
# FDRESCAN.NOW in the mailer directory $FD. Meant for cron (every minute) or
# the BBS host's logoff event. TOSSER_SCAN is the scan command to run
# (default: crashmail SCAN).
set -eu
dir=${FD:?set FD to the mailer directory the doors are given}
flag=$(find "$dir" -maxdepth 1 -type f -iname FDRESCAN.NOW | head -n 1)
[ -n "$flag" ] || exit 0
# Removed before the scan: a request written during the scan leaves a new
# semaphore for the next run instead of being missed.
rm -f "$flag"
exec sh -c "${TOSSER_SCAN:-crashmail SCAN}"
