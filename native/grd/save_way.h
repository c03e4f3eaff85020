// How a PNG save reaches its file.  Replacing the file by a complete new one
// renamed over it is safe against a failure part way, but it needs a folder
// the saver may write, and it gives the name a new file: other hard links
// keep the old one, and the new one belongs to the saver.  So a save
// replaces a file only where that changes nothing else; otherwise it writes
// the file where it is, after encoding the whole image, so that a failed
// encode still leaves the old file.
#pragma once

#include <cstdint>
#include <string>

namespace grd_target {

enum class Way {
  replace,   // write a new file beside the target, then rename it over it
  in_place,  // encode in memory, then write the existing file itself
  stream,    // write as the image is encoded (pipes, devices, sockets)
};

// What the choice looks at, taken from the file system.
struct Facts {
  bool exists = false;     // the target exists
  bool regular = false;    // ... and is a regular file
  bool directory = false;  // ... and is a folder
  uint32_t links = 0, uid = 0, gid = 0;  // the target's link count and owner
  bool folder_writable = false;  // the saver may create files in its folder
  bool folder_setgid = false;    // new files there take the folder's group
  uint32_t folder_gid = 0;
  uint32_t euid = 0, egid = 0;  // the saving process's
};

// The way a save with these facts takes.
Way save_way(const Facts &f);

// The facts of `target` (a path, symbolic links already followed) and of
// the calling process.
Facts save_facts(const std::string &target);

}  // namespace grd_target
