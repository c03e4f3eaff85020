// morvex: a Lua 5.1 command-line interpreter whose every state starts with
// the system's native modules and built-in scripts registered.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend.h"
#include "registry.h"

namespace morvex {
namespace {

// Travels as a light userdata through lua_cpcall, which discards the function's results, so
// `status` is the way back for a failure already reported.
struct StartRecord {
  int argc;
  char **argv;
  int status;
};

void print_usage() {
  fprintf(stderr,
          "usage: %s [options] [script [args]].\n"
          "Available options are:\n"
          "  -e stat  execute string 'stat'\n"
          "  -l name  require library 'name'\n"
          "  -i       enter interactive mode after executing 'script'\n"
          "  -v       show version information\n"
          "  --       stop handling options\n"
          "  -        execute stdin and stop handling options\n",
          progname);
  fflush(stderr);
}

struct Options {
  bool interactive = false;
  bool version = false;
  bool execute = false;
  int script = 0;  // index of the script word, 0 when there is none
};

// Scans the options; returns false on a bad one.
bool scan_options(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    if (word[0] != '-') {
      o->script = i;
      return true;
    }
    switch (word[1]) {
      case '-':
        if (word[2] != '\0') return false;
        o->script = i + 1 < argc ? i + 1 : 0;
        return true;
      case '\0':
        o->script = i;
        return true;
      case 'i':
        if (word[2] != '\0') return false;
        o->interactive = true;
        // Sets version too, so the banner is printed once by the version step and the interactive
        // branch need not print it.
        o->version = true;
        break;
      case 'v':
        if (word[2] != '\0') return false;
        o->version = true;
        break;
      case 'e':
      case 'l':
        // `-e` keeps the program from falling through to standard input at the end; `-l` does not.
        if (word[1] == 'e') o->execute = true;
        // Steps over a separate operand, so that in `-e x s.lua` the x is not taken for the
        // script. `-ex` carries its operand in the same word.
        if (word[2] == '\0' && ++i >= argc) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

int require_library(lua_State *L, const char *name) {
  lua_getglobal(L, "require");
  lua_pushstring(L, name);
  return report_error(L, run_chunk(L, 1, false));
}

// Runs the -e and -l options in command-line order, up to word `end`.
int run_options(lua_State *L, int end, char **argv) {
  for (int i = 1; i < end; i++) {
    const char *word = argv[i];
    if (word[0] != '-' || (word[1] != 'e' && word[1] != 'l')) continue;
    const char *operand = word + 2;
    if (*operand == '\0') operand = argv[++i];
    int status = word[1] == 'e' ? run_string(L, operand, "=(command line)")
                                : require_library(L, operand);
    if (status != 0) return 1;
  }
  return 0;
}

int run_script(lua_State *L, int argc, char **argv, int script) {
  int narg = argc - (script + 1);
  luaL_checkstack(L, narg + 3, "too many arguments to script");
  for (int i = script + 1; i < argc; i++) lua_pushstring(L, argv[i]);
  lua_createtable(L, narg, script + 1);
  for (int i = 0; i < argc; i++) {
    lua_pushstring(L, argv[i]);
    // The script lands at 0, its arguments above and the words before it below: `morvex -i s.lua a
    // b` has script = 2, so arg[0] is s.lua, arg[2] is b and arg[-2] is morvex.
    lua_rawseti(L, -2, i - script);
  }
  lua_setglobal(L, "arg");

  const char *path = argv[script];
  // A bare `-` means standard input, which luaL_loadfile takes as a null path; after `--` it is an
  // ordinary file name.
  if (strcmp(path, "-") == 0 && strcmp(argv[script - 1], "--") != 0) path = nullptr;
  int status = luaL_loadfile(L, path);
  // Moves the chunk, or the load error, below the arguments. On failure the arguments are popped
  // and the message is left on top for report_error.
  lua_insert(L, -(narg + 1));
  if (status == 0)
    status = run_chunk(L, narg, true);
  else
    lua_pop(L, narg);
  return report_error(L, status);
}

int run_lua_init(lua_State *L) {
  const char *init = getenv("LUA_INIT");
  if (init == nullptr) return 0;
  if (init[0] == '@') return run_file(L, init + 1);
  return run_string(L, init, "=LUA_INIT");
}

int protected_main(lua_State *L) {
  StartRecord *s = static_cast<StartRecord *>(lua_touserdata(L, 1));
  char **argv = s->argv;
  set_interrupt_target(L);
  if (s->argc > 0 && argv[0][0]) progname = argv[0];

  // The collector rests while the libraries are opened and starts again before user code runs.
  lua_gc(L, LUA_GCSTOP, 0);
  open_libs(L);
  lua_gc(L, LUA_GCRESTART, 0);

  // Runs before the options are scanned, so LUA_INIT takes effect even when the option line is
  // bad; a failure here ends the program first.
  s->status = run_lua_init(L);
  if (s->status != 0) return 0;

  Options o;
  if (!scan_options(s->argc, argv, &o)) {
    print_usage();
    s->status = 1;
    return 0;
  }
  if (o.version) show_version();
  s->status = run_options(L, o.script > 0 ? o.script : s->argc, argv);
  if (s->status != 0) return 0;
  if (o.script) s->status = run_script(L, s->argc, argv, o.script);
  if (s->status != 0) return 0;

  if (o.interactive) {
    interactive_loop(L);
  } else if (o.script == 0 && !o.execute && !o.version) {
    // A terminal gets the banner and the loop; piped input is compiled and run as one chunk, not
    // line by line.
    if (isatty(STDIN_FILENO)) {
      show_version();
      interactive_loop(L);
    } else {
      s->status = run_file(L, nullptr);
    }
  }
  return 0;
}

}  // namespace
}  // namespace morvex

int main(int argc, char **argv) {
  using namespace morvex;
  lua_State *L = luaL_newstate();
  if (L == nullptr) {
    message_line(argc > 0 ? argv[0] : nullptr, "cannot create state: not enough memory");
    return EXIT_FAILURE;
  }
  StartRecord s{argc, argv, 0};
  int status = lua_cpcall(L, protected_main, &s);
  report_error(L, status);
  lua_close(L);
  // `status` tells of an error that escaped protected_main, `s.status` of one it dealt with
  // itself.
  return (status || s.status) ? EXIT_FAILURE : EXIT_SUCCESS;
}
