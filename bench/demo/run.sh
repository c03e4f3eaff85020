#!/bin/sh
# The demo game's cost per frame, for one or more builds side by side in
# one run:
#   bench/demo/run.sh [build folder ...]     (default: build)
# Each build folder is one made by CMake: its morvex and its
# examples/gembreak (the game's scripts and data) are the ones run.
#
# Every run is headless (a Mesa pbuffer on llvmpipe, LP_NUM_THREADS
# rasterizer threads, 4 by default, as many as the Pi has cores), silent
# (OpenAL Soft's null back end), unpaced (one game tick per frame drawn),
# with a fixed seed and window size, so that every build plays the same
# game; each frame is drawn whole before the next (see demo_meter.lua).
# Per build it prints:
#   frames     frames drawn in SECONDS_RUN (10) seconds, the best of ROUNDS (3)
#              runs, the builds taking turns
#   wall_ms    wall time per frame of that run
#   main_ms    CPU time per frame of the main thread (script, binding,
#              driver and vertex work; the rasterizer threads are apart)
#   proc_ms    CPU time per frame of the whole process
#   load_ms    CPU time of the process before the first frame
#   long_ms    the longest time between two frames of that run
#   gl_title, gl_game
#              GL calls per frame (every gl* call between two
#              eglSwapBuffers but the meter's own glFinish, counted with
#              apitrace) over the title's
#              frames 10 to 590 and the game's frames 610 to TRACE_FRAMES
#              (1500) of a run of that many frames
# and then the GL calls of the game's frames by name, and how many pixels
# of each build's last frame (of a run of 300 frames, on the title, and of
# the traced run, in the game) differ from the first build's.  The PNGs
# are kept in OUT (a temporary folder, removed, unless given).
#
# Needs apitrace (apt-get install apitrace) and ImageMagick's compare.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
[ $# -gt 0 ] || set -- "$top/build"

seconds=${SECONDS_RUN:-10}
rounds=${ROUNDS:-3}
size=${SIZE:-960x720}
seed=${SEED:-7}
trace_frames=${TRACE_FRAMES:-1500}
title_frames=300

command -v apitrace >/dev/null || { echo "apitrace is not installed (apt-get install apitrace)" >&2; exit 1; }
command -v compare >/dev/null || { echo "ImageMagick's compare is not installed" >&2; exit 1; }
# The build folders as absolute paths, since each run starts in the game's
# folder.
n=$#
for b in "$@"; do
  [ -x "$b/morvex" ] && [ -d "$b/examples/gembreak/data" ] \
    || { echo "$b: no morvex and examples/gembreak in it (build it first)" >&2; exit 1; }
  set -- "$@" "$(cd "$b" && pwd)"
done
shift "$n"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${OUT:-$work/shots}
mkdir -p "$out" "$work/input/proc/bus/input"
: >"$work/input/proc/bus/input/devices"

# Runs the game of build $1 with the settings that follow as NAME=value
# words, printing the meter's line.
play() {
  build=$1
  shift
  (cd "$build/examples/gembreak" && env -u DISPLAY -u GEMBREAK_SECONDS -u GEMBREAK_SHOT \
    LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS="${LP_NUM_THREADS:-4}" \
    ALSOFT_DRIVERS=null ALSOFT_CONF=/dev/null MORVEX_INPUT_ROOT="$work/input" \
    GEMBREAK_SIZE="$size" GEMBREAK_SEED="$seed" GEMBREAK_UNPACED=1 \
    GEMBREAK_MODS=demo_meter LUA_PATH="$here/?.lua;;" LUA_CPATH="$work/none/?.so" \
    "$@" "$build/morvex" -l start) | grep '^meter: ' || { echo "$build: the game failed" >&2; exit 1; }
}

label() { printf 'b%d' "$1"; }

# Timed runs: the builds take turns, each round.
for r in $(seq "$rounds"); do
  i=0
  for b in "$@"; do
    i=$((i + 1))
    play "$b" GEMBREAK_SECONDS="$seconds" >>"$work/$(label $i).meter"
  done
done

# Traced runs of a fixed number of frames; their last frames, and those
# of short runs on the title, are written as PNGs.
i=0
for b in "$@"; do
  i=$((i + 1))
  l=$(label $i)
  play "$b" DEMO_METER_FRAMES="$title_frames" GEMBREAK_SHOT="$out/$l-title.png" >/dev/null
  play "$b" DEMO_METER_FRAMES="$trace_frames" GEMBREAK_SHOT="$out/$l-game.png" \
    apitrace trace --api egl -o "$work/$l.trace" >/dev/null 2>"$work/$l.trace.log"
  apitrace dump -v --call-nos=no --arg-names=no "$work/$l.trace" 2>/dev/null \
    | awk -v first=10 -v cut=600 -v last="$trace_frames" -v names="$work/$l.names" '
        /^eglSwapBuffers/ { frame++; next }
        /^glFinish/ { next }
        /^gl/ {
          name = substr($0, 1, index($0, "(") - 1)
          if (frame >= first && frame < cut - 10) title++
          if (frame >= cut + 10 && frame < last) { game++; by[name]++ }
        }
        END {
          nt = cut - 10 - first; ng = last - cut - 10
          printf "%.1f %.1f\n", title / nt, game / ng
          for (n in by) printf "%8.1f %s\n", by[n] / ng, n > names
        }' >"$work/$l.gl"
done

printf '%-6s %7s %8s %8s %8s %8s %8s %9s %8s  %s\n' build frames wall_ms main_ms proc_ms load_ms long_ms \
  gl_title gl_game folder
i=0
for b in "$@"; do
  i=$((i + 1))
  l=$(label $i)
  # The round that drew the most frames.
  sort -k3,3nr "$work/$l.meter" | head -n 1 \
    | awk -v l="$l" -v gl="$(cat "$work/$l.gl")" -v b="$b" '
        { split(gl, g, " ");
          printf "%-6s %7d %8.3f %8.3f %8.3f %8.1f %8.1f %9.1f %8.1f  %s\n",
            l, $3, $5 * 1000 / $3, $7, $9, $11, $13, g[1], g[2], b }'
done

i=0
for b in "$@"; do
  i=$((i + 1))
  l=$(label $i)
  echo
  echo "$l: GL calls per game frame by name"
  sort -k1,1nr "$work/$l.names" | head -n 12
done

echo
i=0
for b in "$@"; do
  i=$((i + 1))
  l=$(label $i)
  for shot in title game; do
    n=$(compare -metric AE "$out/b1-$shot.png" "$out/$l-$shot.png" /dev/null 2>&1 || true)
    echo "$l $shot frame: $n pixels differ from b1's"
  done
done
[ -n "$OUT" ] && echo "frames written to $OUT"
exit 0
