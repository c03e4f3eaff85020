// The choice of how a PNG save reaches its file (save_way.h).
#include "save_way.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace grd_target {

Way save_way(const Facts &f) {
  // A new file is made whole and then named, in any folder it can be made in.
  if (!f.exists) return Way::replace;
  // A pipe, a device or a socket takes the bytes where it is: a plain file
  // renamed over it would take its place.
  if (!f.regular && !f.directory) return Way::stream;
  // A folder cannot be written in place; the rename over it fails.
  if (f.directory) return Way::replace;
  // The new file must be able to stand for the old one in every respect a
  // rename changes: the only name of the file, the same owner and group.
  const uint32_t new_gid = f.folder_setgid ? f.folder_gid : f.egid;
  if (f.folder_writable && f.links == 1 && f.uid == f.euid && f.gid == new_gid)
    return Way::replace;
  return Way::in_place;
}

namespace {

// The folder a path names its file in.
std::string folder_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Facts save_facts(const std::string &target) {
  Facts f;
  f.euid = uint32_t(geteuid());
  f.egid = uint32_t(getegid());
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    f.exists = true;
    f.regular = S_ISREG(st.st_mode);
    f.directory = S_ISDIR(st.st_mode);
    f.links = uint32_t(st.st_nlink);
    f.uid = uint32_t(st.st_uid);
    f.gid = uint32_t(st.st_gid);
  }
  const std::string folder = folder_of(target);
  // With the effective ids, as the open and rename will be checked; a
  // read-only file system or an immutable folder counts as not writable.
  f.folder_writable = faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (stat(folder.c_str(), &st) == 0) {
    f.folder_setgid = (st.st_mode & S_ISGID) != 0;
    f.folder_gid = uint32_t(st.st_gid);
  }
  return f;
}

}  // namespace grd_target
