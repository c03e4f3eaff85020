// The parcel's code is a sequence of values, each a tag byte and what the
// tag needs (counts and lengths as 32-bit numbers, in the machine's order):
//
//   'N' nil   'T' true   'F' false   'G' the globals table
//   'D' number: 8 bytes       'S' string: length, bytes
//   'P' light userdata: the pointer's bytes
//   'L' linda: its index in the parcel's list
//   'R' a table or function given before: its id
//   'A' table: id, then key and value pairs up to 'Z', then its metatable
//       (a value) or 'N' for none
//   'U' Lua function: id, bytecode length and bytes, then each upvalue as
//       'V' and a value, up to 'Z', then the environment (a value)
//   'C' C function: id, library name, key (each a length and bytes)
//   'B' library table: id, name, then the length of the fallback that
//       follows: 'A' and a table body (the library copied as a table, for a
//       receiving state that cannot find it) or 'E' and the reason it could
//       not be staged
//
// Every table and function takes the next id where it is first met, and
// defs_ records where its definition starts.  A fallback that is not used
// is skipped; an id defined inside it and referred to later is built then
// from its definition.
#include "copy.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "linda.h"
#include "lookup.h"

namespace morvex {
namespace lanes {

// Deeper structures than this are refused rather than risking the C stack.
constexpr int kMaxDepth = 500;

namespace {

int dump_writer(lua_State *, const void *p, size_t size, void *ud) {
  // The length is used because bytecode may hold zero bytes; returning 0 lets lua_dump go on.
  static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
  return 0;
}

}  // namespace

class Stager {
 public:
  Stager(lua_State *S, Parcel *p) : S_(S), p_(p) {}

  bool run(int first, int n, std::string *err) {
    if (!lua_checkstack(S_, 8)) {
      *err = "too many values to copy across lanes";
      return false;
    }
    refresh_index(S_);
    for (int i = 0; i < n; i++) {
      if (!value(first + i)) {
        *err = err_;
        return false;
      }
    }
    p_->count_ = n;
    return true;
  }

 private:
  bool fail(std::string msg) {
    err_ = std::move(msg);
    return false;
  }

  void put(char tag) { p_->code_.push_back(tag); }
  void put_u32(uint32_t v) { p_->code_.append(reinterpret_cast<const char *>(&v), sizeof v); }
  void put_text(const char *s, size_t len) {
    put_u32(static_cast<uint32_t>(len));
    p_->code_.append(s, len);
  }
  void put_text(const std::string &s) { put_text(s.data(), s.size()); }

  // Gives the object at S's `idx` the next id; its definition starts here.
  uint32_t define(int idx) {
    uint32_t id = static_cast<uint32_t>(p_->defs_.size());
    const void *ptr = lua_topointer(S_, idx);
    p_->defs_.push_back(static_cast<uint32_t>(p_->code_.size()));
    ids_[ptr] = id;
    order_.push_back(ptr);
    return id;
  }

  // Writes a reference to the object at `idx` when it was met before.
  bool known(int idx) {
    auto it = ids_.find(lua_topointer(S_, idx));
    if (it == ids_.end()) return false;
    put('R');
    put_u32(it->second);
    return true;
  }

  // Stages S's value at `idx` (absolute).
  bool value(int idx) {
    if (!lua_checkstack(S_, 4)) return fail("value nested too deeply to copy across lanes");
    switch (lua_type(S_, idx)) {
      case LUA_TNIL:
        put('N');
        return true;
      case LUA_TBOOLEAN:
        put(lua_toboolean(S_, idx) ? 'T' : 'F');
        return true;
      case LUA_TNUMBER: {
        lua_Number n = lua_tonumber(S_, idx);
        put('D');
        p_->code_.append(reinterpret_cast<const char *>(&n), sizeof n);
        return true;
      }
      case LUA_TSTRING: {
        size_t len;
        const char *s = lua_tolstring(S_, idx, &len);
        put('S');
        put_text(s, len);
        return true;
      }
      case LUA_TLIGHTUSERDATA: {
        void *ptr = lua_touserdata(S_, idx);
        put('P');
        p_->code_.append(reinterpret_cast<const char *>(&ptr), sizeof ptr);
        return true;
      }
      case LUA_TTABLE:
        return table(idx);
      case LUA_TFUNCTION:
        return lua_iscfunction(S_, idx) ? cfunction(idx) : function(idx);
      case LUA_TUSERDATA:
        if (Linda *l = to_linda(S_, idx)) {
          put('L');
          put_u32(static_cast<uint32_t>(p_->lindas_.size()));
          p_->lindas_.push_back(l);
          linda_hold(l);
          return true;
        }
        return fail("cannot copy a userdata across lanes (only lindas can be passed)");
      default:
        return fail(std::string("cannot copy a ") + luaL_typename(S_, idx) + " across lanes");
    }
  }

  bool table(int idx) {
    if (lua_rawequal(S_, idx, LUA_GLOBALSINDEX)) {
      put('G');
      return true;
    }
    if (known(idx)) return true;
    LookupName name;
    if (lookup_name(S_, idx, &name) && name.is_library) return library(idx, name.library);
    if (++depth_ > kMaxDepth) return fail("value nested too deeply to copy across lanes");
    uint32_t id = define(idx);
    put('A');
    put_u32(id);
    if (!body(idx)) return false;
    --depth_;
    return true;
  }

  // The pairs of the table at `idx` up to 'Z', then its metatable or 'N'.
  bool body(int idx) {
    lua_pushnil(S_);
    while (lua_next(S_, idx)) {
      int v = lua_gettop(S_);
      if (!value(v - 1) || !value(v)) {
        lua_pop(S_, 2);
        return false;
      }
      lua_pop(S_, 1);
    }
    put('Z');
    if (!lua_getmetatable(S_, idx)) {
      put('N');
      return true;
    }
    bool ok = value(lua_gettop(S_));
    lua_pop(S_, 1);
    return ok;
  }

  // A library goes by its name, followed by the table itself for a state
  // that cannot find it.  A table that cannot be staged (a library holding
  // a file, say) leaves its reason there instead, so the copy fails only
  // when the receiving state needs the table.
  bool library(int idx, const std::string &name) {
    uint32_t id = define(idx);
    put('B');
    put_u32(id);
    put_text(name);
    size_t length_at = p_->code_.size();
    put_u32(0);
    size_t start = p_->code_.size();
    size_t ids = p_->defs_.size(), lindas = p_->lindas_.size();
    int depth = depth_;
    put('A');
    bool ok =
        ++depth_ <= kMaxDepth ? body(idx) : fail("value nested too deeply to copy across lanes");
    depth_ = depth;
    if (!ok) {
      p_->code_.resize(start);
      while (p_->defs_.size() > ids) {
        ids_.erase(order_.back());
        order_.pop_back();
        p_->defs_.pop_back();
      }
      while (p_->lindas_.size() > lindas) {
        linda_release(p_->lindas_.back());
        p_->lindas_.pop_back();
      }
      put('E');
      put_text(err_);
      err_.clear();
    }
    uint32_t length = static_cast<uint32_t>(p_->code_.size() - start);
    memcpy(&p_->code_[length_at], &length, sizeof length);
    return true;
  }

  bool cfunction(int idx) {
    if (known(idx)) return true;
    LookupName name;
    bool found = lookup_name(S_, idx, &name);
    if (!found && !reindexed_) {
      // A library loaded since the index was made, with the same number of
      // package.loaded entries: look once more.
      reindexed_ = true;
      index_functions(S_);
      found = lookup_name(S_, idx, &name);
    }
    if (!found || name.is_library)
      return fail("cannot copy a C function that belongs to no loaded library");
    uint32_t id = define(idx);
    put('C');
    put_u32(id);
    put_text(name.library);
    put_text(name.key);
    return true;
  }

  bool function(int idx) {
    if (known(idx)) return true;
    if (++depth_ > kMaxDepth) return fail("value nested too deeply to copy across lanes");
    code_.clear();
    lua_pushvalue(S_, idx);
    int rc = lua_dump(S_, dump_writer, &code_);
    lua_pop(S_, 1);
    if (rc != 0) return fail("cannot copy a function across lanes");
    // Defined before its upvalues, so a function that refers to itself gets
    // its own copy back.
    uint32_t id = define(idx);
    put('U');
    put_u32(id);
    put_text(code_);
    for (int i = 1; lua_getupvalue(S_, idx, i); i++) {
      put('V');
      bool ok = value(lua_gettop(S_));
      lua_pop(S_, 1);
      if (!ok) return false;
    }
    put('Z');
    lua_getfenv(S_, idx);
    bool ok = value(lua_gettop(S_));
    lua_pop(S_, 1);
    if (!ok) return false;
    --depth_;
    return true;
  }

  lua_State *S_;
  Parcel *p_;
  std::unordered_map<const void *, uint32_t> ids_;
  std::vector<const void *> order_;  // the objects by id
  std::string code_;                 // a function's bytecode
  int depth_ = 0;
  bool reindexed_ = false;
  std::string err_;
};

class Unstager {
 public:
  Unstager(const Parcel &p, lua_State *D, bool allow_require)
      : p_(p), D_(D), allow_require_(allow_require) {}

  bool run(std::string *err) {
    int top = lua_gettop(D_);
    if (!lua_checkstack(D_, p_.count_ + 8)) {
      *err = "too many values to copy across lanes";
      return false;
    }
    // The values built so far, by id + 1.
    lua_newtable(D_);
    cache_ = lua_gettop(D_);
    size_t pos = 0;
    for (int i = 0; i < p_.count_; i++) {
      if (!value(pos)) {
        lua_settop(D_, top);
        *err = err_;
        return false;
      }
    }
    lua_remove(D_, cache_);
    return true;
  }

 private:
  bool fail(std::string msg) {
    err_ = std::move(msg);
    return false;
  }

  char tag(size_t &pos) const { return p_.code_[pos++]; }

  uint32_t u32(size_t &pos) const {
    uint32_t v;
    memcpy(&v, p_.code_.data() + pos, sizeof v);
    pos += sizeof v;
    return v;
  }

  // A length and bytes: returns the bytes and moves past them.
  const char *text(size_t &pos, size_t *len) const {
    *len = u32(pos);
    const char *s = p_.code_.data() + pos;
    pos += *len;
    return s;
  }

  std::string text(size_t &pos) const {
    size_t len;
    const char *s = text(pos, &len);
    return std::string(s, len);
  }

  // Pushes the value built before for `id` and returns true, or pushes
  // nothing and returns false.
  bool cached(uint32_t id) {
    lua_rawgeti(D_, cache_, static_cast<int>(id) + 1);
    if (!lua_isnil(D_, -1)) return true;
    lua_pop(D_, 1);
    return false;
  }

  void remember(uint32_t id, int idx) {
    lua_pushvalue(D_, idx);
    lua_rawseti(D_, cache_, static_cast<int>(id) + 1);
  }

  // Pushes the value that starts at `pos` and moves past it.
  bool value(size_t &pos) {
    // Values are built from definitions met later as well as in order, so
    // the depth here can exceed the staged depth.
    if (depth_ > 4 * kMaxDepth || !lua_checkstack(D_, 8))
      return fail("value nested too deeply to copy across lanes");
    ++depth_;
    bool ok = build(pos);
    --depth_;
    return ok;
  }

  bool build(size_t &pos) {
    switch (tag(pos)) {
      case 'N':
        lua_pushnil(D_);
        return true;
      case 'T':
        lua_pushboolean(D_, 1);
        return true;
      case 'F':
        lua_pushboolean(D_, 0);
        return true;
      case 'G':
        lua_pushvalue(D_, LUA_GLOBALSINDEX);
        return true;
      case 'D': {
        lua_Number n;
        memcpy(&n, p_.code_.data() + pos, sizeof n);
        pos += sizeof n;
        lua_pushnumber(D_, n);
        return true;
      }
      case 'S': {
        size_t len;
        const char *s = text(pos, &len);
        lua_pushlstring(D_, s, len);
        return true;
      }
      case 'P': {
        void *ptr;
        memcpy(&ptr, p_.code_.data() + pos, sizeof ptr);
        pos += sizeof ptr;
        lua_pushlightuserdata(D_, ptr);
        return true;
      }
      case 'L':
        push_linda(D_, p_.lindas_[u32(pos)]);
        return true;
      case 'R': {
        uint32_t id = u32(pos);
        if (cached(id)) return true;
        // Defined inside a fallback that was skipped: build it from there.
        size_t at = p_.defs_[id];
        return value(at);
      }
      case 'A':
        return table(pos);
      case 'B':
        return library(pos);
      case 'C':
        return cfunction(pos);
      case 'U':
        return function(pos);
    }
    return fail("damaged copy of a value");
  }

  bool table(size_t &pos) {
    uint32_t id = u32(pos);
    if (cached(id)) {
      skip_body(pos);
      return true;
    }
    lua_newtable(D_);
    remember(id, lua_gettop(D_));
    return fill(pos);
  }

  // Fills the table on top of D from the body at `pos`.
  bool fill(size_t &pos) {
    int t = lua_gettop(D_);
    while (p_.code_[pos] != 'Z') {
      if (!value(pos)) return false;
      if (!value(pos)) return false;
      lua_rawset(D_, t);
    }
    ++pos;
    if (p_.code_[pos] == 'N') {
      ++pos;
      return true;
    }
    if (!value(pos)) return false;
    if (lua_istable(D_, -1))
      lua_setmetatable(D_, t);
    else
      lua_pop(D_, 1);
    return true;
  }

  bool library(size_t &pos) {
    uint32_t id = u32(pos);
    LookupName name;
    name.is_library = true;
    name.library = text(pos);
    uint32_t length = u32(pos);
    size_t end = pos + length;
    if (cached(id) || lookup_push(D_, name, allow_require_)) {
      remember(id, lua_gettop(D_));
      pos = end;
      return true;
    }
    if (tag(pos) == 'E') return fail(text(pos));
    lua_newtable(D_);
    remember(id, lua_gettop(D_));
    return fill(pos);
  }

  bool cfunction(size_t &pos) {
    uint32_t id = u32(pos);
    LookupName name;
    name.library = text(pos);
    name.key = text(pos);
    if (cached(id)) return true;
    if (!lookup_push(D_, name, allow_require_))
      return fail("cannot copy the C function '" + lookup_text(name) +
                  "': its library is not open in the receiving state");
    remember(id, lua_gettop(D_));
    return true;
  }

  bool function(size_t &pos) {
    uint32_t id = u32(pos);
    size_t len;
    const char *code = text(pos, &len);
    if (cached(id)) {
      while (tag(pos) == 'V') skip(pos);
      skip(pos);
      return true;
    }
    if (luaL_loadbuffer(D_, code, len, "=lane") != 0) {
      std::string msg = lua_tostring(D_, -1) ? lua_tostring(D_, -1) : "?";
      lua_pop(D_, 1);
      return fail("cannot copy a function across lanes: " + msg);
    }
    int f = lua_gettop(D_);
    remember(id, f);
    for (int i = 1; tag(pos) == 'V'; i++) {
      if (!value(pos)) return false;
      if (!lua_setupvalue(D_, f, i)) lua_pop(D_, 1);
    }
    if (!value(pos)) return false;
    if (lua_istable(D_, -1))
      lua_setfenv(D_, f);
    else
      lua_pop(D_, 1);
    return true;
  }

  // Moves past the value at `pos` without building it.
  void skip(size_t &pos) const {
    size_t len;
    switch (tag(pos)) {
      case 'D':
        pos += sizeof(lua_Number);
        break;
      case 'S':
        text(pos, &len);
        break;
      case 'P':
        pos += sizeof(void *);
        break;
      case 'L':
      case 'R':
        pos += sizeof(uint32_t);
        break;
      case 'A':
        pos += sizeof(uint32_t);
        skip_body(pos);
        break;
      case 'B':
        pos += sizeof(uint32_t);
        text(pos, &len);
        len = u32(pos);
        pos += len;
        break;
      case 'C':
        pos += sizeof(uint32_t);
        text(pos, &len);
        text(pos, &len);
        break;
      case 'U':
        pos += sizeof(uint32_t);
        text(pos, &len);
        while (tag(pos) == 'V') skip(pos);
        skip(pos);
        break;
      default:
        break;  // N, T, F, G
    }
  }

  void skip_body(size_t &pos) const {
    while (p_.code_[pos] != 'Z') {
      skip(pos);
      skip(pos);
    }
    ++pos;
    if (p_.code_[pos] == 'N')
      ++pos;
    else
      skip(pos);
  }

  const Parcel &p_;
  lua_State *D_;
  bool allow_require_;
  int cache_ = 0;
  int depth_ = 0;
  std::string err_;
};

bool Parcel::stage(lua_State *S, int first, int n, std::string *err) {
  clear();
  if (n <= 0) return true;
  int top = lua_gettop(S);
  first = first < 0 ? top + first + 1 : first;
  bool ok = false;
  try {
    Stager s(S, this);
    ok = s.run(first, n, err);
  } catch (const std::bad_alloc &) {
    *err = "not enough memory";
  }
  lua_settop(S, top);
  if (!ok) clear();
  return ok;
}

bool Parcel::unstage(lua_State *D, bool allow_require, std::string *err) const {
  if (count_ == 0) return true;
  int top = lua_gettop(D);
  try {
    Unstager u(*this, D, allow_require);
    return u.run(err);
  } catch (const std::bad_alloc &) {
    lua_settop(D, top);
    *err = "not enough memory";
    return false;
  }
}

void Parcel::clear() {
  for (Linda *l : lindas_) linda_release(l);
  lindas_.clear();
  code_.clear();
  defs_.clear();
  count_ = 0;
}

bool copy_values(lua_State *S, int first, int n, lua_State *D, bool allow_require,
                 std::string *err) {
  Parcel p;
  return p.stage(S, first, n, err) && p.unstage(D, allow_require, err);
}

}  // namespace lanes
}  // namespace morvex
