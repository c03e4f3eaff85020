#!/bin/sh
# Builds the system twice, plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole suite on each build.
set -e
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)

for variant in plain asan; do
  dir=build
  flags=""
  if [ "$variant" = asan ]; then
    dir=build-asan
    flags="-DMORVEX_SANITIZE=ON"
  fi
  echo "== $variant build ($dir)"
  cmake -S . -B "$dir" -G Ninja $flags >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
done
