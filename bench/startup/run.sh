#!/bin/sh
# Start-up cost, both ratios in one run:
#  - `morvex -e ""` against the bare engine `luajit -e ""` in one hyperfine
#    run (goal: within 1.2 times the bare engine's); the bare engine is the
#    interpreter built beside morvex from the same source, or `luajit` on
#    the path for a build that has none (LUAJIT names another);
#  - requiring every built-in script module against the engine compiling
#    all their sources (goal: at most 0.7 times), see require_all.lua.
# The search paths hold nothing, so every module comes from the built-in
# table and no installed copy on disk is found instead.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}
luajit=${LUAJIT:-$(dirname "$morvex")/luajit/src/luajit}
[ -x "$luajit" ] || luajit=luajit
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT

LUA_PATH="$empty/?.lua" LUA_CPATH="$empty/?.so" \
  hyperfine -N --warmup 20 --runs 300 "$morvex -e ''" "$luajit -e ''"

LUA_PATH="$empty/?.lua" LUA_CPATH="$empty/?.so" \
  "$morvex" "$here/require_all.lua" "$top/lua" "${RUNS:-30}"
