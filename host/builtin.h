// The built-in script modules: one row per module, made at build time from
// the lua/ tree and the dependencies' script parts (see embed/), each
// compiled by the engine at build time with its line information, so
// require loads it without compiling and errors name the same lines.
#pragma once

#include <cstddef>

namespace morvex {

struct InternalSource {
  const char *name;   // dotted module name
  const char *chunk;  // the engine's bytecode of the module, `size` bytes; or,
                      // when `size` is 0, its whole source, zero-terminated
  size_t size;
};

// Ended by a row whose name is null.
extern const InternalSource internal_source_table[];

}  // namespace morvex
