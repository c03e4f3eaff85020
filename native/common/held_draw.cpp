/*
 * Keeps one pending draw callback per thread: holding a different callback runs the earlier one
 * first, so draws keep their order, while holding the same one again lets its work accumulate.
 */
#include "held_draw.h"

namespace morvex {

namespace {
// Null means nothing is held. The callback takes no arguments, so whatever it draws must be kept
// by its owner until the flush.
thread_local HeldDraw held = nullptr;
}

void hold_draw(HeldDraw draw) {
  // Callbacks are compared by address. With A held, hold_draw(A) runs nothing, while hold_draw(B)
  // runs A and then holds B.
  if (held != draw) flush_held_draw();
  held = draw;
}

void flush_held_draw() {
  if (HeldDraw draw = held) {
    // Cleared before the call, so that a flush reached from inside `draw` finds nothing and does
    // not run it again, and a draw held during the call is not wiped afterwards.
    held = nullptr;
    draw();
  }
}

}  // namespace morvex
