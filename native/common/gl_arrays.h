// Vertex-array state that native code changes outside the GL binding.
//
// The GL binding keeps, for every GL context, a record of each attribute
// array and of the array buffer bound, and checks every draw against it
// (native/gles/context_records.h).  Native code that calls GL itself tells
// the binding here what it left behind, so that the record stays exact and
// the binding never has to guess; the window core tells it when a context
// is made and destroyed.  Until the binding is first opened no record
// exists and these calls do nothing.
#pragma once

#include <cstdint>
#include <lua.hpp>

namespace morvex {
namespace gl_arrays {

// What the GL binding does with each report; installed once, when it opens.
struct Listener {
  void (*attrib)(uint32_t index, bool enabled, uint32_t buffer, const void *pointer);
  void (*array_buffer)(uint32_t buffer);
  void (*forget_context)(void *context);
  void (*release)(lua_State *L);
};

void listen(const Listener *listener);

// Attribute `index` of the current context is now enabled or not and reads
// from `pointer`: an offset into array buffer `buffer`, or with buffer 0 an
// address in memory that lives as long as the process (null: nothing).
void attrib_set(uint32_t index, bool enabled, uint32_t buffer, const void *pointer);

// The current context's array buffer binding is now `buffer`.
void array_buffer_bound(uint32_t buffer);

// An EGL context was just made, or is about to be destroyed: nothing known
// of a context at that address holds any more.
void context_made(void *context);
void context_destroyed(void *context);

// The window core made `context` current on this thread (null: it released
// the thread's context, or could not tell what is current).  Asking EGL
// which context is current costs a system call with some EGL libraries
// (glvnd checks for a fork at every call), far more than a GL call itself,
// so the binding takes the window core's word while it has one and asks
// EGL only on a thread where the window core has made nothing current:
// a context made current by other means (an ffi call of eglMakeCurrent)
// while a window's context is current is not seen.
void context_current(void *context);

// What context_current last said on this thread, or null.
void *current_context();

// Drops the references state L holds for contexts that are gone (the
// strings and userdata their client arrays pointed into).
void release_references(lua_State *L);

}  // namespace gl_arrays
}  // namespace morvex
