#!/bin/sh
# Encode and decode of 1 MB and 4 MB documents: morvex.json against Debian's
# lua-dkjson (pure Lua) and lua-cjson (C), in one run of the executable.
# Goals: decode within 1.5 times cjson's time, encode within 1.2 times.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}

LUA_PATH="/usr/share/lua/5.1/?.lua" LUA_CPATH="/usr/lib/x86_64-linux-gnu/lua/5.1/?.so" \
  "$morvex" "$here/json_bench.lua" "$@"
