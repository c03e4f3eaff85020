#include "universe.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <unordered_set>
#include <vector>

#include "linda.h"
#include "openlibs.h"

namespace morvex {
namespace lanes {
namespace {

char cancel_key;

// The process-wide records.  They are never freed: lanes still running when
// the process ends may use them until the very end.
// Each mutex here is held only briefly and never while another is taken.
struct Universe {
  std::mutex keeper_mu;  // making the keeper
  std::atomic<Keeper *> keeper{nullptr};
  std::string keeper_error;
  std::mutex lanes_mu;
  std::map<Lane *, std::weak_ptr<Lane>> lanes;
  std::mutex lindas_mu;
  std::unordered_set<Linda *> lindas;  // so a process that ends without
                                       // closing its states still holds them
  std::vector<Linda *> dead;
};

Universe &universe() {
  static Universe *u = new Universe;
  return *u;
}

// How long the end of the process waits for lanes asked to stop.
constexpr auto kExitGrace = std::chrono::seconds(2);

// At exit every lane still alive is cancelled, and given a moment to reach a
// cancel point, so none is cut off inside a linda operation.  A lane that
// never reaches one is left to the end of the process.
void cancel_all_at_exit() {
  Universe &u = universe();
  std::vector<std::shared_ptr<Lane>> alive;
  {
    std::lock_guard<std::mutex> lk(u.lanes_mu);
    for (auto &entry : u.lanes)
      if (auto lane = entry.second.lock()) alive.push_back(lane);
  }
  for (auto &lane : alive) request_cancel(lane.get());
  auto deadline = std::chrono::steady_clock::now() + kExitGrace;
  for (auto &lane : alive) {
    std::unique_lock<std::mutex> ll(lane->mu);
    lane->done_cv.wait_until(ll, deadline, [&lane] { return lane->finished; });
  }
}

int open_keeper(lua_State *K) {
  luaG_openlibs(K, "*");
  return 0;
}

}  // namespace

thread_local Lane *current_lane = nullptr;

Keeper *keeper(std::string *err) {
  Universe &u = universe();
  if (Keeper *k = u.keeper.load()) return k;
  std::lock_guard<std::mutex> lk(u.keeper_mu);
  if (Keeper *k = u.keeper.load()) return k;
  if (!u.keeper_error.empty()) {
    *err = u.keeper_error;
    return nullptr;
  }
  lua_State *K = luaL_newstate();
  if (!K) {
    u.keeper_error = "cannot make the keeper state: not enough memory";
  } else if (lua_cpcall(K, open_keeper, nullptr) != 0) {
    u.keeper_error = std::string("cannot open the keeper state: ") +
                     (lua_tostring(K, -1) ? lua_tostring(K, -1) : "unknown error");
    lua_close(K);
  } else {
    lua_settop(K, 0);
    Keeper *k = new Keeper;
    k->K = K;
    u.keeper.store(k);
    return k;
  }
  *err = u.keeper_error;
  return nullptr;
}

Keeper *existing_keeper() { return universe().keeper.load(); }

void linda_born(Linda *l) {
  Universe &u = universe();
  std::lock_guard<std::mutex> lk(u.lindas_mu);
  u.lindas.insert(l);
}

void linda_dead(Linda *l) {
  Universe &u = universe();
  std::lock_guard<std::mutex> lk(u.lindas_mu);
  u.dead.push_back(l);
}

void purge_dead_lindas(Keeper &k) {
  std::vector<Linda *> dead;
  {
    Universe &u = universe();
    std::lock_guard<std::mutex> lk(u.lindas_mu);
    dead.swap(u.dead);
    for (Linda *l : dead) u.lindas.erase(l);
  }
  for (Linda *l : dead) {
    forget_linda_data(k.K, l);
    delete l;
  }
}

const char *status_name(Status s) {
  switch (s) {
    case Status::pending: return "pending";
    case Status::running: return "running";
    case Status::waiting: return "waiting";
    case Status::done: return "done";
    case Status::error: return "error";
    case Status::cancelled: return "cancelled";
  }
  return "?";
}

void register_lane(const std::shared_ptr<Lane> &lane) {
  Universe &u = universe();
  std::lock_guard<std::mutex> lk(u.lanes_mu);
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(cancel_all_at_exit);
  }
  u.lanes[lane.get()] = lane;
}

void unregister_lane(Lane *lane) {
  Universe &u = universe();
  std::lock_guard<std::mutex> lk(u.lanes_mu);
  u.lanes.erase(lane);
}

void request_cancel(Lane *lane) {
  lane->cancel = true;
  Keeper *k = existing_keeper();
  if (!k) return;
  std::lock_guard<std::mutex> lk(k->mu);
  if (lane->waiting_on) lane->waiting_on->notify_all();
}

void push_cancel_error(lua_State *L) { lua_pushlightuserdata(L, &cancel_key); }

bool is_cancel_error(lua_State *L, int idx) {
  return lua_type(L, idx) == LUA_TLIGHTUSERDATA && lua_touserdata(L, idx) == &cancel_key;
}

}  // namespace lanes
}  // namespace morvex
