#!/bin/sh
# The image library's benchmark, in one run: the palette quantizer (learning
# and mapping apart) against pngquant on the same pictures, with the mean
# squared error of both; the mip chain from 2048x2048; a premultiplied blit.
# Every result's hash is checked.  Then the same quantization as whole
# processes, PNG reading included, against pngquant on one file.
# Arguments go to grd_bench (for instance --runs 9, --verify).
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${MORVEX_BUILD:-$top/build}
cmake --build "$build" --target grd_bench >/dev/null
bench="$build/bench/grd/grd_bench"
"$bench" "$@"

if command -v hyperfine >/dev/null && command -v pngquant >/dev/null; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  "$bench" --write-photo 1024 "$tmp/photo.png"
  # Ours on one core; pngquant as it comes (on every core) and on one core.
  hyperfine -N --warmup 1 --runs 5 \
    "taskset -c 0 $bench --quantize $tmp/photo.png" \
    "pngquant --force --output $tmp/out.png 256 $tmp/photo.png" \
    "taskset -c 0 pngquant --force --output $tmp/out.png 256 $tmp/photo.png"
fi
