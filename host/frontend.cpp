/*
 * Runs Lua text, files and typed statements in protected calls and turns failures into messages on
 * standard error. The run functions compile first, pass the chunk to run_chunk and hand its status
 * to report_error. The interactive loop collects lines until they compile, then prints what the
 * statement returned. Two values are shared: the message prefix, and the state the interrupt
 * signal acts on, which must be set before run_chunk installs the signal handler.
 */
#include "frontend.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "version.h"

namespace morvex {

const char *progname = "lua";

namespace {

lua_State *interrupt_target = nullptr;

constexpr int kLineBuffer = 512;

void interrupt_hook(lua_State *L, lua_Debug *) {
  // Removed before raising, or the hook would fire again at the next event.
  lua_sethook(L, nullptr, 0, 0);
  luaL_error(L, "interrupted!");
}

// A second interrupt before the hook fires ends the process.
void on_interrupt_signal(int sig) {
  signal(sig, SIG_DFL);
  // Only arms the hook; the error is then raised by the Lua engine at its next call, return or
  // instruction, not from inside the signal handler.
  lua_sethook(interrupt_target, interrupt_hook,
              LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

int error_traceback(lua_State *L) {
  if (!lua_isstring(L, 1)) return 1;  // keep a non-string error as it is
  lua_getglobal(L, "debug");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return 1;
  }
  lua_getfield(L, -1, "traceback");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 2);
    return 1;
  }
  lua_pushvalue(L, 1);
  // Level 2 skips traceback and this handler, so the trace starts at the code that raised the
  // error.
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

// Prompts and pushes one line (first lines starting with "=" become a
// return statement); returns false at end of input.
bool read_line(lua_State *L, bool first) {
  lua_getglobal(L, first ? "_PROMPT" : "_PROMPT2");
  const char *prompt = lua_tostring(L, -1);
  fputs(prompt ? prompt : (first ? "> " : ">> "), stdout);
  fflush(stdout);
  lua_pop(L, 1);

  char buffer[kLineBuffer];
  if (fgets(buffer, sizeof buffer, stdin) == nullptr) return false;
  size_t len = strlen(buffer);
  if (len > 0 && buffer[len - 1] == '\n') buffer[--len] = '\0';
  if (first && buffer[0] == '=')
    lua_pushfstring(L, "return %s", buffer + 1);
  else
    lua_pushlstring(L, buffer, len);
  return true;
}

// A syntax error at the end of the text means the statement goes on.
bool incomplete(lua_State *L, int status) {
  if (status != LUA_ERRSYNTAX) return false;
  size_t len;
  const char *msg = lua_tolstring(L, -1, &len);
  static const char eof_mark[] = "'<eof>'";
  const size_t mark_len = sizeof eof_mark - 1;
  if (len < mark_len || strcmp(msg + len - mark_len, eof_mark) != 0) return false;
  lua_pop(L, 1);
  return true;
}

// Reads and compiles one statement; returns its status, or -1 at end of input.
int load_statement(lua_State *L) {
  // Clears the whole stack, the caller's values included, so that the text sits in slot 1.
  lua_settop(L, 0);
  if (!read_line(L, true)) return -1;
  for (;;) {
    size_t len;
    const char *text = lua_tolstring(L, 1, &len);
    int status = luaL_loadbuffer(L, text, len, "=stdin");
    if (!incomplete(L, status)) {
      lua_remove(L, 1);
      return status;
    }
    if (!read_line(L, false)) return -1;
    lua_pushliteral(L, "\n");
    lua_insert(L, -2);
    // The stack is now old text, newline, new line; joined they become slot 1 again, and the whole
    // text is compiled anew.
    lua_concat(L, 3);
  }
}

}  // namespace

void set_interrupt_target(lua_State *L) { interrupt_target = L; }

void message_line(const char *prefix, const char *text) {
  if (prefix) fprintf(stderr, "%s: ", prefix);
  fprintf(stderr, "%s\n", text);
  fflush(stderr);
}

int report_error(lua_State *L, int status) {
  // A nil error value is neither printed nor popped.
  if (status != 0 && !lua_isnil(L, -1)) {
    const char *msg = lua_tostring(L, -1);
    message_line(progname, msg ? msg : "(error object is not a string)");
    lua_pop(L, 1);
  }
  return status;
}

int run_chunk(lua_State *L, int narg, bool keep_results) {
  // Index of the function: with 2 arguments and the top at 3 it is 1. The handler goes in there
  // and the function moves to 2.
  int base = lua_gettop(L) - narg;
  lua_pushcfunction(L, error_traceback);
  lua_insert(L, base);
  signal(SIGINT, on_interrupt_signal);
  int status = lua_pcall(L, narg, keep_results ? LUA_MULTRET : 0, base);
  signal(SIGINT, SIG_DFL);
  lua_remove(L, base);
  if (status != 0) lua_gc(L, LUA_GCCOLLECT, 0);
  return status;
}

int run_string(lua_State *L, const char *text, const char *chunkname) {
  int status = luaL_loadbuffer(L, text, strlen(text), chunkname);
  if (status == 0) status = run_chunk(L, 0, false);
  return report_error(L, status);
}

int run_file(lua_State *L, const char *path) {
  int status = luaL_loadfile(L, path);
  if (status == 0) status = run_chunk(L, 0, false);
  return report_error(L, status);
}

void show_version() {
  message_line(nullptr, LUA_RELEASE "  " LUA_COPYRIGHT);
  message_line(nullptr, kVersionText);
}

void interactive_loop(lua_State *L) {
  const char *saved = progname;
  progname = nullptr;
  int status;
  while ((status = load_statement(L)) != -1) {
    if (status == 0) status = run_chunk(L, 0, true);
    report_error(L, status);
    if (status == 0 && lua_gettop(L) > 0) {
      lua_getglobal(L, "print");
      // `=1, 2` leaves 1 and 2 on the stack; print goes below them and gets gettop - 1 = 2
      // arguments.
      lua_insert(L, 1);
      if (lua_pcall(L, lua_gettop(L) - 1, 0, 0) != 0)
        message_line(progname, lua_pushfstring(L, "error calling 'print' (%s)",
                                               lua_tostring(L, -1)));
    }
  }
  lua_settop(L, 0);
  fputs("\n", stdout);
  fflush(stdout);
  progname = saved;
}

}  // namespace morvex
