// Copying values from one state to another, for lane arguments and results
// and for linda data.
//
// nil, booleans, numbers, strings and light userdata are copied as they are;
// tables deeply, with their metatables, keeping shared and cyclic parts
// shared; Lua functions as their bytecode with each upvalue copied in turn
// and the receiving state's globals as environment; lindas as the receiving
// state's proxy of the same linda.  Library tables and C functions are not
// copied but found again by name in the receiving state (its own `string`,
// `string.format`, `morvex.pack`, ...); a library the receiving state cannot
// find is copied as a table; the globals table becomes the receiving state's
// globals.  Other userdata and coroutines cannot be copied.
//
// A copy goes through a Parcel, a form of the values that belongs to no
// state: staging reads the source state and unstaging builds the values in
// the receiving one, so the two states are never touched at the same time.
// A linda operation stages a script state's values before it locks the
// keeper and unstages into a script state after it has unlocked it, so the
// collector of a script state (and with it any finalizer written in Lua)
// never runs while the keeper is locked.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <string>
#include <vector>

namespace morvex {
namespace lanes {

struct Linda;

class Parcel {
 public:
  Parcel() = default;
  Parcel(const Parcel &) = delete;
  Parcel &operator=(const Parcel &) = delete;
  ~Parcel() { clear(); }

  // Reads the n values of S's stack from index `first`.  On failure (also
  // when the parcel itself finds no memory) the parcel is left empty and
  // *err says why.  S's stack is left as it was.
  // Allocates in S only to bring its index of libraries up to date.
  bool stage(lua_State *S, int first, int n, std::string *err);

  // Pushes the staged values onto D, in order.  With allow_require, a
  // library that D has not loaded is required there (only when D runs on
  // the calling thread and is not the keeper).  On failure D's stack is left
  // as it was and *err says why; a memory error in D is raised.
  bool unstage(lua_State *D, bool allow_require, std::string *err) const;

  int size() const { return count_; }
  void clear();

 private:
  friend class Stager;
  friend class Unstager;

  std::string code_;             // the values, one after another
  std::vector<uint32_t> defs_;   // where each table or function is defined, by id
  std::vector<Linda *> lindas_;  // each holds a reference to its linda
  int count_ = 0;
};

// Copies the n values of S's stack from index `first` onto D through a
// parcel (see Parcel::stage and Parcel::unstage).
bool copy_values(lua_State *S, int first, int n, lua_State *D, bool allow_require,
                 std::string *err);

}  // namespace lanes
}  // namespace morvex
