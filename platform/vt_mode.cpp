// Graphics mode and the keyboard turned off on the virtual console beneath
// a console program (vt_mode.h).
#include "vt_mode.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vc_standin {
namespace {

// The console while it is taken, and its modes as found.  The signal
// handler reads them: the modes and the owner are written before the
// descriptor is published.
struct Taken {
  std::atomic<int> fd{-1};
  int mode = KD_TEXT;
  int keyboard = K_XLATE;
  pid_t owner = 0;
};

Taken taken;

std::mutex lock;
bool looked = false;  // the program's console was looked for
int console = -1;     // the virtual console, kept open; -1 when there is none
const char *console_name = "";
bool refused = false;  // its keyboard cannot be turned off, and that was told
bool told_mode = false;  // its display mode could not be set, and that was told

// The program's virtual console: its controlling terminal, or else its
// standard input, when the kernel tells its display mode.
void find_console() {
  looked = true;
  int mode = 0;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    if (ioctl(fd, KDGETMODE, &mode) == 0) {
      console = fd;
      console_name = "/dev/tty";
      return;
    }
    close(fd);
  }
  if (ioctl(STDIN_FILENO, KDGETMODE, &mode) == 0) {
    console = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    console_name = "standard input";
  }
}

void tell(const char *what, const char *call, int err) {
  fprintf(stderr, "morvex: %s (%s on %s: %s)\n", what, call, console_name, strerror(err));
}

}  // namespace

void vt_take() {
  std::lock_guard<std::mutex> hold(lock);
  if (taken.fd.load() >= 0) return;
  if (!looked) find_console();
  if (console < 0 || refused) return;
  int mode = 0, keyboard = 0;
  if (ioctl(console, KDGETMODE, &mode) != 0 || ioctl(console, KDGKBMODE, &keyboard) != 0) return;
  taken.mode = mode;
  taken.keyboard = keyboard;
  taken.owner = getpid();
  taken.fd.store(console);
  // The keyboard goes first: it is what the shell beneath would read.
  if (ioctl(console, KDSKBMODE, K_OFF) != 0) {
    int err = errno;
    taken.fd.store(-1);
    refused = true;
    tell("the console's keyboard stays on: keys typed reach its shell too", "KDSKBMODE", err);
    return;
  }
  if (ioctl(console, KDSETMODE, KD_GRAPHICS) != 0 && !told_mode) {
    told_mode = true;
    tell("the console's text may be drawn over the picture", "KDSETMODE", errno);
  }
}

void vt_give_back() {
  if (taken.fd.load() < 0 || getpid() != taken.owner) return;
  int fd = taken.fd.exchange(-1);
  if (fd < 0) return;
  int err = errno;
  ioctl(fd, KDSETMODE, taken.mode);
  ioctl(fd, KDSKBMODE, taken.keyboard);
  errno = err;
}

}  // namespace vc_standin
