#!/bin/sh
# Installs what the tests need and the machine lacks (tests/setup-debian.sh),
# builds the door, its viewer and its tests in build/, and runs every test.
# The README's second line and CI both run it. JOBS sets how many builds and
# tests run at once (default: one for each processor).
#
#   tests/run-all.sh
set -eu
cd "$(dirname "$0")/.."
tests/setup-debian.sh
jobs=${JOBS:-$(nproc)}
cmake -S . -B build
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
