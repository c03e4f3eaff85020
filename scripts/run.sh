#!/bin/sh
# Builds the system and runs the demo game, Gem Break, the way a user
# would run it:
#   - on the X display of $DISPLAY when there is one to open: a window of
#     its own, played until the escape menu's Quit (or Ctrl-C);
#   - else on a virtual X display (Xvfb) started for the run;
#   - else headless.
# With no display of the user's nobody can play, so the run lasts
# GEMBREAK_SECONDS (16 by default: the title, then the demo playing
# itself) and writes its last frame to build/gembreak.png (GEMBREAK_SHOT).
# The other GEMBREAK_ settings are described in the README.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 4)"
morvex=$root/build/morvex
cd build/examples/gembreak

# Whether the X display named by $DISPLAY opens.
x_display_opens() {
  [ -n "$DISPLAY" ] && "$morvex" -e '
    local ffi = require "ffi"
    ffi.cdef "void *XOpenDisplay(const char *); int XCloseDisplay(void *);"
    local ok, x11 = pcall(ffi.load, "X11")
    local d = ok and x11.XOpenDisplay(nil)
    if not d or d == nil then os.exit(1) end
    x11.XCloseDisplay(d)' 2>/dev/null
}

if x_display_opens; then
  echo "gembreak: playing on display $DISPLAY"
  exec "$morvex" -l start
fi

GEMBREAK_SECONDS=${GEMBREAK_SECONDS:-16}
GEMBREAK_SHOT=${GEMBREAK_SHOT:-$root/build/gembreak.png}
export GEMBREAK_SECONDS GEMBREAK_SHOT

xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -f "$root/build/.xvfb-display"
}
trap cleanup EXIT INT TERM

if command -v Xvfb >/dev/null 2>&1; then
  # Xvfb picks a free display number and writes it to descriptor 3.
  : >"$root/build/.xvfb-display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp \
    3>"$root/build/.xvfb-display" >/dev/null 2>&1 &
  xvfb=$!
  n=
  tries=0
  while [ -z "$n" ] && [ $tries -lt 100 ] && kill -0 "$xvfb" 2>/dev/null; do
    sleep 0.1
    n=$(cat "$root/build/.xvfb-display")
    tries=$((tries + 1))
  done
  if [ -n "$n" ]; then
    DISPLAY=:$n
    export DISPLAY
    echo "gembreak: no X display to open; playing on a virtual one ($DISPLAY) for ${GEMBREAK_SECONDS} s"
  else
    echo "gembreak: Xvfb did not start; playing headless for ${GEMBREAK_SECONDS} s"
    unset DISPLAY
  fi
else
  echo "gembreak: no X display and no Xvfb; playing headless for ${GEMBREAK_SECONDS} s"
  unset DISPLAY
fi

status=0
"$morvex" -l start || status=$?
exit $status
