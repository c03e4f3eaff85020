// Opens random bytes as an in-memory archive and reads every member whole,
// in pieces, and two at a time, as LuaZip would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "memio.h"

namespace {

void read_all(ZZIP_FILE *f, size_t piece) {
  char buf[4096];
  if (piece > sizeof buf) piece = sizeof buf;
  while (zzip_file_read(f, buf, piece) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // zziplib reads in place: the bytes live in a block of exactly their size,
  // so a read past them shows up under the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  morvex::ZipMemFile *rec = morvex::zipmem_new(bytes.data(), bytes.size(), nullptr, nullptr);
  if (!rec) return 0;
  ZZIP_DIR *dir = morvex::zipmem_open_dir(rec);
  if (!dir) return 0;
  std::vector<std::string> names;
  ZZIP_DIRENT entry;
  while (zzip_dir_read(dir, &entry) && names.size() < 64) names.push_back(entry.d_name);
  ZZIP_FILE *prev = nullptr;
  for (const std::string &name : names) {
    ZZIP_FILE *f = zzip_file_open(dir, name.c_str(), 0);
    if (!f) continue;
    if (prev) {
      char a[7], b[7];
      zzip_file_read(prev, a, sizeof a);
      zzip_file_read(f, b, sizeof b);
      zzip_file_read(prev, a, sizeof a);
      zzip_file_close(prev);
    }
    prev = f;
  }
  if (prev) {
    read_all(prev, 1 + size % 97);
    zzip_file_close(prev);
  }
  for (const std::string &name : names) {
    ZZIP_FILE *f = zzip_file_open(dir, name.c_str(), 0);
    if (!f) continue;
    read_all(f, 4096);
    zzip_file_close(f);
  }
  zzip_dir_close(dir);
  return 0;
}
