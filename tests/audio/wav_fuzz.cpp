// Feeds arbitrary bytes to the WAV reader, from memory and through a file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sod.h"

namespace {

void check_record(const morvex::sod *s) {
  int64_t want = int64_t{s->samples} * s->chanels * s->sample_size;
  if (s->data_sizeof != want || (s->data_sizeof > 0) != (s->data != nullptr)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  morvex::sod *s = morvex::sod_create();
  morvex::sod_load_data(s, data, size);
  check_record(s);
  // The file walk reads through stdio; a memory file stands in for a disk one.
  static int fd = memfd_create("wav", 0);
  if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size)) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    morvex::sod_load_file(s, path);
    check_record(s);
  }
  morvex::sod_destroy(s);
  return 0;
}
