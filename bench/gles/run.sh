#!/bin/sh
# GL call speed: GetError, Uniform4f and VertexAttribPointer through gles.core
# against the same calls through LuaJIT's ffi, in one run (JIT on, then
# interpreter only).
# Goal: the binding no slower than the ffi call.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
morvex=${MORVEX:-$top/build/morvex}

MORVEX_DISPLAY=headless LUA_PATH="$here/?.lua;;" "$morvex" "$here/calls.lua" "$@"
