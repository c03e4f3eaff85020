// Linda operations.  Every one runs on the calling thread.  Values go from
// the caller's state into the keeper state on the way in and out again on
// the way out, through a parcel (copy.h), so no two states ever share a
// value: the caller's values are staged before the keeper is locked and a
// received value is built in the caller's state after it is unlocked.  With
// the keeper locked only the keeper state is touched, and only in protected
// mode, so nothing raised there (a memory error) leaves the keeper state,
// and no script code runs under the lock.  Blocking operations wait on the
// linda's condition variables with the keeper's mutex, and a lane that
// waits shows the status "waiting" and wakes for cancellation.
//
// Keeper layout: registry[data_key][linda] = { [1] = queues, [2] = limits },
// queues[key] = { [0] = first index, [-1] = count, [-2] = how many values
// have left the queue, [first ..] = values }.  The keeper's stack is empty
// whenever its mutex is free.
#include "linda.h"

#include <chrono>
#include <new>
#include <string>
#include <vector>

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

// A NaN key could be stored nowhere (no table takes it) and found never.
void check_key(lua_State *L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNUMBER: {
      lua_Number n = lua_tonumber(L, idx);
      if (n != n) luaL_argerror(L, idx, "a key cannot be NaN");
      return;
    }
    case LUA_TSTRING:
    case LUA_TBOOLEAN:
    case LUA_TLIGHTUSERDATA:
      return;
    default:
      luaL_argerror(L, idx, "key expected (string, number, boolean or light userdata)");
  }
}

// A key (checked by check_key) taken out of the caller's state.
struct Key {
  int type = LUA_TNIL;
  lua_Number number = 0;
  void *ptr = nullptr;
  std::string text;
};

Key read_key(lua_State *L, int idx) {
  Key k;
  k.type = lua_type(L, idx);
  switch (k.type) {
    case LUA_TSTRING: {
      size_t len;
      const char *s = lua_tolstring(L, idx, &len);
      k.text.assign(s, len);
      break;
    }
    case LUA_TNUMBER:
      k.number = lua_tonumber(L, idx);
      break;
    case LUA_TBOOLEAN:
      k.number = lua_toboolean(L, idx);
      break;
    default:
      k.ptr = lua_touserdata(L, idx);
  }
  return k;
}

void push_key(lua_State *K, const Key &k) {
  switch (k.type) {
    case LUA_TSTRING:
      lua_pushlstring(K, k.text.data(), k.text.size());
      break;
    case LUA_TNUMBER:
      lua_pushnumber(K, k.number);
      break;
    case LUA_TBOOLEAN:
      lua_pushboolean(K, k.number != 0);
      break;
    default:
      lua_pushlightuserdata(K, k.ptr);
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
    lua_pushnumber(K, 0);
    lua_rawseti(K, -2, -2);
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

// How many values have left the queue (a number, so it does not wrap): with
// the queue, it names the value at the head.
lua_Number queue_taken(lua_State *K, int q) {
  lua_rawgeti(K, q, -2);
  lua_Number n = lua_tonumber(K, -1);
  lua_pop(K, 1);
  return n;
}

void add_taken(lua_State *K, int q, int n) {
  lua_pushnumber(K, queue_taken(K, q) + n);
  lua_rawseti(K, q, -2);
}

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
  add_taken(K, q, 1);
}

void queue_clear(lua_State *K, int q) {
  int first = field(K, q, 0), count = field(K, q, -1);
  for (int i = first; i < first + count; i++) {
    lua_pushnil(K);
    lua_rawseti(K, q, i);
  }
  set_field(K, q, 0, 1);
  set_field(K, q, -1, 0);
  add_taken(K, q, count);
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

// The keeper; raises when there is none.
Keeper *need_keeper(lua_State *L) {
  std::string err;
  Keeper *k = keeper(&err);
  if (!k) luaL_error(L, "%s", err.c_str());
  return k;
}

// The keeper, locked and with dead lindas purged.
struct Locked {
  Keeper *k;
  std::unique_lock<std::mutex> lock;

  explicit Locked(Keeper *keeper) : k(keeper), lock(k->mu) { purge_dead_lindas(*k); }
  ~Locked() { lua_settop(k->K, 0); }
};

template <class Fn>
struct KeeperCall {
  Fn *fn;

  static int run(lua_State *K) {
    KeeperCall *c = static_cast<KeeperCall *>(lua_touserdata(K, 1));
    lua_settop(K, 0);
    bool no_memory = false;
    try {
      (*c->fn)(K);
    } catch (const std::bad_alloc &) {
      no_memory = true;
    }
    if (no_memory) {
      lua_pushliteral(K, "not enough memory");
      lua_error(K);
    }
    return 0;
  }
};

// Runs fn(K) on the locked keeper in protected mode, so that what it raises
// (a memory error) stays in the keeper state; false and *err when it raised.
template <class Fn>
bool keeper_call(Locked &locked, Fn fn, std::string *err) {
  lua_State *K = locked.k->K;
  KeeperCall<Fn> call{&fn};
  int rc = lua_cpcall(K, KeeperCall<Fn>::run, &call);
  if (rc != 0) {
    *err = std::string("linda: ") +
           (lua_type(K, -1) == LUA_TSTRING ? lua_tostring(K, -1) : "error in the keeper state");
  }
  lua_settop(K, 0);
  return rc == 0;
}

bool cancel_pending() { return current_lane && current_lane->cancel.load(); }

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
  if (t.forever)
    cv.wait(locked.lock);
  else
    cv.wait_until(locked.lock, t.deadline);
  if (self) {
    self->waiting_on = nullptr;
    self->status = Status::running;
  }
}

// Runs attempt(K) on the locked keeper, protected, until it gives an
// outcome other than `again`, waiting on `cv` between tries; a cancel
// request or the deadline ends it first.
template <class Attempt>
Outcome until_done(Locked &locked, std::condition_variable &cv, const Timeout &t, std::string *err,
                   Attempt attempt) {
  for (;;) {
    if (cancel_pending()) return Outcome::cancelled;
    Outcome o = Outcome::failed;
    if (!keeper_call(
            locked, [&](lua_State *K) { o = attempt(K); }, err))
      return Outcome::failed;
    if (o != Outcome::again) return o;
    if (t.passed()) return Outcome::timeout;
    wait(locked, cv, t);
  }
}

// Acts on the outcome once the operation's own objects are gone: raises the
// cancel error, or the failure whose message is on top of L.  Returns false
// for a timeout.
bool finish(lua_State *L, Outcome outcome) {
  switch (outcome) {
    case Outcome::done:
      return true;
    case Outcome::timeout:
      return false;
    case Outcome::cancelled:
      push_cancel_error(L);
      lua_error(L);
      break;
    case Outcome::failed:
    case Outcome::again:
      lua_error(L);
      break;
  }
  return false;
}

// Puts the message of a failed operation on L.
Outcome failed(lua_State *L, Outcome o, const std::string &err) {
  if (o == Outcome::failed) lua_pushlstring(L, err.data(), err.size());
  return o;
}

// Pushes the first value of the queue of `key` onto K and returns its queue
// (an index of K), or 0 when it has none.
int push_head(lua_State *K, Linda *l, const Key &key) {
  push_key(K, key);
  int kkey = lua_gettop(K);
  if (!push_data(K, l, false) || !push_queue(K, kkey + 1, kkey, false)) return 0;
  int q = lua_gettop(K);
  if (queue_count(K, q) == 0) return 0;
  queue_peek(K, q);
  return q;
}

Outcome send_values(lua_State *L, Keeper *k, Linda *l, int key_idx, int first, int n,
                    const Timeout &t) {
  std::string err;
  Key key = read_key(L, key_idx);
  Parcel values;
  if (!values.stage(L, first, n, &err)) return failed(L, Outcome::failed, err);
  Outcome o;
  {
    Locked locked(k);
    o = until_done(locked, l->read_happened, t, &err, [&](lua_State *K) {
      push_key(K, key);
      int kkey = lua_gettop(K);
      push_data(K, l, true);
      int data = lua_gettop(K);
      push_queue(K, data, kkey, true);
      int q = lua_gettop(K);
      int limit = key_limit(K, data, kkey);
      if (limit >= 0 && queue_count(K, q) >= limit) return Outcome::again;
      if (!values.unstage(K, false, &err)) return Outcome::failed;
      int v = lua_gettop(K) - n;
      for (int i = 1; i <= n; i++) {
        lua_pushvalue(K, v + i);
        queue_push(K, q);
      }
      l->write_happened.notify_all();
      return Outcome::done;
    });
  }
  return failed(L, o, err);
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
  Keeper *k = need_keeper(L);
  lua_pushboolean(L, finish(L, send_values(L, k, l, key, first, n, t)));
  return 1;
}

// Receives in two steps, so that a value leaves its queue only once it has
// been built in the caller's state: with the keeper locked the first value
// found is staged, with it unlocked the value is built in L, and locked
// again it is taken off its queue, when no other receiver has taken it
// meanwhile (else all begins again).  On success the value is on top of L
// and *which is the index of its key among the keys.
Outcome receive_value(lua_State *L, Keeper *k, Linda *l, int first_key, int last_key,
                      const Timeout &t, int *which) {
  std::string err;
  std::vector<Key> keys;
  for (int i = first_key; i <= last_key; i++) keys.push_back(read_key(L, i));
  Parcel got;
  for (;;) {
    lua_Number taken = 0;
    Outcome o;
    {
      Locked locked(k);
      o = until_done(locked, l->write_happened, t, &err, [&](lua_State *K) {
        for (size_t i = 0; i < keys.size(); i++) {
          int top = lua_gettop(K);
          int q = push_head(K, l, keys[i]);
          if (q) {
            if (!got.stage(K, -1, 1, &err)) return Outcome::failed;
            taken = queue_taken(K, q);
            *which = static_cast<int>(i);
            return Outcome::done;
          }
          lua_settop(K, top);
        }
        return Outcome::again;
      });
    }
    if (o != Outcome::done) return failed(L, o, err);
    int top = lua_gettop(L);
    if (!got.unstage(L, false, &err)) return failed(L, Outcome::failed, err);
    bool mine = false;
    {
      Locked locked(k);
      bool ok = keeper_call(
          locked,
          [&](lua_State *K) {
            int q = push_head(K, l, keys[*which]);
            if (q && queue_taken(K, q) == taken) {
              queue_drop(K, q);
              l->read_happened.notify_all();
              mine = true;
            }
          },
          &err);
      if (!ok) o = Outcome::failed;
    }
    if (o == Outcome::failed) {
      lua_settop(L, top);
      return failed(L, o, err);
    }
    if (mine) return Outcome::done;
    lua_settop(L, top);
  }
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
  Keeper *k = need_keeper(L);
  int which = 0;
  if (!finish(L, receive_value(L, k, l, first_key, last_key, t, &which))) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushvalue(L, first_key + which);
  return 2;
}

Outcome set_value(lua_State *L, Keeper *k, Linda *l, bool has_value) {
  std::string err;
  Key key = read_key(L, 2);
  Parcel value;
  if (has_value && !value.stage(L, 3, 1, &err)) return failed(L, Outcome::failed, err);
  Outcome o = Outcome::failed;
  {
    Locked locked(k);
    keeper_call(
        locked,
        [&](lua_State *K) {
          push_key(K, key);
          int kkey = lua_gettop(K);
          push_data(K, l, true);
          push_queue(K, kkey + 1, kkey, true);
          int q = lua_gettop(K);
          if (has_value && !value.unstage(K, false, &err)) return;
          queue_clear(K, q);
          if (has_value) queue_push(K, q);
          l->read_happened.notify_all();
          l->write_happened.notify_all();
          o = Outcome::done;
        },
        &err);
  }
  return failed(L, o, err);
}

// linda:set(key [, value]): the key's queue becomes just the value (empty
// for nil), whatever its limit.
int l_set(lua_State *L) {
  Linda *l = check_linda(L, 1);
  check_key(L, 2);
  bool has_value = !lua_isnoneornil(L, 3);
  cancel_point(L);
  Keeper *k = need_keeper(L);
  finish(L, set_value(L, k, l, has_value));
  return 0;
}

// Pushes the key's first value onto L, or nil.
Outcome get_value(lua_State *L, Keeper *k, Linda *l) {
  std::string err;
  Key key = read_key(L, 2);
  Parcel got;
  bool found = false;
  Outcome o = Outcome::done;
  {
    Locked locked(k);
    bool ok = keeper_call(
        locked,
        [&](lua_State *K) {
          if (!push_head(K, l, key)) return;
          if (got.stage(K, -1, 1, &err))
            found = true;
          else
            o = Outcome::failed;
        },
        &err);
    if (!ok) o = Outcome::failed;
  }
  if (o == Outcome::failed) return failed(L, o, err);
  if (!found) {
    lua_pushnil(L);
    return Outcome::done;
  }
  if (!got.unstage(L, false, &err)) return failed(L, Outcome::failed, err);
  return Outcome::done;
}

// linda:get(key): the key's first value, left in place; nil when none.
int l_get(lua_State *L) {
  Linda *l = check_linda(L, 1);
  check_key(L, 2);
  cancel_point(L);
  Keeper *k = need_keeper(L);
  finish(L, get_value(L, k, l));
  return 1;
}

Outcome set_limit(lua_State *L, Keeper *k, Linda *l, int limit) {
  std::string err;
  Key key = read_key(L, 2);
  bool ok;
  {
    Locked locked(k);
    ok = keeper_call(
        locked,
        [&](lua_State *K) {
          push_key(K, key);
          int kkey = lua_gettop(K);
          push_data(K, l, true);
          push_part(K, kkey + 1, 2);
          lua_pushvalue(K, kkey);
          if (limit < 0)
            lua_pushnil(K);
          else
            lua_pushinteger(K, limit);
          lua_rawset(K, -3);
          l->read_happened.notify_all();
        },
        &err);
  }
  return failed(L, ok ? Outcome::done : Outcome::failed, err);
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
  Keeper *k = need_keeper(L);
  finish(L, set_limit(L, k, l, limit));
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

void push_proxies(lua_State *L);

// Also run by hand (getmetatable(l).__gc(l)): the state's proxy table must
// then stop naming this proxy for its linda, or a new linda made later at
// the freed address would be handed the released proxy.  The collector
// clears the entry itself before it finalizes; clearing a key that is
// there allocates nothing, so this cannot raise.
int l_gc(lua_State *L) {
  Linda **box = static_cast<Linda **>(luaL_checkudata(L, 1, kLindaKind));
  Linda *l = *box;
  if (!l) return 0;
  push_proxies(L);
  lua_pushlightuserdata(L, l);
  lua_rawget(L, -2);
  bool mine = lua_rawequal(L, -1, 1);
  lua_pop(L, 1);
  if (mine) {
    lua_pushlightuserdata(L, l);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
  *box = nullptr;
  linda_release(l);
  return 0;
}

const luaL_Reg methods[] = {
    {"send", l_send},   {"receive", l_receive}, {"set", l_set},     {"get", l_get},
    {"limit", l_limit}, {"deep", l_deep},       {nullptr, nullptr},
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

void linda_hold(Linda *l) { ++l->refs; }

void linda_release(Linda *l) {
  if (--l->refs == 0) linda_dead(l);
}

void push_linda(lua_State *L, Linda *l) {
  push_proxies(L);
  lua_pushlightuserdata(L, l);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    Linda **box = static_cast<Linda **>(lua_newuserdata(L, sizeof(Linda *)));
    *box = l;
    linda_hold(l);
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

// Setting an existing key to nil allocates nothing, so this cannot raise.
void forget_linda_data(lua_State *K, Linda *l) {
  lua_pushlightuserdata(K, &data_key);
  lua_rawget(K, LUA_REGISTRYINDEX);
  if (lua_istable(K, -1)) {
    lua_pushlightuserdata(K, l);
    lua_rawget(K, -2);
    bool present = !lua_isnil(K, -1);
    lua_pop(K, 1);
    if (present) {
      lua_pushlightuserdata(K, l);
      lua_pushnil(K);
      lua_rawset(K, -3);
    }
  }
  lua_pop(K, 1);
}

int linda_new(lua_State *L) {
  need_keeper(L);  // the keeper must exist for the linda to be any use
  Linda *l = new Linda;
  linda_born(l);
  push_linda(L, l);
  return 1;
}

}  // namespace lanes
}  // namespace morvex
