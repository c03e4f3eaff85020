#include "memio.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace morvex {

struct ZipMemFile {
  char magic[8];
  const unsigned char *data;
  uint64_t size;
  uint64_t pos;  // always within 0..size
  int fd;        // slot index + 1 while registered, else 0
  bool opening;  // zipmem_open_dir is running on it
  bool closed;   // zziplib closed it while it was opening
  ZipMemRelease release;
  void *ctx;
};

namespace {

const char kMagic[8] = {'Z', 'I', 'P', 0, 'D', 'A', 'T', 0};

// Live records by descriptor.  Archives may be opened and closed on several
// threads at once (one script state each), so the table is locked; a record
// itself is only ever touched by the thread whose state owns its archive.
std::mutex table_mutex;
std::vector<ZipMemFile *> &table() {
  static auto *slots = new std::vector<ZipMemFile *>;  // outlives every exit path
  return *slots;
}

bool zipmem_check(const ZipMemFile *rec) {
  return rec && memcmp(rec->magic, kMagic, sizeof kMagic) == 0;
}

// The live record behind a descriptor, or null.
ZipMemFile *find(int fd) {
  std::lock_guard<std::mutex> lock(table_mutex);
  std::vector<ZipMemFile *> &slots = table();
  if (fd < 1 || static_cast<size_t>(fd) > slots.size()) return nullptr;
  ZipMemFile *rec = slots[fd - 1];
  return zipmem_check(rec) ? rec : nullptr;
}

bool enter(ZipMemFile *rec) {
  std::lock_guard<std::mutex> lock(table_mutex);
  std::vector<ZipMemFile *> &slots = table();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) {
      slots[i] = rec;
      rec->fd = static_cast<int>(i + 1);
      return true;
    }
  }
  if (slots.size() >= static_cast<size_t>(INT_MAX)) return false;
  try {
    slots.push_back(rec);
  } catch (const std::bad_alloc &) {
    return false;
  }
  rec->fd = static_cast<int>(slots.size());
  return true;
}

void leave(ZipMemFile *rec) {
  std::lock_guard<std::mutex> lock(table_mutex);
  if (rec->fd > 0) table()[rec->fd - 1] = nullptr;
  rec->fd = 0;
}

void destroy(ZipMemFile *rec) {
  memset(rec->magic, 0, sizeof rec->magic);
  free(rec);
}

int zipmem_open(zzip_char_t *name, int flags, ...) {
  std::lock_guard<std::mutex> lock(table_mutex);
  for (ZipMemFile *rec : table())
    if (rec && reinterpret_cast<const char *>(rec) == name && zipmem_check(rec)) return rec->fd;
  return -1;
}

int zipmem_close(int fd) {
  ZipMemFile *rec = find(fd);
  if (!rec) return -1;
  leave(rec);
  if (rec->opening) {
    rec->closed = true;  // zipmem_open_dir frees it
    return 0;
  }
  if (rec->release) rec->release(rec->ctx);
  destroy(rec);
  return 0;
}

// A read past the end fails as a whole: zziplib never asks for more than the
// archive claims to hold, so a short read can only mean damaged data.
zzip_ssize_t zipmem_read(int fd, void *buf, zzip_size_t len) {
  ZipMemFile *rec = find(fd);
  if (!rec) return -1;
  uint64_t left = rec->size - rec->pos;
  if (static_cast<uint64_t>(len) > left) return -1;
  if (len) memcpy(buf, rec->data + rec->pos, len);
  rec->pos += len;
  return static_cast<zzip_ssize_t>(len);
}

// Sets the position and clamps it to 0..size; the sum is formed without
// overflow whatever the offset.
zzip_off_t zipmem_seeks(int fd, zzip_off_t offset, int whence) {
  ZipMemFile *rec = find(fd);
  if (!rec) return -1;
  uint64_t base;
  switch (whence) {
    case 0: base = 0; break;
    case 1: base = rec->pos; break;
    case 2: base = rec->size; break;
    default: return static_cast<zzip_off_t>(rec->pos);
  }
  int64_t off = offset;
  if (off < 0) {
    uint64_t back = static_cast<uint64_t>(-(off + 1)) + 1;
    rec->pos = back >= base ? 0 : base - back;
  } else {
    uint64_t ahead = static_cast<uint64_t>(off);
    rec->pos = ahead >= rec->size - base ? rec->size : base + ahead;
  }
  return static_cast<zzip_off_t>(rec->pos);
}

zzip_off_t zipmem_filesize(int fd) {
  ZipMemFile *rec = find(fd);
  return rec ? static_cast<zzip_off_t>(rec->size) : -1;
}

zzip_ssize_t zipmem_write(int fd, const void *buf, zzip_size_t len) {
  return find(fd) ? 0 : -1;
}

}  // namespace

const zzip_plugin_io_handlers zipmem_io = {{zipmem_open, zipmem_close, zipmem_read, zipmem_seeks,
                                            zipmem_filesize, 0, 0, zipmem_write}};

ZipMemFile *zipmem_new(const void *data, uint64_t size, ZipMemRelease release, void *ctx) {
  // Positions and the size go to zziplib as zzip_off_t, whose range is the
  // type's own (a 32-bit long on 32-bit ARM).
  if (size > static_cast<uint64_t>(std::numeric_limits<zzip_off_t>::max())) return nullptr;
  auto *rec = static_cast<ZipMemFile *>(calloc(1, sizeof(ZipMemFile)));
  if (!rec) return nullptr;
  memcpy(rec->magic, kMagic, sizeof kMagic);
  rec->data = static_cast<const unsigned char *>(data);
  rec->size = size;
  rec->release = release;
  rec->ctx = ctx;
  if (!enter(rec)) {
    destroy(rec);
    return nullptr;
  }
  return rec;
}

void zipmem_free(ZipMemFile *rec) {
  if (!rec) return;
  leave(rec);
  destroy(rec);
}

const char *zipmem_name(ZipMemFile *rec) { return reinterpret_cast<const char *>(rec); }

ZZIP_DIR *zipmem_open_dir(ZipMemFile *rec) {
  rec->opening = true;
  ZZIP_DIR *dir = zzip_dir_open_ext_io(zipmem_name(rec), nullptr, nullptr, &zipmem_io);
  rec->opening = false;
  if (rec->closed) {
    // zziplib closed the descriptor while opening (it does so when it finds
    // no archive in the bytes); a directory that still came back has lost
    // its file, so it is closed too.
    if (dir) {
      zzip_dir_close(dir);
      dir = nullptr;
    }
    destroy(rec);
    return nullptr;
  }
  if (!dir) zipmem_free(rec);
  return dir;
}

}  // namespace morvex
