// Writing a PNG's bytes over a file in place: a write that fails part way
// leaves the old content and length, a content past the file size limit is
// refused before a byte is written, and a write that succeeds leaves
// exactly the new content.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "write_over.h"

namespace {

// A file of its own in a new folder, removed at the end.
struct TempFile {
  std::string dir, path;
  TempFile() {
    char pattern[] = "/tmp/write_over.XXXXXX";
    dir = mkdtemp(pattern);
    path = dir + "/f.png";
  }
  ~TempFile() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  void put(const std::string &bytes) const {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
  }
  std::string get() const {
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY);
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    if (fd >= 0) close(fd);
    return out;
  }
};

// Writes that fail once `budget` bytes have gone through; with `scribble`
// the failing write first changes its bytes, as a write that reports an
// I/O error may have done.
size_t budget;
bool scribble;
ssize_t failing_write(int fd, const void *bytes, size_t n, off_t at) {
  if (budget == 0) {
    if (scribble && pwrite(fd, "!!!!", n < 4 ? n : 4, at) < 0) return -1;
    errno = EIO;
    return -1;
  }
  if (n > budget) n = budget;  // a short write, then the failure
  const ssize_t k = pwrite(fd, bytes, n, at);
  if (k > 0) budget -= size_t(k);
  return k;
}

std::string pattern(char c, size_t n) {
  std::string s(n, c);
  for (size_t i = 0; i < n; i += 7) s[i] = char('a' + i % 26);
  return s;
}

TEST(WriteOver, AFailedWriteLeavesTheOldContent) {
  const struct {
    const char *name;
    size_t old_size, new_size, budget;
    bool scribble, write_only;
    const char *err;
  } cases[] = {
      {"longer, fails part way", 3000, 9000, 5000, false, false, "png write fail"},
      {"longer, fails past the old end", 3000, 9000, 4000, true, false, "png write fail"},
      {"shorter, fails part way", 9000, 3000, 1000, true, false, "png write fail"},
      {"fails at once", 500, 800, 0, true, false, "png write fail"},
      {"over an empty file", 0, 800, 100, false, false, "png write fail"},
      {"longer, succeeds", 3000, 9000, 100000, false, false, nullptr},
      {"shorter, succeeds", 9000, 3000, 100000, false, false, nullptr},
      {"write only, succeeds", 9000, 3000, 100000, false, true, nullptr},
  };
  for (const auto &c : cases) {
    TempFile f;
    const std::string before = pattern('o', c.old_size), after = pattern('n', c.new_size);
    f.put(before);
    const int fd = open(f.path.c_str(), c.write_only ? O_WRONLY : O_RDWR);
    ASSERT_GE(fd, 0) << c.name;
    budget = c.budget;
    scribble = c.scribble;
    const char *err = grd_target::write_over(
        fd, reinterpret_cast<const uint8_t *>(after.data()), after.size(), failing_write);
    close(fd);
    if (c.err) {
      EXPECT_STREQ(err, c.err) << c.name;
      EXPECT_EQ(f.get(), before) << c.name;
    } else {
      EXPECT_EQ(err, nullptr) << c.name;
      EXPECT_EQ(f.get(), after) << c.name;
    }
  }
}

// Under a file size limit, with SIGXFSZ left at its default (which ends
// the process at a write past the limit): a content that does not fit is
// refused before anything is written; one that fits is written.
TEST(WriteOver, TheFileSizeLimitIsCheckedFirst) {
  const struct {
    size_t new_size;
    bool fits;
  } cases[] = {{2049, false}, {100000, false}, {2048, true}, {100, true}};
  for (const auto &c : cases) {
    TempFile f;
    const std::string before = pattern('o', 1500), after = pattern('n', c.new_size);
    f.put(before);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit = {2048, 2048};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      const int fd = open(f.path.c_str(), O_RDWR);
      const char *err = grd_target::write_over(
          fd, reinterpret_cast<const uint8_t *>(after.data()), after.size());
      _exit(err ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.new_size << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.fits ? 0 : 1) << c.new_size;
    EXPECT_EQ(f.get(), c.fits ? after : before) << c.new_size;
  }
}

}  // namespace
