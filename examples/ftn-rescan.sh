#!/bin/sh
# Runs the tosser's scan when a door has left the rescan semaphore
# FDRESCAN.NOW in the mailer directory $FD. Meant for cron (every minute) or
# the BBS host's logoff event.
#
#   FD            the mailer directory the doors are given (required)
#   CMCONFIGFILE  crashmail's configuration, default
#                 /etc/crashmail/crashmail.prefs (crashmail reads this
#                 variable itself)
#   TOSSER_SCAN   the scan command, default "crashmail SCAN"; for hpt, for
#                 example "hpt scan pack" with FIDOCONFIG naming its
#                 configuration
#
# The semaphore is removed only after the scan succeeded, and only if no door
# wrote it again during the scan: a failed scan is tried again on the next
# run, and a request written during the scan is scanned on the next run too.
set -eu
dir=${FD:?set FD to the mailer directory the doors are given}
CMCONFIGFILE=${CMCONFIGFILE:-/etc/crashmail/crashmail.prefs}
export CMCONFIGFILE
flag=$(find "$dir" -maxdepth 1 -type f -iname FDRESCAN.NOW | head -n 1)
[ -n "$flag" ] || exit 0
# A door rewrites the semaphore in place (same file, new time of change).
before=$(stat -c '%i %y' "$flag")
sh -c "${TOSSER_SCAN:-crashmail SCAN}"
held="$flag.$$"
mv "$flag" "$held" 2>/dev/null || exit 0
if [ "$(stat -c '%i %y' "$held")" = "$before" ]; then
  rm -f "$held"
else
  # Written again during the scan: leave it for the next run, unless a door
  # has made a new one since.
  mv -n "$held" "$flag"
  rm -f "$held"
fi
