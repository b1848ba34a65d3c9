#!/bin/sh
# Installs what the tests need on Debian 12 (bookworm) or later: the Debian
# packages through apt-get (with sudo when not run as root), and the npm
# package hjson, the HJSON parser that reads the README's ENiGMA entry, into
# the user's cache (outside the repository). Where the sources of the WWIV
# BBS lie beside the checkout (../shared/hosts, as in CI; or the directory
# ECHOREQ_HOSTS names), it also builds WWIV into the same cache, for the test
# that runs the door under it: a few minutes, once per machine. Where the
# husky sources lie beside it (../shared/ftn/husky, or ECHOREQ_HUSKY), it
# builds hpt with its AreaFix there too, the second uplink robot of the
# round trips of a request and its answer: some seconds, once. Does nothing
# when all of it is there. With --all, also what CI builds besides the tests:
# the benchmarks and the fuzz targets.
#
#   tests/setup-debian.sh [--all]
set -eu

packages="cmake make g++ libgtest-dev libgmock-dev libvterm-dev python3 python3-pyte crashmail
  socat tmux telnet luit man-db openssh-server openssh-client iproute2"
case "${1:-}" in
  --all) packages="$packages libbenchmark-dev clang libclang-rt-14-dev" ;;
  "") ;;
  *)
    echo "usage: tests/setup-debian.sh [--all]" >&2
    exit 2
    ;;
esac

# hpt's build script and the Debian packages it builds with.
husky=${ECHOREQ_HUSKY:-$(cd "$(dirname "$0")/.." && pwd)/../shared/ftn/husky}
if [ -f "$husky/build-hpt.sh" ]; then
  packages="$packages git zlib1g-dev"
else
  husky=""
fi

# WWIV's build script and the Debian packages it builds with.
hosts=${ECHOREQ_HOSTS:-$(cd "$(dirname "$0")/.." && pwd)/../shared/hosts}
if [ -f "$hosts/build-wwiv.sh" ]; then
  packages="$packages xz-utils libfmt-dev libcereal-dev libcpp-httplib-dev nlohmann-json3-dev
    rapidjson-dev"
else
  hosts=""
fi

missing=""
for package in $packages; do
  dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q ' installed$' ||
    missing="$missing $package"
done
# node may come from elsewhere than Debian (with its own npm): any will do.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing="$missing nodejs npm"
fi

if [ -n "$missing" ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup-debian: run me as root, or install sudo, to install$missing" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "setup-debian: installing$missing"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    $missing >/dev/null
  # The tests start an sshd of their own; the system's own, which installing
  # openssh-server enables and starts, would listen on port 22 of a machine
  # that had none. Put it back as it was: installed, not running.
  case " $missing " in
    *" openssh-server "*)
      if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
        $sudo systemctl disable --now ssh.service ssh.socket >/dev/null 2>&1 || true
      elif [ -x /etc/init.d/ssh ]; then
        $sudo /etc/init.d/ssh stop >/dev/null 2>&1 || true
        command -v update-rc.d >/dev/null && $sudo update-rc.d ssh disable >/dev/null 2>&1 || true
      fi
      echo "setup-debian: openssh-server is installed for the tests; its own sshd is left stopped and disabled"
      ;;
  esac
fi

cache="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}"
# tests/scripts/needs.py looks for npm packages in the same place.
modules="$cache/echoreq-tests"
if ! NODE_PATH="$modules/node_modules" node -e 'require("hjson")' 2>/dev/null; then
  echo "setup-debian: installing the npm package hjson into $modules"
  npm install --silent --no-audit --no-fund --no-save --prefix "$modules" hjson@3
fi

# tests/scripts/test_wwiv.py looks for WWIV in the same place.
if [ -n "$hosts" ]; then
  wwiv="$cache/wwiv-host"
  if [ ! -x "$wwiv/build/bbs/bbs" ] || [ ! -x "$wwiv/build/wwivconfig/wwivconfig" ]; then
    echo "setup-debian: building the WWIV BBS from $hosts into $wwiv (a few minutes, once)"
  fi
  sh "$hosts/build-wwiv.sh" "$wwiv" >/dev/null
fi

# hpt: tests/scripts/test_answers_hpt.py looks for it in the same place; the
# build script reuses what it built before.
if [ -n "$husky" ] && ! sh "$husky/build-hpt.sh" >/dev/null; then
  echo "setup-debian: hpt could not be built from $husky; its round trips will be skipped" >&2
fi
