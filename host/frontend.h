// The stand-alone interpreter's building blocks: messages, protected calls
// with tracebacks and interrupts, and the interactive loop.
#pragma once

#include <lua.hpp>

namespace morvex {

// Prefix of error messages: "lua", or the first command-line word.  Cleared
// while the interactive loop runs.
extern const char *progname;

// Writes "prefix: text\n" (or "text\n" without a prefix) to standard error.
void message_line(const char *prefix, const char *text);

// Prints and pops the error value on top of the stack when status is not 0.
int report_error(lua_State *L, int status);

// Calls the function below `narg` arguments with error_traceback as message
// handler and the interrupt handler installed; keeps all results when
// `keep_results`, else none.
int run_chunk(lua_State *L, int narg, bool keep_results);

int run_string(lua_State *L, const char *text, const char *chunkname);

// Compiles and runs a file (null: standard input), discarding results.
int run_file(lua_State *L, const char *path);

void show_version();

// The read-evaluate-print loop on standard input.
void interactive_loop(lua_State *L);

// Remembers the state that the interrupt signal stops.
void set_interrupt_target(lua_State *L);

}  // namespace morvex
