#!/bin/sh
# Packing cost: into a preallocated raw buffer (goal: no allocation at all)
# against into a new string, and the matching load, in one run.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}
"$morvex" "$here/pack_bench.lua"
