// The profiler's call log: which lines it writes and the times in them.
#include "call_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace morvex {
namespace {

struct Line {
  int level;
  std::string source, name;
  int defined, current;
  double self, total;
};

// Runs `events` against a log on a memory stream and returns its lines,
// checking the header first.
template <class Events>
std::vector<Line> run(Events events) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buf, &size);
  {
    CallLog log(out);
    events(log);
  }
  fclose(out);
  std::string text(buf, size);
  free(buf);
  std::istringstream in(text);
  std::string row;
  std::getline(in, row);
  EXPECT_EQ(row + "\n", CallLog::kHeader);
  std::vector<Line> lines;
  while (std::getline(in, row)) {
    Line l;
    std::istringstream fields(row);
    std::string f[7];
    for (auto &field : f) std::getline(fields, field, '\t');
    l.level = std::stoi(f[0]);
    l.source = f[1];
    l.name = f[2];
    l.defined = std::stoi(f[3]);
    l.current = std::stoi(f[4]);
    l.self = std::stod(f[5]);
    l.total = std::stod(f[6]);
    lines.push_back(l);
  }
  return lines;
}

FrameInfo fn(const char *name, int defined = 10, int current = 3) {
  FrameInfo info;
  info.set_source("game.lua");
  info.set_name(name);
  info.line_defined = defined;
  info.current_line = current;
  return info;
}

// One event handled at `t` taking `cost` seconds of the profiler's time.
void at(CallLog &log, double t, double cost) { log.resume(t, t + cost); }

const void *const main_stack = "main";
const void *const co_stack = "co";

TEST(CallLog, NestedCallsSplitLocalAndTotalTime) {
  auto lines = run([](CallLog &log) {
    log.enter(main_stack, 1, fn("outer", 1, 7), 0.0);
    at(log, 0.0, 0.5);
    log.enter(main_stack, 2, fn("inner", 20, 4), 1.5);
    at(log, 1.5, 0.5);
    log.leave(main_stack, 2, 4.0);
    at(log, 4.0, 0.0);
    log.leave(main_stack, 1, 5.0);
    at(log, 5.0, 0.0);
  });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "inner");
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(lines[0].defined, 20);
  EXPECT_EQ(lines[0].current, 4);
  EXPECT_NEAR(lines[0].self, 2.0, 1e-6);   // 2.0 to 4.0
  EXPECT_NEAR(lines[0].total, 2.0, 1e-6);  // its own event's cost is not its time
  EXPECT_EQ(lines[1].name, "outer");
  EXPECT_EQ(lines[1].source, "game.lua");
  EXPECT_NEAR(lines[1].self, 2.0, 1e-6);   // 0.5 to 1.5 and 4.0 to 5.0
  EXPECT_NEAR(lines[1].total, 4.0, 1e-6);  // 5.0 less two events of 0.5
}

TEST(CallLog, FramesUnwoundByAnErrorEndAtTheNextReturn) {
  auto lines = run([](CallLog &log) {
    log.enter(main_stack, 1, fn("a"), 0.0);
    log.enter(main_stack, 2, fn("b"), 1.0);
    log.enter(main_stack, 3, fn("c"), 2.0);
    // c raised; the error was caught in a, which now returns.
    log.leave(main_stack, 1, 6.0);
  });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].name, "c");
  EXPECT_NEAR(lines[0].total, 4.0, 1e-6);
  EXPECT_EQ(lines[1].name, "b");
  EXPECT_NEAR(lines[1].self, 1.0, 1e-6);
  EXPECT_EQ(lines[2].name, "a");
  EXPECT_NEAR(lines[2].total, 6.0, 1e-6);
}

TEST(CallLog, ACallAtADepthAlreadyTakenFinishesTheOldFrame) {
  // A frame left behind by an error caught elsewhere, then a new call.
  auto lines = run([](CallLog &log) {
    log.enter(main_stack, 1, fn("main"), 0.0);
    log.enter(main_stack, 2, fn("first", 10, 3), 1.0);
    log.enter(main_stack, 2, fn("second", 20, 4), 3.0);
    log.leave(main_stack, 2, 4.0);
    log.leave(main_stack, 1, 5.0);
  });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].name, "first");
  EXPECT_NEAR(lines[0].total, 2.0, 1e-6);
  EXPECT_EQ(lines[1].name, "second");
  EXPECT_NEAR(lines[1].total, 1.0, 1e-6);
  EXPECT_EQ(lines[2].name, "main");
  EXPECT_NEAR(lines[2].self, 2.0, 1e-6);
}

TEST(CallLog, TailCallsAreNotLoggedUnderTheCallersName) {
  // outer does "return helper()" and helper does "return pcall(f)": the
  // engine reports each replacement under the name "outer" again.
  auto lines = run([](CallLog &log) {
    log.enter(main_stack, 1, fn("outer", 10, 3), 0.0);
    log.enter(main_stack, 1, fn("outer", 20, 3), 1.0);
    log.enter(main_stack, 1, fn("outer", -1, 3), 2.0);
    log.leave(main_stack, 1, 3.0);
    log.enter(main_stack, 1, fn("outer", 10, 5), 4.0);  // a new call
    log.leave(main_stack, 1, 5.0);
  });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].name, "outer");
  EXPECT_EQ(lines[1].name, "(tail call)");
  EXPECT_EQ(lines[1].defined, 20);
  EXPECT_EQ(lines[2].name, "(tail call)");
  EXPECT_EQ(lines[2].defined, -1);
  EXPECT_EQ(lines[3].name, "outer");
  EXPECT_EQ(lines[3].current, 5);
}

TEST(CallLog, ReturnsOfFramesOpenedBeforeTheLogAreIgnored) {
  auto lines = run([](CallLog &log) {
    log.leave(main_stack, 3, 0.0);
    log.enter(main_stack, 2, fn("later"), 1.0);
    log.leave(main_stack, 2, 2.0);
    log.leave(main_stack, 1, 3.0);
  });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].name, "later");
  EXPECT_NEAR(lines[0].total, 1.0, 1e-6);
}

TEST(CallLog, CoroutinesKeepStacksOfTheirOwn) {
  auto lines = run([](CallLog &log) {
    log.enter(main_stack, 1, fn("main"), 0.0);
    log.enter(main_stack, 2, fn("resume"), 1.0);
    log.enter(co_stack, 1, fn("body"), 1.0);     // the coroutine starts
    log.enter(co_stack, 2, fn("yield"), 3.0);    // and yields
    log.leave(main_stack, 2, 3.0);               // resume returns in main
    log.leave(main_stack, 1, 4.0);
    log.finish(4.0);                             // the coroutine never ends
  });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].name, "resume");
  EXPECT_NEAR(lines[0].total, 2.0, 1e-6);
  EXPECT_NEAR(lines[0].self, 0.0, 1e-6);        // the body ran meanwhile
  EXPECT_EQ(lines[1].name, "main");
  EXPECT_NEAR(lines[1].self, 2.0, 1e-6);
  EXPECT_EQ(lines[2].name, "yield");
  EXPECT_EQ(lines[3].name, "body");
  EXPECT_NEAR(lines[3].self, 2.0, 1e-6);
  EXPECT_NEAR(lines[3].total, 3.0, 1e-6);
}

TEST(CallLog, FinishWritesOpenFramesInnermostFirstAndDiscardDropsSome) {
  auto lines = run([](CallLog &log) {
    log.enter(main_stack, 1, fn("a"), 0.0);
    log.enter(main_stack, 2, fn("b"), 1.0);
    log.enter(main_stack, 3, fn("stop"), 2.0);
    log.discard(main_stack, 3);
    log.finish(2.0);
  });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "b");
  EXPECT_EQ(lines[1].name, "a");
  EXPECT_NEAR(lines[1].total, 2.0, 1e-6);
}

TEST(CallLog, FieldsStayOnOneLine) {
  auto lines = run([](CallLog &log) {
    FrameInfo info = fn("odd\tname\nhere");
    info.set_source(std::string(200, 's').c_str());
    log.enter(main_stack, 1, info, 0.0);
    log.leave(main_stack, 1, 1.0);
  });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].name, "odd name here");
  EXPECT_EQ(lines[0].source, std::string(63, 's'));
}

}  // namespace
}  // namespace morvex
