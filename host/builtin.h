// The built-in script modules: one row per module, made at build time from
// the lua/ tree and the dependencies' script parts (see embed/).
#pragma once

namespace morvex {

struct InternalSource {
  const char *name;    // dotted module name
  const char *source;  // whole Lua source, zero-terminated
};

// Ended by a row whose name is null.
extern const InternalSource internal_source_table[];

}  // namespace morvex
