#!/bin/sh
# Builds the system and runs the example application.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 4)"
cd examples/hello
exec ../../build/morvex -l start
