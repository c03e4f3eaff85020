#include "raspi_window.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "gl_arrays.h"
#include "held_draw.h"

using morvex::flush_held_draw;

namespace {

// Every window shares the one default EGL display, and EGL does not count
// initialisations: terminating it under an open window breaks that window's
// every later swap and make-current.  So the display is terminated only
// when no window holds it, and the lock keeps initialise-and-hold apart from
// a terminate on another thread.
std::mutex display_lock;
// Entries are never removed: after the last release the count stays at 0, which means the same as
// having no entry.
std::vector<std::pair<EGLDisplay, int>> display_holds;

// Call with display_lock held. The pointer is good only until the next emplace_back, which may
// move the entries.
int *holds_of(EGLDisplay d) {
  for (auto &entry : display_holds)
    if (entry.first == d) return &entry.second;
  return nullptr;
}

// Called under display_lock, once for each successful eglInitialize made by a window.
void hold_display(EGLDisplay d) {
  if (int *n = holds_of(d)) {
    ++*n;
  } else {
    display_holds.emplace_back(d, 1);
  }
}

// Drops one hold; true when no window holds the display any more.
bool release_display(EGLDisplay d) {
  // With two windows open the first release takes the count from 2 to 1 and returns false; the
  // second reaches 0 and returns true, telling the caller to terminate.
  int *n = holds_of(d);
  if (n && --*n > 0) return false;
  return true;
}

// `what`, with the reason the display system gives (null for none).
std::string with_reason(const char *what, const char *why) {
  return why ? std::string(what) + ": " + why : std::string(what);
}

// `what`, with the reason the display system gives for having no display.
std::string no_display(const char *what) { return with_reason(what, VC_DISPLAY_FAILURE()); }

// eglGetError reports the thread's latest EGL call and resets the code, so this must run before
// another EGL call. Callers build the text as an argument to failed, which puts it ahead of the
// clean-up calls there.
std::string egl_failure(const char *what) {
  char code[32];
  snprintf(code, sizeof code, " (EGL error 0x%04x)", static_cast<unsigned>(eglGetError()));
  return std::string(what) + code;
}

// The returned pointer refers to *message and lasts only until the caller changes that string.
// Being non-null, it is what marks the failure.
const char *failed(raspi_window *w, std::string *message, std::string text) {
  raspi_window_destroy(w);
  *message = std::move(text);
  return message->c_str();
}

}  // namespace

const char *raspi_window_create(raspi_window *w, const raspi_options &opts,
                                std::string *message) {
  {
    std::lock_guard<std::mutex> hold(display_lock);
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) return failed(w, message, no_display("create: no EGL display"));
    if (!eglInitialize(display, nullptr, nullptr))
      return failed(w, message, egl_failure("create: EGL display not initialised"));
    w->display = display;
    hold_display(display);
  }

  if (graphics_get_display_size(0, &w->display_width, &w->display_height) < 0)
    return failed(w, message, "create: no size for display 0");
  w->width = static_cast<int32_t>(w->display_width);
  w->height = static_cast<int32_t>(w->display_height);
  if (opts.has_width) w->width = opts.width;
  if (opts.has_height) w->height = opts.height;

  VC_RECT_T dest = {opts.x, opts.y, w->width, w->height};
  if (opts.has_dest_width) dest.width = opts.dest_width;
  if (opts.has_dest_height) dest.height = opts.dest_height;
  // 16.16 fixed point; shifted unsigned, as a side past 32767 wraps anyway.
  VC_RECT_T src = {0, 0, static_cast<int32_t>(static_cast<uint32_t>(w->width) << 16),
                   static_cast<int32_t>(static_cast<uint32_t>(w->height) << 16)};

  w->dispman = vc_dispmanx_display_open(0);
  if (w->dispman == DISPMANX_NO_HANDLE)
    return failed(w, message, "create: display 0 not opened");
  DISPMANX_UPDATE_HANDLE_T update = vc_dispmanx_update_start(0);
  if (update == DISPMANX_NO_HANDLE) return failed(w, message, "create: no display update");
  DISPMANX_ELEMENT_HANDLE_T element =
      vc_dispmanx_element_add(update, w->dispman, 0, &dest, 0, &src, DISPMANX_PROTECTION_NONE,
                              nullptr, nullptr, DISPMANX_NO_ROTATE);
  if (element == DISPMANX_NO_HANDLE)
    return failed(w, message, with_reason("create: display element not added", VC_ELEMENT_FAILURE()));
  w->native_window.element = element;
  w->native_window.width = w->width;
  w->native_window.height = w->height;
  vc_dispmanx_update_submit_sync(update);

  const EGLint config_attribs[] = {
      EGL_RED_SIZE,     opts.r,     EGL_GREEN_SIZE,   opts.g,
      EGL_BLUE_SIZE,    opts.b,     EGL_ALPHA_SIZE,   opts.a,
      EGL_DEPTH_SIZE,   opts.depth, EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(w->display, config_attribs, &config, 1, &count))
    return failed(w, message, egl_failure("create: EGL configuration not chosen"));
  if (count < 1) return failed(w, message, "create: no EGL configuration matches the options");

  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  w->context = eglCreateContext(w->display, config, EGL_NO_CONTEXT, context_attribs);
  if (w->context == EGL_NO_CONTEXT)
    return failed(w, message, egl_failure("create: EGL context not created"));
  // A context destroyed outside the window core may have left a record at
  // this address.
  morvex::gl_arrays::context_made(w->context);

  w->surface =
      eglCreateWindowSurface(w->display, config, VC_NATIVE_WINDOW(&w->native_window), nullptr);
  if (w->surface == EGL_NO_SURFACE)
    return failed(w, message, egl_failure("create: EGL window surface not created"));
  return nullptr;
}

void raspi_window_destroy(raspi_window *w) {
  // A destroyed window reads no joystick any more, so its descriptors are
  // closed here: kept open they would outlive the handle and pile up with
  // every window a program makes.  A closed slot reads as failed.
  for (int32_t &fd : w->joystick_fds) {
    if (fd > 0) close(fd);
    if (fd != 0) fd = -1;
  }
  if (w->display) {
    // Only this window's own binding is released: another window's context
    // current on this thread stays current.
    if (w->context && eglGetCurrentContext() == w->context) {
      flush_held_draw();
      eglMakeCurrent(w->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      morvex::gl_arrays::context_current(nullptr);
    }
    if (w->surface) {
      eglDestroySurface(w->display, w->surface);
      w->surface = EGL_NO_SURFACE;
    }
    if (w->context) {
      // The GL binding's record of its arrays goes with it, and so does
      // the word that it is current here.
      if (morvex::gl_arrays::current_context() == w->context)
        morvex::gl_arrays::context_current(nullptr);
      morvex::gl_arrays::context_destroyed(w->context);
      eglDestroyContext(w->display, w->context);
      w->context = EGL_NO_CONTEXT;
    }
  }
  // The element goes once no surface draws into it; left on the display it
  // would stay visible (and, on the stand-in, keep its X window) until the
  // process ends, one per window ever made.
  if (w->native_window.element != DISPMANX_NO_HANDLE) {
    DISPMANX_UPDATE_HANDLE_T update = vc_dispmanx_update_start(0);
    if (update != DISPMANX_NO_HANDLE) {
      vc_dispmanx_element_remove(update, w->native_window.element);
      vc_dispmanx_update_submit_sync(update);
    }
    w->native_window.element = DISPMANX_NO_HANDLE;
  }
  if (w->dispman != DISPMANX_NO_HANDLE) {
    vc_dispmanx_display_close(w->dispman);
    w->dispman = DISPMANX_NO_HANDLE;
  }
  if (!w->display) return;
  {
    std::lock_guard<std::mutex> hold(display_lock);
    if (release_display(w->display)) eglTerminate(w->display);
  }
  w->display = EGL_NO_DISPLAY;
}

bool raspi_window_context(raspi_window *w, std::string *message) {
  // A draw held for the context current now goes to that context.
  flush_held_draw();
  if (eglMakeCurrent(w->display, w->surface, w->surface, w->context)) {
    morvex::gl_arrays::context_current(w->context);
    return true;
  }
  // What is current after a refusal is EGL's to say.
  morvex::gl_arrays::context_current(nullptr);
  *message = egl_failure("context: not made current");
  return false;
}

void raspi_window_swap(raspi_window *w) {
  flush_held_draw();
  eglSwapBuffers(w->display, w->surface);
}

bool raspi_screen(uint32_t *width, uint32_t *height, std::string *message) {
  std::lock_guard<std::mutex> hold(display_lock);
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) {
    *message = no_display("screen: no EGL display");
    return false;
  }
  if (!eglInitialize(display, nullptr, nullptr)) {
    *message = egl_failure("screen: EGL display not initialised");
    return false;
  }
  bool ok = graphics_get_display_size(0, width, height) >= 0;
  if (!ok) *message = "screen: no size for display 0";
  int *holds = holds_of(display);
  if (!holds || *holds == 0) eglTerminate(display);
  return ok;
}

bool raspi_joystick_read(raspi_window *w, int32_t n, char out[8]) {
  // Out-of-range numbers go to the nearest joystick: -5 reads 0 and 7 reads 3.
  if (n < 0) n = 0;
  if (n > 3) n = 3;
  // A reference, so the outcome of the first open is kept in the window for later reads.
  int32_t &fd = w->joystick_fds[n];
  if (fd == 0) {
    std::string path = raspi_input_path("/dev/input/js0");
    // The digit is the last character even with an input root in front; n = 2 gives a path ending
    // in js2.
    path.back() = static_cast<char>('0' + n);
    int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (opened == 0) {
      // Descriptor 0 would read as "not yet opened": move it up.
      int moved = fcntl(0, F_DUPFD, 1);
      close(0);
      opened = moved;
    }
    fd = opened < 0 ? -1 : opened;
  }
  if (fd < 0) return false;
  // The descriptor does not block, so an idle joystick also gives false; the slot stays open for
  // the next call.
  return read(fd, out, 8) == 8;
}

void raspi_sleep(double seconds) {
  // Written as a negated test so that NaN, which fails every comparison, returns here too.
  if (!(seconds > 0)) return;
  double whole = std::floor(seconds);
  struct timespec want;
  const double most = static_cast<double>(std::numeric_limits<time_t>::max());
  // Converting a double beyond the range of time_t is undefined, so huge durations are capped at
  // the largest value.
  want.tv_sec = whole >= most ? std::numeric_limits<time_t>::max() : static_cast<time_t>(whole);
  double ns = (seconds - whole) * 1e9;
  // nanosleep rejects a nanosecond part of a full second or more, hence the cap. 1.25 seconds
  // becomes 1 s and 250000000 ns.
  want.tv_nsec = ns >= 999999999.0 ? 999999999L : static_cast<long>(ns);
  struct timespec left;
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

double raspi_time() {
  struct timeval tv;
  // This is wall-clock time in seconds since the epoch, so it can jump when the system clock is
  // set.
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

int raspi_getc() {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(0, &readable);
  struct timeval none = {0, 0};
  // The zero timeout makes select a poll that returns at once, and its first argument is the
  // highest descriptor plus one.
  if (select(1, &readable, nullptr, nullptr, &none) <= 0) return -1;
  return getc(stdin) & 0xff;
}

int raspi_ioctl(int32_t fd, int32_t request, int32_t arg) {
  // The kernel reads the request as 32 bits: pass its bit pattern, not a
  // sign-extended long.
  return ioctl(fd, static_cast<unsigned long>(static_cast<uint32_t>(request)),
               static_cast<long>(arg));
}

std::string raspi_input_path(const char *path) {
  const char *root = getenv("MORVEX_INPUT_ROOT");
  if (!root || !*root) return path;
  // No separator is added, as the path brings its own leading slash: root /tmp/in gives
  // /tmp/in/dev/input/js0.
  return std::string(root) + path;
}
