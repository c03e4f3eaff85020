#!/bin/sh
# Loading a 2048x2048 picture into an image from a PNG (8-bit RGBA) and a
# JPEG (quality 90, 4:2:0), against ImageMagick decoding the same files to
# raw RGBA, in one run: first the time per load inside one process, then
# whole processes side by side under hyperfine.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A photo-like picture: smooth colour with fine noise, alpha rising left to right.
convert -size 2048x2048 -seed 7 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian \
  \( -size 2048x2048 gradient: -rotate 90 \) -compose CopyOpacity -composite \
  -depth 8 -strip "PNG32:$work/photo.png"
convert "$work/photo.png" -alpha off -quality 90 -sampling-factor 2x2 -strip "$work/photo.jpg"
ls -l "$work/photo.png" "$work/photo.jpg"

"$morvex" "$here/load_bench.lua" "$work/photo.png" "$work/photo.jpg"

hyperfine -N --warmup 2 --runs 15 \
  -n "morvex: PNG into an image" \
  "$morvex -e \"assert(require('morvex.grd').create('$work/photo.png').width == 2048)\"" \
  -n "ImageMagick: PNG to raw RGBA" "convert $work/photo.png -depth 8 rgba:/dev/null" \
  -n "morvex: JPEG into an image" \
  "$morvex -e \"assert(require('morvex.grd').create('$work/photo.jpg', 'jpg').width == 2048)\"" \
  -n "ImageMagick: JPEG to raw RGBA" "convert $work/photo.jpg -depth 8 rgba:/dev/null"
