/*
 * Opens a LazyLib once per process and records the outcome in its atomic state, which moves from 0
 * to either 1 (open) or 2 (failed) and then stays. lazy_open does the work under a lock and
 * reports failure as text; lazy_require turns that text into a Lua error, and lazy_open_or_abort
 * into a message and an abort. Slots and handle may be read only after state 1 has been seen,
 * because the release store of the state is what publishes them to other threads.
 */
#include "lazy_lib.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace morvex {
namespace {

// Shared by all libraries, so first opens run one at a time, whichever library they are for.
std::mutex open_lock;

// MORVEX_LIB_OVERRIDE="soname=file[;soname=file...]" opens `file` in place
// of a library, so the tests can make one missing.  Copies the file name
// for `soname` into `out` and returns true when one is given.
bool override_for(const char *soname, char *out, size_t size) {
  const char *list = getenv("MORVEX_LIB_OVERRIDE");
  if (!list) return false;
  size_t n = strlen(soname);
  for (const char *p = list; *p;) {
    const char *end = strchr(p, ';');
    if (!end) end = p + strlen(p);
    // The length test keeps p[n] inside this entry, and the '=' test demands the whole soname:
    // "libx.so" does not match an entry for "libx.so.1", where p[n] is '.'.
    if (static_cast<size_t>(end - p) > n && strncmp(p, soname, n) == 0 && p[n] == '=') {
      // For the entry "a.so=/t/b", n is 4 and the entry is 9 long, so the file name is the 4
      // characters after the '='.
      size_t len = static_cast<size_t>(end - (p + n + 1));
      // A longer file name is cut to leave room for the terminator: at most 255 characters with
      // open_now's buffer.
      if (len >= size) len = size - 1;
      memcpy(out, p + n + 1, len);
      out[len] = '\0';
      return true;
    }
    // Steps over the ';', or stops on the final zero byte, which ends the loop.
    p = *end ? end + 1 : end;
  }
  return false;
}

bool open_now(LazyLib &lib) {
  char file[256];
  const char *path = override_for(lib.soname, file, sizeof file) ? file : lib.soname;
  // Global, as when linked: what one library opens may bind to another.
  void *handle = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    // dlerror hands its message out once and may reuse the buffer, so the text is copied into the
    // record, where later callers find it.
    const char *why = dlerror();
    snprintf(lib.error, sizeof lib.error, "%s", why ? why : "cannot open it");
    return false;
  }
  for (int i = 0; i < lib.count; ++i) {
    dlerror();
    // Slot i belongs to name i, the index that the forwarding functions pass to lazy_fn.
    lib.slots[i] = dlsym(handle, lib.names[i]);
    if (!lib.slots[i]) {
      snprintf(lib.error, sizeof lib.error, "%s has no function %s", path, lib.names[i]);
      return false;
    }
  }
  // Set only after every name has been found, so a record with a handle has all its slots filled.
  lib.handle = handle;
  return true;
}

}  // namespace

const char *lazy_open(LazyLib &lib) {
  // Once the library has been tried, this load is all that a call costs; the lock is not taken.
  // Acquire pairs with the release store below, making slots, handle and error text visible.
  int state = lib.state.load(std::memory_order_acquire);
  if (state == 0) {
    std::lock_guard<std::mutex> hold(open_lock);
    // Another thread may have finished the open while this one waited for the lock. Relaxed is
    // enough here, as the mutex already orders the two.
    state = lib.state.load(std::memory_order_relaxed);
    if (state == 0) {
      // A failure is final: state 2 is never retried, so the error text does not change after it
      // is published and can be returned without a copy.
      state = open_now(lib) ? 1 : 2;
      lib.state.store(state, std::memory_order_release);
    }
  }
  return state == 1 ? nullptr : lib.error;
}

void lazy_require(lua_State *L, LazyLib &lib) {
  const char *why = lazy_open(lib);
  if (!why) return;
  // Tests for a real string, because lua_tostring would also accept a number and convert it in
  // place on the stack.
  const char *name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "?";
  luaL_error(L, "module '%s' needs %s: %s", name, lib.soname, why);
}

void lazy_open_or_abort(LazyLib &lib) {
  const char *why = lazy_open(lib);
  if (!why) return;
  fprintf(stderr, "morvex: cannot open %s: %s\n", lib.soname, why);
  abort();
}

void *lazy_symbol(LazyLib &lib, const char *name) {
  lazy_open_or_abort(lib);
  // lib.handle can be read here since the call above returns only when the library is open.
  void *p = dlsym(lib.handle, name);
  if (!p) {
    fprintf(stderr, "morvex: %s has no symbol %s\n", lib.soname, name);
    abort();
  }
  return p;
}

}  // namespace morvex
