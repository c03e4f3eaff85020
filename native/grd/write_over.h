// Writing a whole new content over an existing file in place, so that a
// write that fails leaves the old content.  Before anything is written the
// new size is checked against the process's file size limit and the disk
// space for it is reserved where the file system can do so; a failure of
// either touches nothing.  A write that fails all the same (an I/O error,
// space that could not be reserved) puts back the old bytes and the old
// length.  A file open for writing only cannot be read: its old bytes are
// not kept, and only the checks before writing protect it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace grd_target {

// Writes n bytes at offset `at` of fd, as pwrite(2) does.
using WriteAt = ssize_t (*)(int fd, const void *bytes, size_t n, off_t at);

// Replaces the content of the regular file open at fd by data[0, size) and
// makes it durable.  Returns null, or "png write fail" when the new content
// does not fit or could not be written (the old content then stays, as far
// as it could be written back).  `write_at` is the write used for the new
// bytes; the tests give one that fails part way.
const char *write_over(int fd, const uint8_t *data, size_t size, WriteAt write_at = nullptr);

}  // namespace grd_target
