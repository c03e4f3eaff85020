/*
 * Keeps the open calls of each stack and writes a tab-separated row when a call ends, so inner
 * calls come before their callers. Entering, leaving and finishing first charge the time since the
 * last event to the top call of the running stack, and only then change the frames. Callers pass
 * the clock in, and resume moves it past the time spent on logging, so that time is charged to no
 * call.
 */
#include "call_log.h"

#include <cstring>

namespace morvex {
namespace {

void copy_field(char *dst, size_t size, const char *src) {
  size_t i = 0;
  for (; src && src[i] && i + 1 < size; i++) {
    // A tab or line break inside a field would split the row.
    char c = src[i];
    dst[i] = (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  }
  dst[i] = '\0';
}

}  // namespace

const char CallLog::kTailCall[] = "(tail call)";

const char CallLog::kHeader[] =
    "stack_level\tfile_defined\tfunction_name\tline_defined\tcurrent_line\t"
    "local_time\ttotal_time\n";

void FrameInfo::set_source(const char *text) { copy_field(source, sizeof source, text); }
void FrameInfo::set_name(const char *text) { copy_field(name, sizeof name, text); }

CallLog::CallLog(FILE *out) : out_(out) { fputs(kHeader, out_); }

void CallLog::charge(double now) {
  if (running_) {
    auto it = stacks_.find(running_);
    if (it != stacks_.end() && !it->second.empty()) it->second.back().local += now - last_;
  }
  last_ = now;
}

void CallLog::write(const Frame &f, double now) {
  // A call begun at 10 and ended at 15, with overhead grown by 1 in between, totals 4.
  double total = (now - f.start) - (overhead_ - f.overhead_at_start);
  if (total < f.local) total = f.local;
  fprintf(out_, "%d\t%s\t%s\t%d\t%d\t%.6f\t%.6f\n", f.depth, f.info.source, f.info.name,
          f.info.line_defined, f.info.current_line, f.local, total);
}

void CallLog::pop_deeper(Stack &frames, int depth, double now) {
  while (!frames.empty() && frames.back().depth > depth) {
    write(frames.back(), now);
    frames.pop_back();
  }
}

void CallLog::enter(const void *stack, int depth, const FrameInfo &info, double now) {
  // Must run while running_ still names the old stack, so the elapsed time goes to the call that
  // was active until now.
  charge(now);
  Stack &frames = stacks_[stack];
  // A frame at this depth or deeper is gone: unwound, or replaced by a tail call.
  pop_deeper(frames, depth, now);
  bool tail = false;
  if (!frames.empty() && frames.back().depth == depth) {
    const Frame &old = frames.back();
    tail = strcmp(old.called_as, info.name) == 0 && old.info.current_line == info.current_line;
    write(old, now);
    frames.pop_back();
  }
  frames.push_back(Frame{info, "", depth, now, overhead_, 0});
  Frame &f = frames.back();
  // Kept apart from the shown name, so a further tail call still matches after that name becomes
  // kTailCall.
  memcpy(f.called_as, info.name, sizeof f.called_as);
  if (tail) f.info.set_name(kTailCall);
  running_ = stack;
}

void CallLog::leave(const void *stack, int depth, double now) {
  charge(now);
  running_ = stack;
  auto it = stacks_.find(stack);
  if (it == stacks_.end()) return;
  Stack &frames = it->second;
  pop_deeper(frames, depth, now);
  if (!frames.empty() && frames.back().depth == depth) {
    write(frames.back(), now);
    frames.pop_back();
  }
  if (frames.empty()) stacks_.erase(it);
}

void CallLog::resume(double began, double now) {
  overhead_ += now - began;
  last_ = now;
}

// Drops the frames at this depth and deeper without writing rows for them.
void CallLog::discard(const void *stack, int depth) {
  auto it = stacks_.find(stack);
  if (it == stacks_.end()) return;
  Stack &frames = it->second;
  while (!frames.empty() && frames.back().depth >= depth) frames.pop_back();
  if (frames.empty()) stacks_.erase(it);
}

void CallLog::finish(double now) {
  charge(now);
  for (auto &entry : stacks_) pop_deeper(entry.second, 0, now);
  stacks_.clear();
  running_ = nullptr;
}

}  // namespace morvex
