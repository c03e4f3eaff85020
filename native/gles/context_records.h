// The binding's draw record of every GL context it has met, chosen by the
// context current on the calling thread.  Vertex-array state belongs to a
// context, so each has a record of its own, made the first time the binding
// meets it and dropped when the window core destroys it (or makes a new one
// at the same address).  No Lua here.
//
// Buffer objects belong to a share group.  The window core makes every
// context in a group of its own, and EGL cannot tell which contexts made
// elsewhere share, so the index bytes a record keeps are its context's own
// and a draw never trusts bytes uploaded in another context.
#pragma once

#include <cstdint>

#include "draw_state.h"

namespace morvex {
namespace gles {

struct ContextRecord {
  uint64_t serial = 0;  // never used twice: names the record to the Lua side
  ContextFacts facts;
  DrawState draw;
  // Attributes for which a Lua state may hold the value a client array
  // pointed into (bit i: attribute i); only their slots need clearing.
  uint64_t held = 0;
};

// The record of the context current on this thread (the one the window core
// made current, or else EGL's answer), made on first use from what GL
// reports of the context then; null when no context is current (GL then
// does nothing).
ContextRecord *current_record();

// Drops the record of `context`, if there is one.
void forget_context(void *context);

// Whether the record `serial` still exists.
bool record_live(uint64_t serial);

// A count that changes whenever a record is dropped.
uint64_t records_dropped();

// The facts of the current context, asked of GL.
ContextFacts read_facts();

}  // namespace gles
}  // namespace morvex
