// Writing a new content over a file in place, keeping the old one on
// failure (write_over.h).
#include "write_over.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace grd_target {

namespace {

const char kFail[] = "png write fail";

ssize_t plain_write_at(int fd, const void *bytes, size_t n, off_t at) {
  return pwrite(fd, bytes, n, at);
}

// Whether an offset or size fits off_t (32 bits on some 32-bit builds).
bool fits_off(uint64_t n) {
  return n <= uint64_t(std::numeric_limits<off_t>::max());
}

// Writes p[0, n) at offset `at`; false when a write fails or writes nothing.
bool write_all(WriteAt write_at, int fd, const uint8_t *p, size_t n, size_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t k = write_at(fd, p + done, n - done, off_t(at + done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += size_t(k);
  }
  return true;
}

// Reads the n bytes at the start of fd into p; false when fewer are there.
bool read_all(int fd, uint8_t *p, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t k = pread(fd, p + done, n - done, off_t(done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += size_t(k);
  }
  return true;
}

// Whether a content of `size` bytes can be written to fd: within the file
// size limit (past which a write raises SIGXFSZ or fails with EFBIG), and
// with the disk space reserved.  A file system that cannot reserve space
// is written all the same.
bool fits(int fd, size_t size) {
  if (!fits_off(size)) return false;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      uint64_t(size) > uint64_t(limit.rlim_cur))
    return false;
  if (size == 0) return true;
  // FALLOC_FL_KEEP_SIZE: the blocks are taken, the file's length stays.
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0) return true;
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
}

// Writes the new content and makes it durable; false at the first failure.
bool write_new(WriteAt write_at, int fd, const uint8_t *data, size_t size, size_t old_size) {
  if (!write_all(write_at, fd, data, size, 0)) return false;
  if (size < old_size && ftruncate(fd, off_t(size)) != 0) return false;
  return fsync(fd) == 0;
}

}  // namespace

const char *write_over(int fd, const uint8_t *data, size_t size, WriteAt write_at) {
  if (!write_at) write_at = plain_write_at;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > SIZE_MAX) return kFail;
  const size_t old_size = size_t(st.st_size);
  if (!fits(fd, size)) return kFail;

  // The old content, to be put back should the write fail.
  const int mode = fcntl(fd, F_GETFL);
  const bool readable = mode >= 0 && (mode & O_ACCMODE) == O_RDWR;
  uint8_t *old = nullptr;
  if (readable && old_size > 0) {
    old = static_cast<uint8_t *>(malloc(old_size));
    if (!old || !read_all(fd, old, old_size)) {
      free(old);
      return kFail;
    }
  }

  if (write_new(write_at, fd, data, size, old_size)) {
    free(old);
    return nullptr;
  }
  if (readable) {
    // Every old byte goes back (a write that failed may have changed some
    // past those it reported, and a shortened file has lost its tail),
    // then the old length.
    // Nothing more can be done should these fail: the save fails either way.
    if (write_all(plain_write_at, fd, old, old_size, 0) && size > old_size &&
        ftruncate(fd, off_t(old_size)) != 0) {
    }
    fsync(fd);
  }
  free(old);
  return kFail;
}

}  // namespace grd_target
