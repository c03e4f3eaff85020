#!/bin/sh
# Builds the system twice, plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole suite on each build; then
# runs the lanes tests on a ThreadSanitizer build of the executable; then
# builds the libFuzzer targets with clang and runs each one briefly.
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

echo "== thread sanitizer build (build-tsan): lanes tests"
cmake -S . -B build-tsan -G Ninja -DMORVEX_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target morvex
ctest --test-dir build-tsan -j "$jobs" -R '^lua\.lanes\.' --output-on-failure

echo "== fuzz targets (build-fuzz)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DMORVEX_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all
ctest --test-dir build-fuzz -j "$jobs" -L fuzz --output-on-failure
