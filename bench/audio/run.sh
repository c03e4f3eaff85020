#!/bin/sh
# Ogg Vorbis decoding: a 3-minute stereo file through morvex.ogg (fed in
# 4096-byte slices, as the sounds manager feeds it) against oggdec writing
# to /dev/null, in one run.  Goal: within 1.2 times oggdec.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}
work=${BENCH_WORK:-$top/build/bench-audio}
mkdir -p "$work"
ogg=$work/music.ogg

if [ ! -s "$ogg" ]; then
  # Three minutes of music-like stereo: two drifting tones over quiet noise.
  sox -R -n -r 44100 -c 2 -b 16 -e signed -t raw "$work/music.raw" \
    synth 180 sine 220-880 sine 330-660 synth pinknoise amod 0.1 \
    remix 1v0.6,2v0.4 1v0.4,2v0.6 vol 0.7
  oggenc -Q -r -B 16 -C 2 -R 44100 -o "$ogg" "$work/music.raw"
  rm -f "$work/music.raw"
fi

LUA_PATH="$here/?.lua" "$morvex" "$here/decode.lua" "$ogg"
hyperfine -N --warmup 2 --runs 10 \
  "oggdec -Q -o /dev/null $ogg" \
  "$morvex $here/decode.lua $ogg"
