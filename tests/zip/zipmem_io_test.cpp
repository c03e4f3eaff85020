// The plug-in I/O over memory blocks that zziplib reads in-memory archives
// through: positions, reads at the end, descriptors that lead nowhere, and
// when the release hook runs.
#include <fcntl.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "memio.h"

namespace morvex {
namespace {

// Thin forwarding to the function table in zipmem_io.fd, so the tests exercise the same entry
// points that are handed to zziplib.
struct Io {
  int open(const char *name) { return zipmem_io.fd.open(name, O_RDONLY); }
  int close(int fd) { return zipmem_io.fd.close(fd); }
  zzip_ssize_t read(int fd, void *buf, zzip_size_t len) { return zipmem_io.fd.read(fd, buf, len); }
  zzip_off_t seek(int fd, zzip_off_t off, int whence) { return zipmem_io.fd.seeks(fd, off, whence); }
  zzip_off_t size(int fd) { return zipmem_io.fd.filesize(fd); }
  zzip_ssize_t write(int fd, const void *buf, zzip_size_t len) { return zipmem_io.fd.write(fd, buf, len); }
};

// ctx must point to an int that outlives the record, since the hook writes through it when the
// record is released.
void count_release(void *ctx) { ++*static_cast<int *>(ctx); }

// The offset type's own range: 64 bits on most systems, a 32-bit long on
// 32-bit ARM.
constexpr zzip_off_t kOffMax = std::numeric_limits<zzip_off_t>::max();
constexpr zzip_off_t kOffMin = std::numeric_limits<zzip_off_t>::min();

// Each test starts with a live record over ten digits and an open descriptor for it. The release
// counter is a fixture member, so it is still valid when TearDown closes the descriptor.
class ZipMemIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The length leaves out the terminating NUL: 11 - 1 = 10, so the end position in these tests
    // is 10.
    rec = zipmem_new(bytes, sizeof bytes - 1, count_release, &released);
    ASSERT_NE(rec, nullptr);
    fd = io.open(zipmem_name(rec));
    ASSERT_GT(fd, 0);
  }
  void TearDown() override {
    // Closing ends the record, so a test that closes fd itself must set it to -1 first. It also
    // stays -1 if SetUp stops before the open.
    if (fd > 0) io.close(fd);
  }
  const char bytes[11] = "0123456789";
  Io io;
  ZipMemFile *rec = nullptr;
  int fd = -1;
  int released = 0;
};

TEST_F(ZipMemIo, SeeksClampToTheBlock) {
  // Whence 0 counts from the start, 1 from the current position, 2 from the end. For example {6,
  // -7, 1, 0} gives 6 - 7 = -1, held at 0, and {0, -4, 2, 6} gives 10 - 4 = 6. With {5, kOffMax,
  // 1, 10} the plain sum would overflow the signed type, so the clamp can't rely on adding first.
  struct Case {
    zzip_off_t start, offset;
    int whence;
    zzip_off_t want;
  } cases[] = {
      {0, 4, 0, 4},           {0, -3, 0, 0},          {0, 11, 0, 10},
      {6, 2, 1, 8},           {6, -2, 1, 4},          {6, 5, 1, 10},
      {6, -7, 1, 0},          {0, -4, 2, 6},          {0, 3, 2, 10},
      {0, -11, 2, 0},         {0, kOffMax, 0, 10},    {5, kOffMax, 1, 10},
      {5, kOffMin, 1, 0},     {0, kOffMin, 2, 0},     {0, kOffMax, 2, 10},
      {3, 1, 7, 3},  // an unknown whence leaves the position
  };
  for (const Case &c : cases) {
    ASSERT_EQ(io.seek(fd, c.start, 0), c.start);
    EXPECT_EQ(io.seek(fd, c.offset, c.whence), c.want)
        << "from " << c.start << " by " << c.offset << " whence " << c.whence;
    // A zero move from the current position reads it back, which shows that the clamped value was
    // stored and not just returned.
    EXPECT_EQ(io.seek(fd, 0, 1), c.want) << "the position kept";
  }
}

TEST_F(ZipMemIo, ReadsWholeOrNothing) {
  char buf[16] = {};
  ASSERT_EQ(io.seek(fd, 7, 0), 7);
  // Only 3 bytes remain at position 7, and a request for 4 fails instead of being shortened to 3.
  EXPECT_EQ(io.read(fd, buf, 4), -1) << "one byte past the end";
  EXPECT_EQ(io.seek(fd, 0, 1), 7) << "a failed read leaves the position";
  EXPECT_EQ(io.read(fd, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(io.seek(fd, 0, 1), 10);
  EXPECT_EQ(io.read(fd, buf, 0), 0);
  // With a 64-bit size_t, 10 + SIZE_MAX wraps to 9, which would pass a plain "position + length <=
  // 10" check and overrun buf.
  EXPECT_EQ(io.read(fd, buf, SIZE_MAX), -1) << "a length that wraps a 64-bit sum";
  EXPECT_EQ(io.seek(fd, 2, 0), 2);
  // The same trap from position 2: 2 + (SIZE_MAX - 1) wraps to 0.
  EXPECT_EQ(io.read(fd, buf, SIZE_MAX - 1), -1);
  EXPECT_EQ(io.size(fd), 10);
  EXPECT_EQ(io.write(fd, "x", 1), 0) << "writes are ignored";
  EXPECT_EQ(std::string(bytes), "0123456789");
}

// zziplib reads every position and the size as a zzip_off_t: a block larger
// than that type holds would report sizes and positions that wrap.
TEST(ZipMemNew, RefusesBlocksPastTheOffsetRange) {
  const char byte = 0;
  const uint64_t most = static_cast<uint64_t>(kOffMax);
  // The sum is made in uint64_t, because adding 1 to kOffMax in its own signed type would
  // overflow.
  ZipMemFile *rec = zipmem_new(&byte, most + 1, nullptr, nullptr);
  EXPECT_EQ(rec, nullptr) << "a block of " << most + 1 << " bytes";
  zipmem_free(rec);
  // The largest block the type holds is taken (its bytes are never read).
  rec = zipmem_new(&byte, most, nullptr, nullptr);
  ASSERT_NE(rec, nullptr);
  int fd = zipmem_io.fd.open(zipmem_name(rec), O_RDONLY);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(zipmem_io.fd.filesize(fd), kOffMax);
  EXPECT_EQ(zipmem_io.fd.seeks(fd, kOffMax, 0), kOffMax);
  // From kOffMax, moving by kOffMin lands on -1, which is held at 0.
  EXPECT_EQ(zipmem_io.fd.seeks(fd, kOffMin, 1), 0);
  zipmem_free(rec);
}

TEST_F(ZipMemIo, OnlyLiveRecordsOpen) {
  char copy[64];
  // The copy has the same leading bytes at another address, so matching text alone must not be
  // enough to open a record.
  memcpy(copy, zipmem_name(rec), 8);
  EXPECT_EQ(io.open(copy), -1) << "a copy of the record is not the record";
  EXPECT_EQ(io.open("ZIP.zip"), -1);
  EXPECT_EQ(io.open(zipmem_name(rec)), fd) << "the record opens as its own descriptor";

  ASSERT_EQ(io.close(fd), 0);
  EXPECT_EQ(released, 1) << "closing releases the record once";
  char buf[1];
  // The closed descriptor must fail just like numbers that lead to no record. Write returns -1
  // here, against 0 on a live descriptor, and the repeated close must not run the hook again.
  for (int bad : {fd, 0, -1, INT_MAX}) {
    EXPECT_EQ(io.read(bad, buf, 1), -1) << bad;
    EXPECT_EQ(io.seek(bad, 0, 0), -1) << bad;
    EXPECT_EQ(io.size(bad), -1) << bad;
    EXPECT_EQ(io.write(bad, buf, 1), -1) << bad;
    EXPECT_EQ(io.close(bad), -1) << bad;
  }
  EXPECT_EQ(released, 1);
  fd = -1;
}

// An archive of one stored member "a.txt" holding "hi\n", as made by zip -X -0.
const unsigned char kOneZip[] = {
    0x50, 0x4b, 0x03, 0x04, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0xdd, 0x93, 0x95, 0x5d, 0x7a,
    0x7a, 0x6f, 0xed, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
    0x61, 0x2e, 0x74, 0x78, 0x74, 0x68, 0x69, 0x0a, 0x50, 0x4b, 0x01, 0x02, 0x1e, 0x03, 0x0a,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xdd, 0x93, 0x95, 0x5d, 0x7a, 0x7a, 0x6f, 0xed, 0x03, 0x00,
    0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xa4, 0x81, 0x00, 0x00, 0x00, 0x00, 0x61, 0x2e, 0x74, 0x78, 0x74, 0x50,
    0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x33, 0x00, 0x00, 0x00,
    0x26, 0x00, 0x00, 0x00, 0x00, 0x00,
};

TEST(ZipMemDir, ReleaseRunsWhenZziplibClosesTheArchive) {
  int released = 0;
  ZipMemFile *rec = zipmem_new(kOneZip, sizeof kOneZip, count_release, &released);
  ASSERT_NE(rec, nullptr);
  ZZIP_DIR *dir = zipmem_open_dir(rec);
  ASSERT_NE(dir, nullptr);
  ZZIP_FILE *f = zzip_file_open(dir, "a.txt", 0);
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  // Asking for 8 bytes of a 3-byte member gives a short count, unlike the block reads below
  // zziplib, which fail whole. The zeroed buffer terminates the text for the next check.
  EXPECT_EQ(zzip_file_read(f, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf), "hi\n");

  // An open member keeps the archive (and so its bytes) in use.
  zzip_dir_close(dir);
  EXPECT_EQ(released, 0);
  zzip_file_close(f);
  EXPECT_EQ(released, 1);
}

TEST(ZipMemDir, BytesThatAreNoArchiveFreeTheRecordWithoutRelease) {
  // The last input is the valid archive without its final 22 bytes, so it begins like a zip and
  // must still be refused. The empty one shows that a zero-length block gets a record.
  const std::string inputs[] = {"", "PK", "not a zip archive at all", std::string(64, '\0'),
                                std::string(reinterpret_cast<const char *>(kOneZip), sizeof kOneZip - 22)};
  for (const std::string &in : inputs) {
    int released = 0;
    ZipMemFile *rec = zipmem_new(in.data(), in.size(), count_release, &released);
    ASSERT_NE(rec, nullptr);
    // A failed open has already freed the record, so rec must not be used or freed afterwards. The
    // hook stays silent, which leaves the bytes with the caller.
    EXPECT_EQ(zipmem_open_dir(rec), nullptr) << in.size() << " bytes";
    EXPECT_EQ(released, 0);
  }
}

}  // namespace
}  // namespace morvex
