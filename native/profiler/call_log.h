// The call log of the profiler: one line per finished function call, with
// the time spent in the function itself and the time including its callees.
//
// Events come from a call/return hook.  Each coroutine has a stack of its
// own, told apart by an opaque pointer; `depth` is the number of frames on
// that coroutine's stack, the new or returning frame included.  Depths keep
// the log right when frames vanish without a return event (an error unwound
// them, or a tail call replaced one): such frames are finished at the next
// event that shows they are gone.  The engine names a tail-called function
// after the call that made the frame it replaced, so a call that replaces a
// frame of the same name called from the same line is logged as
// "(tail call)" instead.
//
// Times are seconds on one clock chosen by the caller.  The time the caller
// spends handling each event is passed to resume() and is subtracted from
// every frame that was running meanwhile, so the log does not count the
// profiler's own work.  No Lua here.
#pragma once

#include <cstdio>
#include <unordered_map>
#include <vector>

namespace morvex {

// What the log prints about a function.  Texts are cut to fit and tabs or
// line breaks in them become spaces, so every record stays one line.
struct FrameInfo {
  char source[64] = "";
  char name[64] = "";
  int line_defined = -1;
  int current_line = -1;  // the caller's line that made the call

  void set_source(const char *text);
  void set_name(const char *text);
};

class CallLog {
 public:
  // Writes the header line to `out`; the caller keeps ownership of `out`.
  explicit CallLog(FILE *out);

  void enter(const void *stack, int depth, const FrameInfo &info, double now);
  void leave(const void *stack, int depth, double now);

  // Marks the end of an event's handling that began at `began`.
  void resume(double began, double now);

  // Writes every open frame of every stack as finished at `now`.
  void finish(double now);

  // Drops the open frames of `stack` at `depth` and deeper without writing
  // them (the profiler's own stop call).
  void discard(const void *stack, int depth);

  static const char kHeader[];
  static const char kTailCall[];

 private:
  struct Frame {
    FrameInfo info;
    char called_as[sizeof(FrameInfo::name)];  // the name the hook gave
    int depth;
    double start;
    double overhead_at_start;
    double local;
  };
  using Stack = std::vector<Frame>;

  void charge(double now);
  void write(const Frame &f, double now);
  void pop_deeper(Stack &frames, int depth, double now);

  FILE *out_;
  std::unordered_map<const void *, Stack> stacks_;
  const void *running_ = nullptr;  // the stack whose top frame runs now
  double last_ = 0;                // when the last event's handling ended
  double overhead_ = 0;            // total time spent handling events
};

}  // namespace morvex
