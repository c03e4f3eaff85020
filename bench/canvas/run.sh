#!/bin/sh
# Text drawing speed: the canvas's font cursor against LÖVE 11.4 drawing
# the same strings with love.graphics.print, both in a 640 x 480 window of
# one Xvfb on Mesa's llvmpipe, in one run.  Strings of 8, 64 and 1000
# bytes, about 5400 glyphs a frame, and the empty frame (clear and swap).
# Each is measured twice: with the rasterizer filling the window ("fill")
# and with a 2 x 2 scissor box ("scissor"), where nearly all that is left
# is the CPU's own work, as on a machine whose GPU rasterizes.  Per frame:
# glyphs per second, and the process's and the main thread's CPU
# milliseconds.
# Goals: with the scissor box, 1.5 times LÖVE's glyphs per second; filling,
# at least LÖVE's.
#   bench/canvas/run.sh [seconds per measurement] [font.ttf size]
# Without a font both fonts are measured: morvex's built-in 8x8 font at
# size 8 against LÖVE's default font, then DejaVu Sans at 12 on both sides
# (morvex's atlas at 32 px, drawn at 12).
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}
seconds=${1:-2}
lengths="0 8 64 1000"
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
command -v love >/dev/null || { echo "LÖVE is not installed (apt-get install love)" >&2; exit 1; }

if [ -n "${2:-}" ]; then
  fonts="$2:${3:-12}"
else
  fonts="8x8"
  if [ -f "$dejavu" ]; then fonts="$fonts $dejavu:12"
  else echo "no $dejavu (fonts-dejavu-core): the built-in font only" >&2; fi
fi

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

# The two programs take turns, ROUNDS times (3 by default); of each
# measurement, each program's best figures count (the most glyphs per
# second, the fewest milliseconds), so a busy machine disturbs the
# comparison less.
rounds=${ROUNDS:-3}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for font in $fonts; do
  if [ "$font" = 8x8 ]; then
    fontargs=""
    echo "built-in 8x8 font at 8 (LÖVE: its default font)"
  else
    fontargs="${font%:*} ${font##*:}"
    echo "$(basename "${font%:*}") at ${font##*:}"
  fi
  : >"$work/morvex.txt"
  : >"$work/love.txt"
  for _ in $(seq "$rounds"); do
    LUA_PATH="$here/?.lua" LUA_CPATH="$work/none/?.so" "$morvex" "$here/text_bench.lua" \
      "$seconds" $lengths $fontargs | grep '^morvex ' >>"$work/morvex.txt"
    BENCH_DIR="$here" love "$here/love" "$seconds" $lengths $fontargs 2>/dev/null \
      | grep '^love ' >>"$work/love.txt"
  done
  # Lines: side mode length glyphs/s frames/s process-ms thread-ms.
  awk '
    FNR == 1 { side++ }
    { k = side SUBSEP $2 SUBSEP $3
      if (!(k in g) || $4 > g[k]) g[k] = $4
      if (!(k in f) || $5 > f[k]) f[k] = $5
      if (!(k in p) || $6 < p[k]) p[k] = $6
      if (!(k in t) || $7 < t[k]) t[k] = $7
      if (side == 1 && !(($2, $3) in seen)) { seen[$2, $3] = 1; order[++n] = $2 SUBSEP $3 } }
    END {
      printf "%-8s %-6s %11s %11s %6s %9s %9s %9s %9s\n", "mode", "length",
        "morvex g/s", "love g/s", "ratio", "m proc", "l proc", "m thread", "l thread"
      for (i = 1; i <= n; i++) {
        split(order[i], mk, SUBSEP)
        a = 1 SUBSEP order[i]; b = 2 SUBSEP order[i]
        if (mk[2] == 0) {
          printf "%-8s %-6s %7.0f f/s %7.0f f/s %6.2f", mk[1], "empty", f[a], f[b], f[b] ? f[a] / f[b] : 0
        } else {
          printf "%-8s %-6s %11d %11d %6.2f", mk[1], mk[2], g[a], g[b], g[b] ? g[a] / g[b] : 0
        }
        printf " %9.3f %9.3f %9.3f %9.3f\n", p[a], p[b], t[a], t[b]
      }
    }' "$work/morvex.txt" "$work/love.txt"
  echo "(ms: CPU milliseconds per frame, process and main thread)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
