# 64-bit file offsets on 32-bit targets.
#
# On 32-bit ARM, glibc's file calls take 32-bit offsets, sizes and inode
# numbers unless _FILE_OFFSET_BITS=64 is set: stat of a file from 2 GiB on
# fails with EOVERFLOW, and so does readdir wherever the file system hands
# out directory positions above 2^31 (ext4 does, to a 32-bit program under
# qemu-user on a 64-bit machine).  Every C and C++ file of the build is
# compiled with 64-bit offsets, as the engine's own build compiles its io
# library.  time_t keeps its width (_TIME_BITS is not set): the target's
# libraries take a 32-bit time_t.  On 64-bit targets offsets are 64 bits
# wide anyway and nothing is defined.
#
# Of the libraries linked, only zziplib has off_t in its interface: its
# headers rename the calls that take one (zzip_open_shared_io64, ...) under
# 64-bit offsets, and a zziplib built without them has none of those
# names.  Its callers are then built with the library's own offsets, which
# morvex_zzip_offsets(<target>...) marks.  (zlib's gzseek and gztell map to
# the 64-bit forms it has; libpng, libjpeg, vorbisfile, FreeType, SQLite,
# flite and OpenAL take FILE pointers or types of their own.)

set(MORVEX_LARGEFILE OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(MORVEX_LARGEFILE ON)
endif()

if(MORVEX_LARGEFILE)
  include(CheckCSourceCompiles)
  get_target_property(zzip_archive dep::libzzip IMPORTED_LOCATION)
  get_target_property(z_archive dep::libz IMPORTED_LOCATION)
  set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_LARGEFILE_SOURCE)
  set(CMAKE_REQUIRED_INCLUDES ${ZZIP_INCLUDE_DIRS})
  set(CMAKE_REQUIRED_LIBRARIES ${zzip_archive} ${z_archive})
  set(CMAKE_REQUIRED_QUIET ON)
  check_c_source_compiles([[
#include <zzip/zzip.h>
#include <zzip/plugin.h>
int main(void) {
  return zzip_init_io(0, 0) + (zzip_open_shared_io(0, "", 0, 0, 0, 0) != 0);
}
]] MORVEX_ZZIP_LARGEFILE)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_LIBRARIES)
  unset(CMAKE_REQUIRED_QUIET)
  if(MORVEX_ZZIP_LARGEFILE)
    message(STATUS "64-bit file offsets, zziplib's callers too")
  else()
    message(STATUS "64-bit file offsets, but zziplib's callers keep the library's 32-bit ones")
  endif()

  # A target marked by morvex_zzip_offsets() is left out while zziplib
  # lacks the 64-bit calls.
  set(own_offsets "$<BOOL:$<TARGET_PROPERTY:MORVEX_ZZIP_OFFSETS>>")
  if(MORVEX_ZZIP_LARGEFILE)
    set(own_offsets 0)
  endif()
  add_compile_definitions(
    "$<$<NOT:${own_offsets}>:_FILE_OFFSET_BITS=64>"
    "$<$<NOT:${own_offsets}>:_LARGEFILE_SOURCE>")
endif()

# morvex_zzip_offsets(<target>...)
#
# The targets' files include zziplib's headers: they are built with the
# file offsets the library was built with.
function(morvex_zzip_offsets)
  foreach(target IN LISTS ARGN)
    set_property(TARGET ${target} PROPERTY MORVEX_ZZIP_OFFSETS ON)
  endforeach()
endfunction()
