#!/bin/sh
# Packing 4096 f32: into a preallocated raw buffer, into a new string, and
# loading them back, with morvex.pack, with the core alone and with a plain
# ffi loop as the peer, all in one run.  Goals, as ratios of morvex.pack's
# time to the peer's: saving within 3 times both ways, loading within 2.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}
"$morvex" "$here/pack_bench.lua" "$@"
