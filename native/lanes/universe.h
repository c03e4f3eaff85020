// What all states of the process share for lanes: the keeper state that
// holds every linda's data, the list of live lanes, and the cancel error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <lua.hpp>
#include <memory>
#include <mutex>
#include <string>

namespace morvex {
namespace lanes {

struct Linda;

// The keeper: one state, opened like a lane with "*", used under its mutex
// by whichever thread runs a linda operation.
struct Keeper {
  std::mutex mu;
  lua_State *K = nullptr;
};

// The keeper, made on first use; null (and the reason) when it cannot be made.
Keeper *keeper(std::string *err);

// The keeper if one has been made, else null.
Keeper *existing_keeper();

// Every linda is listed from birth (linda_born) until it is freed.  One
// whose last proxy (or parcel holding it) has gone is freed, with its data,
// by the next keeper operation (purge_dead_lindas, called with the keeper
// locked).
void linda_born(Linda *l);
void linda_dead(Linda *l);
void purge_dead_lindas(Keeper &k);

enum class Status : int { pending, running, waiting, done, error, cancelled };
const char *status_name(Status s);

// A lane: its state and thread.  Shared by the script's handle and the
// thread; whichever is left last closes the state.
struct Lane {
  lua_State *L = nullptr;
  std::mutex mu;
  std::condition_variable done_cv;
  std::atomic<Status> status{Status::pending};
  std::atomic<bool> cancel{false};
  std::condition_variable *waiting_on = nullptr;  // guarded by the keeper's mutex
  bool finished = false;                          // guarded by mu
  bool detached = false;                          // guarded by mu
  int nargs = 0;
};

// The lane whose thread is running, or null on any other thread.
extern thread_local Lane *current_lane;

// The list of live lanes, for cancelling them at exit.  A lane leaves it
// when its state is closed.
void register_lane(const std::shared_ptr<Lane> &lane);
void unregister_lane(Lane *lane);

// Asks the lane to stop at its next cancel point, and wakes it when it waits
// on a linda.
void request_cancel(Lane *lane);

// The value a cancelled lane's cancel points raise.
void push_cancel_error(lua_State *L);
bool is_cancel_error(lua_State *L, int idx);

}  // namespace lanes
}  // namespace morvex
