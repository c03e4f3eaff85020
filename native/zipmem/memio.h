// Zip archives held in memory, read by zziplib through its plug-in I/O
// interface.  No Lua here: the binding (lua_zipmem.cpp) hands in the bytes
// and a release hook, and gets back a zziplib directory.
//
// zziplib opens an archive by "file name" and then works on an int
// descriptor.  The name handed to it is the record itself (its magic begins
// "ZIP" and a zero byte, so zziplib's copies of the name with ".zip" and the
// like appended are never taken for a record), and the descriptor is a slot
// in a process-wide table of live records.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zzip/plugin.h>
#include <zzip/zzip.h>

namespace morvex {

struct ZipMemFile;

// Runs once, when zziplib closes the descriptor of a record that
// zipmem_open_dir opened, just before the record is freed.
using ZipMemRelease = void (*)(void *ctx);

// A new record over the `size` bytes at `data`, which are not copied: they
// must stay alive and unchanged until the release hook runs.  Null when
// memory runs out.
ZipMemFile *zipmem_new(const void *data, uint64_t size, ZipMemRelease release, void *ctx);

// Frees a record that was never handed to zipmem_open_dir (its release hook
// does not run).
void zipmem_free(ZipMemFile *rec);

// Opens a zziplib directory over the record's bytes.  On success the record
// belongs to the directory: zziplib closes it when the directory goes, and
// that runs the release hook.  On failure the record is freed without running
// the hook, and the result is null.
ZZIP_DIR *zipmem_open_dir(ZipMemFile *rec);

// The name under which zziplib opens the record (the record's own address).
const char *zipmem_name(ZipMemFile *rec);

// The plug-in I/O table, one for every in-memory archive.
extern const zzip_plugin_io_handlers zipmem_io;

}  // namespace morvex
