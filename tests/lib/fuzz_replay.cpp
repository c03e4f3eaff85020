// Runs a fuzz target's entry point once over every file of its seed corpus,
// so the plain and sanitizer suites replay what the fuzzers found, without
// libFuzzer.  A folder that cannot be read whole fails the run.
//
//   replay_<name> <file or folder>...
//
// Folders are read with 64-bit offsets on 32-bit ARM too: ext4 gives a
// folder's entries 64-bit positions, which the 32-bit calls refuse under
// qemu-user (readdir then ends early, as if the folder were empty).
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int replay_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
  fflush(stdout);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 0;
}

int replay(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    fprintf(stderr, "cannot find %s\n", path.c_str());
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) return replay_file(path);
  DIR *dir = opendir(path.c_str());
  if (!dir) return 1;
  int failed = 0;
  for (;;) {
    errno = 0;
    dirent *e = readdir(dir);
    if (!e) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    failed |= replay(path + "/" + name);
  }
  if (errno != 0) {
    fprintf(stderr, "cannot read the folder %s: %s\n", path.c_str(), strerror(errno));
    failed = 1;
  }
  closedir(dir);
  return failed;
}

}  // namespace

int main(int argc, char **argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) failed |= replay(argv[i]);
  return failed;
}
