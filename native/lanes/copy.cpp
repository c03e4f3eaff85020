/*
 * Copies values between two Lua states by walking the source recursively and pushing each copy on
 * the receiving stack. copy_values makes a Copier for one call; its run method puts a cache table
 * on the receiving stack, and copy picks a path by type, coming back to itself for table contents,
 * metatables, upvalues and environments. New tables and Lua functions enter the cache under their
 * source address before their contents are visited, and that order is what ends cycles. A failure
 * at any depth returns false up to run, which drops the partial copies.
 */
#include "copy.h"

#include "linda.h"
#include "lookup.h"

namespace morvex {
namespace lanes {
namespace {

// Deeper structures than this are refused rather than risking the C stack.
constexpr int kMaxDepth = 500;

int dump_writer(lua_State *, const void *p, size_t size, void *ud) {
  // The length is used because bytecode may hold zero bytes; returning 0 lets lua_dump go on.
  static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
  return 0;
}

class Copier {
 public:
  Copier(lua_State *S, lua_State *D, bool allow_require)
      : S_(S), D_(D), allow_require_(allow_require) {}

  bool run(int first, int n, std::string *err) {
    int dtop = lua_gettop(D_);
    if (!lua_checkstack(D_, n + 8)) {
      *err = "too many values to copy across lanes";
      return false;
    }
    // Source values already copied, by address: keeps shared parts shared
    // and ends cycles.
    lua_newtable(D_);
    cache_ = lua_gettop(D_);
    refresh_index(S_);
    for (int i = 0; i < n; i++) {
      if (!copy(first + i)) {
        lua_settop(D_, dtop);
        *err = err_;
        return false;
      }
    }
    // The copies lie above the cache, so removing it slides them down to start at dtop + 1.
    lua_remove(D_, cache_);
    return true;
  }

 private:
  bool fail(std::string msg) {
    err_ = std::move(msg);
    return false;
  }

  // Pushes the copy made before of the value at S's `idx` and returns true;
  // or pushes nothing and returns false.
  bool cached(int idx) {
    lua_pushlightuserdata(D_, const_cast<void *>(lua_topointer(S_, idx)));
    lua_rawget(D_, cache_);
    if (!lua_isnil(D_, -1)) return true;
    lua_pop(D_, 1);
    return false;
  }

  void remember(int idx, int dst) {
    lua_pushlightuserdata(D_, const_cast<void *>(lua_topointer(S_, idx)));
    lua_pushvalue(D_, dst);
    lua_rawset(D_, cache_);
  }

  // Copies S's value at `idx` (absolute) onto D.
  bool copy(int idx) {
    // Checked at every level, since a nested value keeps its parents' keys and half-built tables
    // on the stacks.
    if (!lua_checkstack(S_, 4) || !lua_checkstack(D_, 8))
      return fail("value nested too deeply to copy across lanes");
    switch (lua_type(S_, idx)) {
      case LUA_TNIL:
        lua_pushnil(D_);
        return true;
      case LUA_TBOOLEAN:
        lua_pushboolean(D_, lua_toboolean(S_, idx));
        return true;
      case LUA_TNUMBER:
        lua_pushnumber(D_, lua_tonumber(S_, idx));
        return true;
      case LUA_TSTRING: {
        size_t len;
        const char *s = lua_tolstring(S_, idx, &len);
        lua_pushlstring(D_, s, len);
        return true;
      }
      case LUA_TLIGHTUSERDATA:
        lua_pushlightuserdata(D_, lua_touserdata(S_, idx));
        return true;
      case LUA_TTABLE:
        return copy_table(idx);
      case LUA_TFUNCTION:
        return lua_iscfunction(S_, idx) ? copy_cfunction(idx) : copy_function(idx);
      case LUA_TUSERDATA:
        if (Linda *l = to_linda(S_, idx)) {
          push_linda(D_, l);
          return true;
        }
        return fail("cannot copy a userdata across lanes (only lindas can be passed)");
      default:
        return fail(std::string("cannot copy a ") + luaL_typename(S_, idx) + " across lanes");
    }
  }

  bool copy_table(int idx) {
    // Comes before the field walk because a function's environment would otherwise bring a deep
    // copy of the source's globals with it.
    if (lua_rawequal(S_, idx, LUA_GLOBALSINDEX)) {
      lua_pushvalue(D_, LUA_GLOBALSINDEX);
      return true;
    }
    if (cached(idx)) return true;
    LookupName name;
    // A library table the receiving state cannot supply falls through and is copied field by
    // field, unlike a C function, which fails.
    if (lookup_name(S_, idx, &name) && name.is_library &&
        lookup_push(D_, name, allow_require_)) {
      remember(idx, lua_gettop(D_));
      return true;
    }
    // Tables and functions share this count, metatables and environments included: level 500
    // passes and 501 fails. Failing paths leave it raised because the whole copy is abandoned.
    if (++depth_ > kMaxDepth) return fail("value nested too deeply to copy across lanes");
    lua_newtable(D_);
    int t = lua_gettop(D_);
    remember(idx, t);
    lua_pushnil(S_);
    while (lua_next(S_, idx)) {
      int v = lua_gettop(S_);
      // Key and value stay on the source stack while they are copied, as lua_next needs the key to
      // find the next one.
      if (!copy(v - 1) || !copy(v)) {
        lua_pop(S_, 2);
        return false;
      }
      lua_rawset(D_, t);
      lua_pop(S_, 1);
    }
    // The metatable goes through the same cache, so tables that share one here share its copy in
    // the receiving state.
    if (lua_getmetatable(S_, idx)) {
      bool ok = copy(lua_gettop(S_));
      lua_pop(S_, 1);
      if (!ok) return false;
      if (lua_istable(D_, -1)) lua_setmetatable(D_, t);
      else lua_pop(D_, 1);
    }
    --depth_;
    return true;
  }

  bool copy_cfunction(int idx) {
    if (cached(idx)) return true;
    LookupName name;
    bool known = lookup_name(S_, idx, &name);
    if (!known && !reindexed_) {
      // A library loaded since the index was made, with the same number of
      // package.loaded entries: look once more.
      reindexed_ = true;
      index_functions(S_);
      known = lookup_name(S_, idx, &name);
    }
    if (!known || name.is_library)
      return fail("cannot copy a C function that belongs to no loaded library");
    if (!lookup_push(D_, name, allow_require_))
      return fail("cannot copy the C function '" + lookup_text(name) +
                  "': its library is not open in the receiving state");
    remember(idx, lua_gettop(D_));
    return true;
  }

  bool copy_function(int idx) {
    if (cached(idx)) return true;
    if (++depth_ > kMaxDepth) return fail("value nested too deeply to copy across lanes");
    std::string code;
    lua_pushvalue(S_, idx);
    int rc = lua_dump(S_, dump_writer, &code);
    lua_pop(S_, 1);
    if (rc != 0) return fail("cannot copy a function across lanes");
    if (luaL_loadbuffer(D_, code.data(), code.size(), "=lane") != 0) {
      std::string msg = lua_tostring(D_, -1) ? lua_tostring(D_, -1) : "?";
      lua_pop(D_, 1);
      return fail("cannot copy a function across lanes: " + msg);
    }
    int f = lua_gettop(D_);
    remember(idx, f);
    // Registered before its upvalues, so a function that refers to itself
    // gets its own copy back.
    for (int i = 1; lua_getupvalue(S_, idx, i); i++) {
      // Two closures that share an upvalue variable get a variable each, though a plain table held
      // in it stays a single table.
      bool ok = copy(lua_gettop(S_));
      lua_pop(S_, 1);
      if (!ok) return false;
      if (!lua_setupvalue(D_, f, i)) lua_pop(D_, 1);
    }
    lua_getfenv(S_, idx);
    // When the environment is the source's globals, this ends at once in the globals branch of
    // copy_table, giving the receiving state's own.
    bool ok = copy(lua_gettop(S_));
    lua_pop(S_, 1);
    if (!ok) return false;
    if (lua_istable(D_, -1)) lua_setfenv(D_, f);
    else lua_pop(D_, 1);
    --depth_;
    return true;
  }

  lua_State *S_;
  lua_State *D_;
  bool allow_require_;
  int cache_ = 0;
  int depth_ = 0;
  bool reindexed_ = false;
  std::string err_;
};

}  // namespace

bool copy_values(lua_State *S, int first, int n, lua_State *D, bool allow_require,
                 std::string *err) {
  if (n <= 0) return true;
  int top = lua_gettop(S);
  // Made absolute because pushes on S would shift what a negative index means: with 5 values on
  // the stack, -2 becomes 4.
  first = first < 0 ? top + first + 1 : first;
  Copier c(S, D, allow_require);
  bool ok = c.run(first, n, err);
  lua_settop(S, top);
  return ok;
}

}  // namespace lanes
}  // namespace morvex
