#!/bin/sh
# Start-up cost: `morvex -e ""` against the bare engine `luajit -e ""` in one
# run, then the time to require every built-in script module once.
# Goal: start-up within 1.2 times the bare engine's.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}

hyperfine -N --warmup 20 --runs 300 "$morvex -e ''" "luajit -e ''"

LUA_PATH="$here/?.lua" LUA_CPATH="$here/?.so" "$morvex" "$here/require_all.lua" "$top/lua"
