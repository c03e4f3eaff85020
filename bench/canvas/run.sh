#!/bin/sh
# Text drawing speed: glyphs per second through the canvas's font cursor
# against LÖVE 11.4 drawing the same strings with love.graphics.print, both
# in a 640 x 480 window of one Xvfb on Mesa's llvmpipe, in one run.
# Strings of 8, 64 and 1000 bytes, about 5400 glyphs a frame.
# Goal: 1.5 times LÖVE's glyphs per second.
#   bench/canvas/run.sh [seconds per measurement] [font.ttf size]
# With a font file both draw it (morvex atlas at 32 px, drawn at the size;
# LÖVE at the size); without, morvex draws its built-in 8x8 font at size 8
# and LÖVE its default font.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}
seconds=${1:-2}
font=${2:-}
size=${3:-12}
lengths="8 64 1000"

command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
command -v love >/dev/null || { echo "LÖVE is not installed (apt-get install love)" >&2; exit 1; }

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export LIBGL_ALWAYS_SOFTWARE=1

# No input devices for the window layer to open.
mkdir -p "$work/input/proc/bus/input"
: >"$work/input/proc/bus/input/devices"
export MORVEX_INPUT_ROOT="$work/input"

fontargs=""
[ -n "$font" ] && fontargs="$font $size"
# The two programs take turns, ROUNDS times (3 by default); each length's
# best figure of each program counts, so a busy machine disturbs the
# comparison less.
rounds=${ROUNDS:-3}
: >"$work/morvex.txt"
: >"$work/love.txt"
for _ in $(seq "$rounds"); do
  LUA_PATH="$here/?.lua" LUA_CPATH="$work/none/?.so" "$morvex" "$here/text_bench.lua" \
    "$seconds" $lengths $fontargs | grep '^morvex ' >>"$work/morvex.txt"
  BENCH_DIR="$here" love "$here/love" "$seconds" $lengths $fontargs 2>/dev/null \
    | grep '^love ' >>"$work/love.txt"
done

best() { awk -v n="$1" '$2 == n && $3 > b { b = $3 } END { print b + 0 }' "$2"; }
printf '%-8s %16s %16s %8s\n' length "morvex glyphs/s" "love glyphs/s" ratio
for n in $lengths; do
  m=$(best "$n" "$work/morvex.txt")
  l=$(best "$n" "$work/love.txt")
  awk -v n="$n" -v m="$m" -v l="$l" 'BEGIN { printf "%-8s %16d %16d %8.2f\n", n, m, l, m / l }'
done
