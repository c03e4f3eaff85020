/*
 * Relays reports about vertex-array state from native callers to one installed listener, and drops
 * them while there is none. The listener pointer is shared by the whole process, whereas the
 * current context is remembered per thread. Reports run synchronously on the caller's thread.
 */
#include "gl_arrays.h"

#include <atomic>

namespace morvex {
namespace gl_arrays {

namespace {
std::atomic<const Listener *> installed{nullptr};
thread_local void *current = nullptr;
}

void context_current(void *context) { current = context; }

void *current_context() { return current; }

// Only the pointer is kept, so the listener must outlive every later report. Release here pairs
// with the acquire loads below: a thread that sees the pointer also sees the callbacks filled in
// before it.
void listen(const Listener *listener) { installed.store(listener, std::memory_order_release); }

void attrib_set(uint32_t index, bool enabled, uint32_t buffer, const void *pointer) {
  if (const Listener *l = installed.load(std::memory_order_acquire))
    l->attrib(index, enabled, buffer, pointer);
}

void array_buffer_bound(uint32_t buffer) {
  if (const Listener *l = installed.load(std::memory_order_acquire)) l->array_buffer(buffer);
}

// A new context can get the address of a destroyed one, so making a context also forgets what was
// recorded there.
void context_made(void *context) {
  if (const Listener *l = installed.load(std::memory_order_acquire)) l->forget_context(context);
}

void context_destroyed(void *context) {
  if (const Listener *l = installed.load(std::memory_order_acquire)) l->forget_context(context);
}

void release_references(lua_State *L) {
  if (const Listener *l = installed.load(std::memory_order_acquire)) l->release(L);
}

}  // namespace gl_arrays
}  // namespace morvex
