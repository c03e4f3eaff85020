// Lindas: queues of values shared by all states, kept in the keeper state.
//
// A linda is one native object; each state that holds it has one proxy
// userdata for it (the same one every time the linda reaches that state),
// and the object lives while any proxy does, or any parcel of values that
// holds it on its way between states.
#pragma once

#include <atomic>
#include <condition_variable>
#include <lua.hpp>

namespace morvex {
namespace lanes {

struct Linda {
  std::atomic<int> refs{0};
  std::condition_variable read_happened;   // a value left or a limit rose
  std::condition_variable write_happened;  // a value arrived
};

// A reference to `l` held by something other than a proxy (a parcel of
// values on its way between states); the linda lives while any is held.
void linda_hold(Linda *l);
void linda_release(Linda *l);

// Pushes L's proxy for `l`, making it (and the proxy metatable) if needed.
void push_linda(lua_State *L, Linda *l);

// The linda behind a proxy at `idx`, or null when the value is none.
Linda *to_linda(lua_State *L, int idx);

// Drops the keeper's data of a dead linda; called with the keeper locked.
// Raises nothing.
void forget_linda_data(lua_State *K, Linda *l);

// lanes.linda(): a new linda's proxy.
int linda_new(lua_State *L);

}  // namespace lanes
}  // namespace morvex
