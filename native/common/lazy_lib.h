// Shared libraries opened on first use.
//
// The executable links none of the libraries that only some modules need
// (GL, EGL, X11, DRM, GBM, OpenAL, Ogg, Vorbis, FreeType, libpng, libjpeg, flite,
// SQLite, libcrypt), so starting it costs the dynamic loader nothing for
// them.  Each such library is a LazyLib: opened with dlopen by its soname,
// through the loader's normal search path, when a module that needs it is
// required (lazy_require in the module's open function) or when one of its
// functions is first called.
//
// A library's file lists every function the system calls in it, once:
//
//   #define SQLITE3_FUNCTIONS(X)
//     X(int, sqlite3_close_v2, (sqlite3 *a0), (a0))
//     ...
//   MORVEX_LAZY_LIB(sqlite3_lib, "libsqlite3.so.0", SQLITE3_FUNCTIONS)
//
// which defines each function under its own name, forwarding to the
// library's definition, so callers stay plain calls.  A function used but
// not listed fails the link.  The forwarding definitions are hidden: the
// executable exports its engine API to the modules it loads, but never
// these names, so the libraries it opens still bind to one another.  The
// compiler checks every listed signature against the library's header.
#pragma once

#include <atomic>
#include <lua.hpp>

namespace morvex {

struct LazyLib {
  const char *soname;
  const char *const *names;  // the listed functions, `count` of them
  void **slots;              // their addresses, once open
  int count;
  void *handle;              // dlopen's, once open
  std::atomic<int> state;    // 0 not tried, 1 open, 2 failed
  char error[384];           // why it failed, when it did
};

// Opens `lib` and finds all its functions, once.  Null when it is ready;
// otherwise the reason it is not, the same text on every later call.
// Safe from any thread.
const char *lazy_open(LazyLib &lib);

// lazy_open for a module's open function: raises "module '<name>' needs
// <soname>: <reason>" when the library cannot be opened, the name being
// the open function's first argument when that is a string.
void lazy_require(lua_State *L, LazyLib &lib);

// A listed function called before its library opened: opens it, or ends
// the process with the reason (modules lazy_require their libraries, so
// only a native caller that skipped that can get here).
void lazy_open_or_abort(LazyLib &lib);

// The address of `name` in `lib` (a variable, or a function that cannot be
// listed), opening the library or ending the process as lazy_open_or_abort
// does; ends it too when the library lacks the name.  Callers keep the
// result: each call looks the name up again.
void *lazy_symbol(LazyLib &lib, const char *name);

inline void *lazy_fn(LazyLib &lib, int index) {
  if (lib.state.load(std::memory_order_acquire) != 1) lazy_open_or_abort(lib);
  return lib.slots[index];
}

// The libraries, each defined by the file of the folder that uses it.
extern LazyLib gles2_lib;      // native/common
extern LazyLib egl_lib;        // platform (the stand-in only)
extern LazyLib x11_lib;        // platform (the stand-in only)
extern LazyLib xext_lib;       // platform (the stand-in's X presenter)
extern LazyLib drm_lib;        // platform (the stand-in's console)
extern LazyLib gbm_lib;        // platform (the stand-in's console)
extern LazyLib openal_lib;     // native/audio
extern LazyLib ogg_lib;        // native/audio
extern LazyLib vorbis_lib;     // native/audio
extern LazyLib freetype_lib;   // native/freetype
extern LazyLib png_lib;        // native/grd
extern LazyLib jpeg_lib;       // native/grd
extern LazyLib flite_lib;      // native/speak
extern LazyLib flite_slt_lib;  // native/speak
extern LazyLib sqlite3_lib;    // native/sqlite
extern LazyLib crypt_lib;      // native/posix

}  // namespace morvex

// One library per file: the list's functions and the LazyLib `var`.
#define MORVEX_LAZY_LIB(var, soname, LIST)                                       \
  namespace {                                                                    \
  enum { LIST(MORVEX_LAZY_INDEX_) lazy_count_ };                                 \
  const char *const lazy_names_[] = {LIST(MORVEX_LAZY_NAME_)};                   \
  void *lazy_slots_[lazy_count_];                                                \
  }                                                                              \
  namespace morvex {                                                             \
  LazyLib var = {soname, lazy_names_, lazy_slots_, lazy_count_, nullptr, {0}, {}};        \
  }                                                                              \
  namespace {                                                                    \
  morvex::LazyLib &lazy_this_lib_ = morvex::var;                                 \
  }                                                                              \
  LIST(MORVEX_LAZY_FORWARD_)

#define MORVEX_LAZY_INDEX_(ret, name, params, args) lazy_index_##name,
#define MORVEX_LAZY_NAME_(ret, name, params, args) #name,
#define MORVEX_LAZY_FORWARD_(ret, name, params, args)                             \
  extern "C" __attribute__((visibility("hidden"))) ret name params {             \
    return reinterpret_cast<decltype(&::name)>(                                   \
        morvex::lazy_fn(lazy_this_lib_, lazy_index_##name)) args;                 \
  }
