// A draw held back so that the next one can join it (the text batcher
// gathers the glyphs of many texts into one draw).  Whatever hands GL to a
// script flushes it first: every function of the GL binding, a buffer swap
// and a change of the current context, so a script never sees GL without
// what was drawn before.  One held draw per thread, for that thread's
// current context.
#pragma once

namespace morvex {

using HeldDraw = void (*)();

// Makes `draw` the held draw of this thread; it runs once, at the next
// flush (a held draw of another kind is flushed first).
void hold_draw(HeldDraw draw);

// Runs this thread's held draw, if any, and forgets it.
void flush_held_draw();

}  // namespace morvex
