/* Preloaded into every program that qemu-arm runs from a cross build's
 * sysroot (through the sysroot's /etc/ld.so.preload, which programs of this
 * machine never read).
 *
 * qemu-arm 7.2 mishandles an mremap that shrinks a mapping in place: the
 * pages just above the shortened mapping become inaccessible to the guest,
 * and a later mapping placed there faults (the emulator then crashes the
 * program or spins on the fault).  The engine's allocator trims its
 * segments that way.  Shrinking in place is the same as unmapping the tail,
 * which the emulator handles, so that is what this does; every other
 * mremap goes to the kernel as asked. */
#define _GNU_SOURCE
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

void *mremap(void *old_address, size_t old_size, size_t new_size, int flags, ...) {
  void *new_address = NULL;
  if (flags & MREMAP_FIXED) {
    va_list ap;
    va_start(ap, flags);
    new_address = va_arg(ap, void *);
    va_end(ap);
  }
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  const uintptr_t start = (uintptr_t)old_address;
  if (!(flags & MREMAP_FIXED) && new_size > 0 && new_size < old_size && start % page == 0) {
    const uintptr_t keep = (new_size + page - 1) / page * page;
    if (keep >= old_size) return old_address;
    if (munmap((void *)(start + keep), old_size - keep) == 0) return old_address;
  }
  return (void *)syscall(SYS_mremap, old_address, old_size, new_size, flags, new_address);
}
