#!/bin/sh
# Runs the door for a caller who logs in over ssh. OpenSSH's sshd starts this
# script for the caller's account (ForceCommand in a Match block; see the
# README, "Callers over ssh"). It writes a DOOR32.SYS for the account into a
# directory of its own: the caller's name is the account's full name (the
# first field of its GECOS entry, as chfn sets it), or the account's name
# when that is empty; the time limit and the security level are the
# arguments. Then it runs the door on the standard streams, which sshd has
# made the caller's terminal, and removes the drop file when the door ends.
#
#   ssh-door.sh [MINUTES [SECURITY]]     (defaults: 60 minutes, security 10)
#
# The door is the `echoreq` beside this script as it was started: start the
# script by a link in the door directory, beside the door's own link, and
# that directory is the door's home.
#
# The account's name and full name come from outside (chfn, a directory
# service): they go into the drop file as plain text, without control
# characters (no line break can add a line), converted to code page 437 as
# far as they can be, and they never reach a shell. Whatever the caller asked
# sshd to run (SSH_ORIGINAL_COMMAND) is ignored.
set -eu

usage() {
  echo "usage: ssh-door.sh [MINUTES [SECURITY]]" >&2
  exit 2
}
[ $# -le 2 ] || usage
minutes=${1:-60}
security=${2:-10}
for number in "$minutes" "$security"; do
  case $number in
    '' | *[!0-9]*) usage ;;
  esac
done

door=$(dirname -- "$0")/echoreq

# `$1` as one line of code page 437 text of at most 35 characters: UTF-8
# converted, anything else kept as ASCII letters, controls taken out.
plain() {
  text=$(printf '%s' "$1" | iconv -f UTF-8 -t CP437//TRANSLIT 2>/dev/null) ||
    text=$(printf '%s' "$1" | LC_ALL=C tr -cd ' -~')
  printf '%s' "$text" | LC_ALL=C tr -d '\000-\037\177' | head -c 35
}

account=$(id -un)
gecos=$(getent passwd "$account" | head -n 1 | cut -d: -f5)
name=$(plain "${gecos%%,*}")
# Blanks alone are no name.
case $name in
  *[!\ ]*) ;;
  *) name=$(plain "$account") ;;
esac

dir=$(mktemp -d "${TMPDIR:-/tmp}/echoreq-ssh.XXXXXX")
trap 'rm -rf -- "$dir"' EXIT
# A hang-up or a request to end reaches the door too; the drop file is
# removed once it has ended.
trap 'exit 129' HUP
trap 'exit 143' TERM
trap 'exit 130' INT

# DOOR32.SYS: comm type 0 and no handle (the standard streams), speed, BBS,
# user record, real name, alias, security level, minutes left, emulation
# (1, ANSI), node.
printf '%s\r\n' 0 -1 38400 OpenSSH 1 "$name" "$name" "$security" "$minutes" 1 1 \
  >"$dir/DOOR32.SYS"
"$door" --line=stdio "$dir/DOOR32.SYS"
