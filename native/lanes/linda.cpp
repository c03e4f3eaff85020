// Linda operations.  Every one runs on the calling thread with the keeper
// locked: values are copied from the caller's state into the keeper state on
// the way in and out again on the way out, so no two states ever share a
// value.  Blocking operations wait on the linda's condition variables with
// the keeper's mutex, and a lane that waits shows the status "waiting" and
// wakes for cancellation.
//
// Keeper layout: registry[data_key][linda] = { [1] = queues, [2] = limits },
// queues[key] = { [0] = first index, [-1] = count, [first ..] = values }.
// The keeper's stack is empty whenever its mutex is free (a waiting
// operation gives the mutex up, so it keeps nothing on that stack while it
// waits and pushes what it needs again when it wakes).
#include "linda.h"

#include <chrono>
#include <string>

#include "copy.h"
#include "kind.h"
#include "universe.h"

namespace morvex {
namespace lanes {
namespace {

const char kLindaKind[] = "lanes.linda";
char data_key;
char proxies_key;

using Clock = std::chrono::steady_clock;

// Longer waits than this count as waiting for ever.
constexpr double kForever = 1e9;

struct Timeout {
  bool forever = true;
  Clock::time_point deadline;

  bool passed() const { return !forever && Clock::now() >= deadline; }
};

// A proxy whose __gc has run (by hand) holds no linda any more.
Linda *check_linda(lua_State *L, int idx) {
  Linda *l = *static_cast<Linda **>(luaL_checkudata(L, idx, kLindaKind));
  if (!l) luaL_argerror(L, idx, "linda proxy already released");
  return l;
}

// An optional timeout at `idx` (a number of seconds, or nil when more
// arguments follow); returns the index of the first key.
int parse_timeout(lua_State *L, int idx, Timeout *t) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    double secs = lua_tonumber(L, idx);
    if (!(secs > 0)) secs = 0;  // also NaN
    if (secs < kForever) {
      t->forever = false;
      t->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(secs));
    }
    return idx + 1;
  }
  if (lua_isnil(L, idx) && lua_gettop(L) > idx) return idx + 1;
  return idx;
}

void check_key(lua_State *L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING:
    case LUA_TNUMBER:
    case LUA_TBOOLEAN:
    case LUA_TLIGHTUSERDATA:
      return;
    default:
      luaL_argerror(L, idx, "key expected (string, number, boolean or light userdata)");
  }
}

// Copies a key (checked by check_key) from L onto K.
void push_key(lua_State *K, lua_State *L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING: {
      size_t len;
      const char *s = lua_tolstring(L, idx, &len);
      lua_pushlstring(K, s, len);
      break;
    }
    case LUA_TNUMBER:
      lua_pushnumber(K, lua_tonumber(L, idx));
      break;
    case LUA_TBOOLEAN:
      lua_pushboolean(K, lua_toboolean(L, idx));
      break;
    default:
      lua_pushlightuserdata(K, lua_touserdata(L, idx));
  }
}

// --- keeper data ----------------------------------------------------------------

// Pushes t[k] for the table at K's `t` and the key on top of K (popping the
// key).  When that is nil and `create`, stores and pushes a new table from
// make(); else pushes nothing and returns false.
template <class Make>
bool push_entry(lua_State *K, int t, bool create, Make make) {
  lua_pushvalue(K, -1);
  lua_rawget(K, t);
  if (lua_isnil(K, -1) && create) {
    lua_pop(K, 1);
    make();
    lua_pushvalue(K, -2);
    lua_pushvalue(K, -2);
    lua_rawset(K, t);
  }
  lua_remove(K, -2);
  if (lua_isnil(K, -1)) {
    lua_pop(K, 1);
    return false;
  }
  return true;
}

// Pushes the data table of `l` (made when `create`), or nothing and false.
bool push_data(lua_State *K, Linda *l, bool create) {
  lua_pushlightuserdata(K, &data_key);
  lua_rawget(K, LUA_REGISTRYINDEX);
  if (lua_isnil(K, -1)) {
    lua_pop(K, 1);
    lua_newtable(K);
    lua_pushlightuserdata(K, &data_key);
    lua_pushvalue(K, -2);
    lua_rawset(K, LUA_REGISTRYINDEX);
  }
  int all = lua_gettop(K);
  lua_pushlightuserdata(K, l);
  bool found = push_entry(K, all, create, [K] {
    lua_createtable(K, 2, 0);
    lua_newtable(K);
    lua_rawseti(K, -2, 1);
    lua_newtable(K);
    lua_rawseti(K, -2, 2);
  });
  lua_remove(K, all);
  return found;
}

// Pushes queues (part 1) or limits (part 2) of the data at `data`.
void push_part(lua_State *K, int data, int part) { lua_rawgeti(K, data, part); }

// Pushes the queue of the key at K's `key` (made when `create`), or nothing
// and false.
bool push_queue(lua_State *K, int data, int key, bool create) {
  push_part(K, data, 1);
  int queues = lua_gettop(K);
  lua_pushvalue(K, key);
  bool found = push_entry(K, queues, create, [K] {
    lua_newtable(K);
    lua_pushinteger(K, 1);
    lua_rawseti(K, -2, 0);
    lua_pushinteger(K, 0);
    lua_rawseti(K, -2, -1);
  });
  lua_remove(K, queues);
  return found;
}

int field(lua_State *K, int t, int i) {
  lua_rawgeti(K, t, i);
  int v = static_cast<int>(lua_tointeger(K, -1));
  lua_pop(K, 1);
  return v;
}

void set_field(lua_State *K, int t, int i, int v) {
  lua_pushinteger(K, v);
  lua_rawseti(K, t, i);
}

int queue_count(lua_State *K, int q) { return field(K, q, -1); }

// Appends the value on top of K to the queue at `q` (popping it).
void queue_push(lua_State *K, int q) {
  int first = field(K, q, 0), count = field(K, q, -1);
  lua_rawseti(K, q, first + count);
  set_field(K, q, -1, count + 1);
}

void queue_peek(lua_State *K, int q) { lua_rawgeti(K, q, field(K, q, 0)); }

void queue_drop(lua_State *K, int q) {
  int first = field(K, q, 0), count = field(K, q, -1);
  lua_pushnil(K);
  lua_rawseti(K, q, first);
  set_field(K, q, 0, count == 1 ? 1 : first + 1);
  set_field(K, q, -1, count - 1);
}

void queue_clear(lua_State *K, int q) {
  int first = field(K, q, 0), count = field(K, q, -1);
  for (int i = first; i < first + count; i++) {
    lua_pushnil(K);
    lua_rawseti(K, q, i);
  }
  set_field(K, q, 0, 1);
  set_field(K, q, -1, 0);
}

// The limit of the key at K's `key`, or -1 for none.
int key_limit(lua_State *K, int data, int key) {
  push_part(K, data, 2);
  lua_pushvalue(K, key);
  lua_rawget(K, -2);
  int limit = lua_isnumber(K, -1) ? static_cast<int>(lua_tointeger(K, -1)) : -1;
  lua_pop(K, 2);
  return limit;
}

// --- the operations --------------------------------------------------------------

// What ended an operation, to act on once the keeper is unlocked (no script
// error is raised while it is locked).
enum class Outcome { done, timeout, cancelled, failed, again };

// The keeper, locked and with dead lindas purged; raises when there is none.
struct Locked {
  Keeper *k;
  std::unique_lock<std::mutex> lock;

  explicit Locked(lua_State *L) : k(get(L)), lock(k->mu) { purge_dead_lindas(*k); }
  ~Locked() { lua_settop(k->K, 0); }

  static Keeper *get(lua_State *L) {
    std::string err;
    Keeper *k = keeper(&err);
    if (!k) luaL_error(L, "%s", err.c_str());
    return k;
  }
};

bool cancel_pending() {
  return current_lane && current_lane->cancel.load();
}

// Raises the cancel error when the calling lane has been asked to stop.
void cancel_point(lua_State *L) {
  if (cancel_pending()) {
    push_cancel_error(L);
    lua_error(L);
  }
}

// Waits on `cv` with the keeper locked, until woken or past the deadline.
void wait(Locked &locked, std::condition_variable &cv, const Timeout &t) {
  lua_settop(locked.k->K, 0);
  Lane *self = current_lane;
  if (self) {
    self->waiting_on = &cv;
    self->status = Status::waiting;
  }
  if (t.forever) cv.wait(locked.lock);
  else cv.wait_until(locked.lock, t.deadline);
  if (self) {
    self->waiting_on = nullptr;
    self->status = Status::running;
  }
}

// Runs attempt() with the keeper locked until it gives an outcome other than
// `again`, waiting on `cv` between tries; a cancel request or the deadline
// ends it first.
template <class Attempt>
Outcome until_done(Locked &locked, std::condition_variable &cv, const Timeout &t, Attempt attempt) {
  for (;;) {
    if (cancel_pending()) return Outcome::cancelled;
    Outcome o = attempt();
    if (o != Outcome::again) return o;
    if (t.passed()) return Outcome::timeout;
    wait(locked, cv, t);
  }
}

// Acts on the outcome: pushes results, raises the cancel error or the copy
// failure.  Returns the number of results for a done operation.
int finish(lua_State *L, Outcome outcome, const std::string &err, int done_results) {
  switch (outcome) {
    case Outcome::done:
      return done_results;
    case Outcome::timeout:
      return -1;
    case Outcome::cancelled:
      push_cancel_error(L);
      return lua_error(L);
    case Outcome::failed:
    case Outcome::again:
      break;
  }
  return luaL_error(L, "%s", err.c_str());
}

// linda:send([timeout,] key, value...): true once queued; false when the
// key's queue stayed at its limit until the timeout.
int l_send(lua_State *L) {
  Linda *l = check_linda(L, 1);
  Timeout t;
  int key = parse_timeout(L, 2, &t);
  check_key(L, key);
  int first = key + 1, n = lua_gettop(L) - key;
  if (n < 1) return luaL_error(L, "no value to send");
  for (int i = first; i <= lua_gettop(L); i++)
    if (lua_isnil(L, i)) return luaL_argerror(L, i, "cannot send a nil value");
  cancel_point(L);
  Outcome outcome;
  std::string err;
  {
    Locked locked(L);
    lua_State *K = locked.k->K;
    outcome = until_done(locked, l->read_happened, t, [&] {
      push_key(K, L, key);
      int kkey = lua_gettop(K);
      push_data(K, l, true);
      int data = lua_gettop(K);
      push_queue(K, data, kkey, true);
      int q = lua_gettop(K);
      int limit = key_limit(K, data, kkey);
      if (limit >= 0 && queue_count(K, q) >= limit) return Outcome::again;
      if (!copy_values(L, first, n, K, false, &err)) return Outcome::failed;
      int v = lua_gettop(K) - n;
      for (int i = 1; i <= n; i++) {
        lua_pushvalue(K, v + i);
        queue_push(K, q);
      }
      l->write_happened.notify_all();
      return Outcome::done;
    });
  }
  int r = finish(L, outcome, err, 0);
  lua_pushboolean(L, r == 0);
  return 1;
}

// linda:receive([timeout,] key...): the first value of the first key (in the
// order given) that has one, and that key; nil at the timeout.
int l_receive(lua_State *L) {
  Linda *l = check_linda(L, 1);
  Timeout t;
  int first_key = parse_timeout(L, 2, &t);
  int last_key = lua_gettop(L);
  if (first_key > last_key) return luaL_argerror(L, first_key, "key expected");
  for (int i = first_key; i <= last_key; i++) check_key(L, i);
  cancel_point(L);
  Outcome outcome;
  std::string err;
  {
    Locked locked(L);
    lua_State *K = locked.k->K;
    outcome = until_done(locked, l->write_happened, t, [&] {
      push_data(K, l, true);
      int data = lua_gettop(K);
      for (int i = first_key; i <= last_key; i++) {
        int top = lua_gettop(K);
        push_key(K, L, i);
        if (push_queue(K, data, top + 1, false) && queue_count(K, top + 2) > 0) {
          int q = top + 2;
          queue_peek(K, q);
          if (!copy_values(K, -1, 1, L, false, &err)) return Outcome::failed;
          queue_drop(K, q);
          lua_pushvalue(L, i);
          l->read_happened.notify_all();
          return Outcome::done;
        }
        lua_settop(K, top);
      }
      return Outcome::again;
    });
  }
  int r = finish(L, outcome, err, 2);
  if (r < 0) {
    lua_pushnil(L);
    return 1;
  }
  return r;
}

// linda:set(key [, value]): the key's queue becomes just the value (empty
// for nil), whatever its limit.
int l_set(lua_State *L) {
  Linda *l = check_linda(L, 1);
  check_key(L, 2);
  bool has_value = !lua_isnoneornil(L, 3);
  cancel_point(L);
  std::string err;
  bool ok = true;
  {
    Locked locked(L);
    lua_State *K = locked.k->K;
    push_key(K, L, 2);
    int kkey = lua_gettop(K);
    push_data(K, l, true);
    push_queue(K, kkey + 1, kkey, true);
    int q = lua_gettop(K);
    if (has_value && !copy_values(L, 3, 1, K, false, &err)) {
      ok = false;
    } else {
      queue_clear(K, q);
      if (has_value) queue_push(K, q);
      l->read_happened.notify_all();
      l->write_happened.notify_all();
    }
  }
  if (!ok) return luaL_error(L, "%s", err.c_str());
  return 0;
}

// linda:get(key): the key's first value, left in place; nil when none.
int l_get(lua_State *L) {
  Linda *l = check_linda(L, 1);
  check_key(L, 2);
  cancel_point(L);
  std::string err;
  bool ok = true, found = false;
  {
    Locked locked(L);
    lua_State *K = locked.k->K;
    push_key(K, L, 2);
    int kkey = lua_gettop(K);
    if (push_data(K, l, false) && push_queue(K, kkey + 1, kkey, false) &&
        queue_count(K, lua_gettop(K)) > 0) {
      queue_peek(K, lua_gettop(K));
      ok = copy_values(K, -1, 1, L, false, &err);
      found = ok;
    }
  }
  if (!ok) return luaL_error(L, "%s", err.c_str());
  if (!found) lua_pushnil(L);
  return 1;
}

// linda:limit(key, n): at most n values queued under key before send waits;
// nil for no limit.
int l_limit(lua_State *L) {
  Linda *l = check_linda(L, 1);
  check_key(L, 2);
  int limit = -1;
  if (!lua_isnoneornil(L, 3)) {
    lua_Number n = luaL_checknumber(L, 3);
    luaL_argcheck(L, n >= 0 && n <= 2147483647.0 && n == static_cast<int>(n), 3,
                  "limit must be a whole number from 0");
    limit = static_cast<int>(n);
  }
  cancel_point(L);
  {
    Locked locked(L);
    lua_State *K = locked.k->K;
    push_key(K, L, 2);
    int kkey = lua_gettop(K);
    push_data(K, l, true);
    push_part(K, kkey + 1, 2);
    lua_pushvalue(K, kkey);
    if (limit < 0) lua_pushnil(K);
    else lua_pushinteger(K, limit);
    lua_rawset(K, -3);
    l->read_happened.notify_all();
  }
  return 0;
}

// linda:deep(): the linda's identity as a light userdata.
int l_deep(lua_State *L) {
  lua_pushlightuserdata(L, check_linda(L, 1));
  return 1;
}

int l_tostring(lua_State *L) {
  Linda *l = *static_cast<Linda **>(luaL_checkudata(L, 1, kLindaKind));
  if (l)
    lua_pushfstring(L, "linda: %p", static_cast<void *>(l));
  else
    lua_pushliteral(L, "linda: released");
  return 1;
}

int l_gc(lua_State *L) {
  Linda **box = static_cast<Linda **>(luaL_checkudata(L, 1, kLindaKind));
  if (*box && --(*box)->refs == 0) linda_dead(*box);
  *box = nullptr;
  return 0;
}

const luaL_Reg methods[] = {
    {"send", l_send}, {"receive", l_receive}, {"set", l_set},
    {"get", l_get},   {"limit", l_limit},     {"deep", l_deep},
    {nullptr, nullptr},
};

// Pushes the proxy metatable, made first in a state that has none yet.
void push_metatable(lua_State *L) {
  kind_register(L, kLindaKind, methods, l_gc, l_tostring);
  luaL_getmetatable(L, kLindaKind);
}

// Pushes L's table of proxies by linda, whose values are weak.
void push_proxies(lua_State *L) {
  lua_pushlightuserdata(L, &proxies_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, &proxies_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

}  // namespace

void push_linda(lua_State *L, Linda *l) {
  push_proxies(L);
  lua_pushlightuserdata(L, l);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    Linda **box = static_cast<Linda **>(lua_newuserdata(L, sizeof(Linda *)));
    *box = l;
    ++l->refs;
    push_metatable(L);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, l);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_remove(L, -2);
}

Linda *to_linda(lua_State *L, int idx) {
  if (!lua_getmetatable(L, idx)) return nullptr;
  luaL_getmetatable(L, kLindaKind);
  bool is = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return is ? *static_cast<Linda **>(lua_touserdata(L, idx)) : nullptr;
}

void forget_linda_data(lua_State *K, Linda *l) {
  lua_pushlightuserdata(K, &data_key);
  lua_rawget(K, LUA_REGISTRYINDEX);
  if (lua_istable(K, -1)) {
    lua_pushlightuserdata(K, l);
    lua_pushnil(K);
    lua_rawset(K, -3);
  }
  lua_pop(K, 1);
}

int linda_new(lua_State *L) {
  Locked::get(L);  // the keeper must exist for the linda to be any use
  Linda *l = new Linda;
  linda_born(l);
  push_linda(L, l);
  return 1;
}

}  // namespace lanes
}  // namespace morvex
