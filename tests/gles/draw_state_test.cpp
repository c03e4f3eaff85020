// The GL binding's draw record: which index bytes of a buffer it can vouch
// for, and which attributes a draw must check.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "draw_state.h"

namespace {

using morvex::gles::AttribRecord;
using morvex::gles::BufferBytes;
using morvex::gles::DrawState;
using morvex::gles::Source;

// Each byte equals its own index, so a value read back shows which source byte it came from.
const uint8_t kBytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST(GlesBufferBytes, KnownRanges) {
  const struct {
    const char *name;
    std::function<void(BufferBytes &)> make;
    uint32_t offset, size;
    // Whether known() must return a pointer at all; the bytes behind it are compared in
    // KeepsWhatWasWritten.
    bool known;
  } cases[] = {
      {"a new store with data", [](BufferBytes &b) { b.new_store(16, kBytes); }, 0, 16, true},
      {"a range inside", [](BufferBytes &b) { b.new_store(16, kBytes); }, 5, 3, true},
      {"a range past the store", [](BufferBytes &b) { b.new_store(16, kBytes); }, 14, 3,
       false},
      {"no data", [](BufferBytes &b) { b.new_store(16, nullptr); }, 0, 1, false},
      {"written in part", [](BufferBytes &b) {
         b.new_store(16, nullptr);
         b.update(4, 4, kBytes);
       }, 4, 4, true},
      {"reaching past the part written", [](BufferBytes &b) {
         b.new_store(16, nullptr);
         b.update(4, 4, kBytes);
       }, 4, 5, false},
      {"touching parts merge", [](BufferBytes &b) {
         b.new_store(16, nullptr);
         // Written out of order on purpose: 8..12 and 0..4 are separate parts until 4..8 touches
         // both, and only then is 0..12 one known range.
         b.update(8, 4, kBytes);
         b.update(0, 4, kBytes);
         b.update(4, 4, kBytes);
       }, 0, 12, true},
      {"overlapping parts merge", [](BufferBytes &b) {
         b.new_store(16, nullptr);
         b.update(2, 6, kBytes);
         b.update(10, 2, kBytes);
         // This write covers both earlier parts, 2..8 and 10..12, and the gap between them. The
         // next one, 11..16, shares only byte 11 with it and carries the known range to the end of
         // the store.
         b.update(0, 12, kBytes);
         b.update(11, 5, kBytes);
       }, 0, 16, true},
      {"a gap stays unknown", [](BufferBytes &b) {
         b.new_store(16, nullptr);
         b.update(0, 4, kBytes);
         // Byte 4 is never written: the parts are 0..4 and 5..9, so a query of nine bytes from 0
         // crosses the hole.
         b.update(5, 4, kBytes);
       }, 0, 9, false},
      {"an update past the store changes nothing", [](BufferBytes &b) {
         b.new_store(8, nullptr);
         // 4 + 8 = 12 runs past the 8-byte store, and the update is dropped whole rather than cut
         // short: bytes 4..8, which would have fitted, stay unknown.
         b.update(4, 8, kBytes);
       }, 4, 4, false},
      {"an update of no data forgets", [](BufferBytes &b) {
         b.new_store(16, kBytes);
         // The query looks at 8..12, outside the updated 0..4, because an update without data
         // makes the whole store unknown, not just its own range.
         b.update(0, 4, nullptr);
       }, 8, 4, false},
      {"a second new store drops the old bytes", [](BufferBytes &b) {
         b.new_store(16, kBytes);
         b.new_store(16, nullptr);
       }, 0, 4, false},
  };
  for (const auto &c : cases) {
    BufferBytes b;
    c.make(b);
    EXPECT_EQ(b.known(c.offset, c.size) != nullptr, c.known) << c.name;
  }
}

TEST(GlesBufferBytes, KeepsWhatWasWritten) {
  BufferBytes b;
  b.new_store(8, kBytes);
  const uint8_t patch[2] = {99, 98};
  b.update(3, 2, patch);
  const uint8_t want[8] = {0, 1, 2, 99, 98, 5, 6, 7};
  ASSERT_NE(b.known(0, 8), nullptr);
  EXPECT_EQ(memcmp(b.known(0, 8), want, 8), 0);
  // The returned pointer starts at the offset asked for, not at the start of the store, so element
  // 0 here is byte 3.
  EXPECT_EQ(b.known(3, 2)[0], 99);
}

// Many small disjoint writes, then one that joins them: no quadratic work.
TEST(GlesBufferBytes, ManyPartsStayCheap) {
  BufferBytes b;
  const uint32_t n = 200000;
  b.new_store(2 * n, nullptr);
  // Only even offsets are written, which leaves 200000 one-byte parts that never touch.
  for (uint32_t i = 0; i < n; i++) b.update(2 * i, 1, kBytes);
  EXPECT_EQ(b.known(0, 2), nullptr);
  std::vector<uint8_t> all(2 * n, 1);
  b.update(0, 2 * n, all.data());
  EXPECT_NE(b.known(0, 2 * n), nullptr);
}

TEST(GlesLargestIndex, TypesAndRestart) {
  const uint16_t shorts[4] = {3, 0xffff, 7, 1};
  const uint32_t ints[3] = {5, 0xffffffffu, 100000000};
  const uint8_t bytes[3] = {9, 0xff, 2};
  // Arguments are the indices, their count, the bytes per index and whether restart is on. Without
  // restart the all-ones value counts as an ordinary index; with it, that value is skipped and 9
  // is the largest.
  EXPECT_EQ(morvex::gles::largest_index(bytes, 3, 1, false), 0xffu);
  EXPECT_EQ(morvex::gles::largest_index(bytes, 3, 1, true), 9u);
  EXPECT_EQ(morvex::gles::largest_index(shorts, 4, 2, false), 0xffffu);
  EXPECT_EQ(morvex::gles::largest_index(shorts, 4, 2, true), 7u);
  EXPECT_EQ(morvex::gles::largest_index(ints, 3, 4, true), 100000000u);
  // An empty list gives 0, the same answer as a list holding only index 0.
  EXPECT_EQ(morvex::gles::largest_index(ints, 0, 4, false), 0u);
}

TEST(GlesDrawState, RiskyAttributes) {
  DrawState s;
  AttribRecord client;
  client.source = Source::kClient;
  client.length = 32;
  AttribRecord buffer;
  buffer.source = Source::kBuffer;
  buffer.buffer = 5;
  // With a buffer as source the pointer is an offset into it. Whether it is zero decides what the
  // attribute becomes once the buffer is deleted.
  buffer.pointer = 0x10000;
  AttribRecord at_zero = buffer;
  at_zero.pointer = 0;
  at_zero.buffer = 6;

  s.set_attrib(1, client);
  EXPECT_EQ(s.risky(), 0u) << "a disabled client array is not read";
  s.set_enabled(1, true);
  // Bit n of the mask stands for attribute n.
  EXPECT_EQ(s.risky(), uint64_t{1} << 1);
  s.set_enabled(2, true);
  s.set_attrib(2, buffer);
  s.set_enabled(3, true);
  s.set_attrib(3, at_zero);
  EXPECT_EQ(s.risky(), uint64_t{1} << 1) << "a new pointer keeps the enabled flag";
  s.delete_buffer(7);
  EXPECT_EQ(s.risky(), uint64_t{1} << 1) << "another buffer";
  // Attribute 2 used buffer 5 at a nonzero offset, so it turns unbacked and risky, yet keeps the
  // buffer's name.
  s.delete_buffer(5);
  EXPECT_EQ(s.attrib(2).source, Source::kUnbacked);
  EXPECT_EQ(s.attrib(2).buffer, 5u);
  EXPECT_EQ(s.risky(), (uint64_t{1} << 1) | (uint64_t{1} << 2));
  s.delete_buffer(6);
  EXPECT_EQ(s.attrib(3).source, Source::kNone) << "offset 0 becomes the null pointer";
  EXPECT_EQ(s.risky(), (uint64_t{1} << 1) | (uint64_t{1} << 2) | (uint64_t{1} << 3))
      << "GL reads an enabled attribute with no array from the null pointer";
  s.set_enabled(1, false);
  s.set_enabled(3, false);
  // Attribute 63 takes the top bit of the 64-bit mask, so a shift done in 32 bits would lose it.
  s.set_enabled(63, true);
  s.set_attrib(63, client);
  EXPECT_EQ(s.risky(), (uint64_t{1} << 2) | (uint64_t{1} << 63));
  s.set_enabled(5, true);
  EXPECT_EQ(s.risky(), (uint64_t{1} << 2) | (uint64_t{1} << 5) | (uint64_t{1} << 63))
      << "enabled with no array ever given";
}

TEST(GlesDrawState, BufferRecords) {
  DrawState s;
  // buffer() makes the record when there is none, while find_buffer() only looks and returns null.
  s.buffer(4).new_store(16, kBytes);
  ASSERT_NE(s.find_buffer(4), nullptr);
  s.forget_buffer(4);
  EXPECT_EQ(s.find_buffer(4), nullptr) << "a new name knows nothing";
  s.buffer(4).new_store(16, kBytes);
  s.set_array_buffer(4);
  s.delete_buffer(4);
  EXPECT_EQ(s.find_buffer(4), nullptr);
  EXPECT_EQ(s.array_buffer(), 0u) << "GL unbinds a buffer it deletes";
}

}  // namespace
