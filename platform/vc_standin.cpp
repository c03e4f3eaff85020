// The stand-in for the VideoCore host interface: X11 when DISPLAY is set,
// Mesa's surfaceless EGL platform otherwise (see vc_standin.h).
#define VC_STANDIN_IMPLEMENTATION
#include "vc_standin.h"

#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include "lazy_lib.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "x_present.h"

namespace {

enum class Backend { unset, x11, surfaceless, none };

// The headless "display": the size a window gets when the script asks for
// none.
const uint32_t kHeadlessWidth = 1280;
const uint32_t kHeadlessHeight = 720;
// X11 window sides are 16-bit; the same bound applies headless so both
// back ends accept the same requests.
const int32_t kMaxSide = 32767;
const DISPMANX_DISPLAY_HANDLE_T kDisplay0 = 1;

struct Element {
  VC_STANDIN_ELEMENT_T info;
  DISPMANX_UPDATE_HANDLE_T update;
  Window window;
};

struct State {
  std::mutex lock;
  Backend backend = Backend::unset;
  Display *x = nullptr;
  DISPMANX_UPDATE_HANDLE_T last_update = 0;
  DISPMANX_ELEMENT_HANDLE_T last_element = 0;
  // The elements on the display, oldest first.
  std::vector<Element> elements;
  // The window surfaces shown through shared memory (x_present.h).
  std::vector<vc_standin::XPresent *> presents;
};

State &state() {
  static State s;
  return s;
}

// Xlib's default handler ends the process; errors here are reported by the
// call that caused them instead.  Only ever read under the state's lock.
int last_x_error = 0;

int on_x_error(Display *, XErrorEvent *event) {
  last_x_error = event->error_code;
  return 0;
}

// The X error a sync reports, for the presenter's checks.
int sync_x_errors(Display *x) {
  std::lock_guard<std::mutex> hold(state().lock);
  last_x_error = 0;
  XSync(x, False);
  return last_x_error;
}

// The presenter of `surface`, or null.
vc_standin::XPresent *find_present(EGLSurface surface) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (vc_standin::XPresent *p : s.presents)
    if (vc_standin::x_present_surface(p) == surface) return p;
  return nullptr;
}

Backend backend() {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.backend;
}

bool side_ok(int32_t v) { return v > 0 && v <= kMaxSide; }

// The element of `handle` on the display, or null.  Called under the lock.
Element *find_element(State &s, DISPMANX_ELEMENT_HANDLE_T handle) {
  if (handle == DISPMANX_NO_HANDLE) return nullptr;
  for (Element &e : s.elements)
    if (e.info.element == handle) return &e;
  return nullptr;
}

}  // namespace

extern "C" {

void bcm_host_init(void) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.backend != Backend::unset) return;
  const char *name = getenv("DISPLAY");
  if (name && *name) {
    // Xlib is opened only here, when a display is named; without it there
    // is no display, as when the display cannot be opened.
    if (const char *why = morvex::lazy_open(morvex::x11_lib)) {
      fprintf(stderr, "morvex: DISPLAY is set but %s cannot be opened: %s\n",
              morvex::x11_lib.soname, why);
      s.backend = Backend::none;
      return;
    }
    XInitThreads();
    s.x = XOpenDisplay(nullptr);
    s.backend = s.x ? Backend::x11 : Backend::none;
    if (s.x) XSetErrorHandler(on_x_error);
  } else {
    s.backend = Backend::surfaceless;
  }
}

int32_t graphics_get_display_size(const uint16_t display_number, uint32_t *width,
                                  uint32_t *height) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (display_number != 0 || !width || !height) return -1;
  switch (s.backend) {
    case Backend::x11: {
      int screen = DefaultScreen(s.x);
      *width = static_cast<uint32_t>(DisplayWidth(s.x, screen));
      *height = static_cast<uint32_t>(DisplayHeight(s.x, screen));
      return 0;
    }
    case Backend::surfaceless:
      *width = kHeadlessWidth;
      *height = kHeadlessHeight;
      return 0;
    default:
      return -1;
  }
}

DISPMANX_DISPLAY_HANDLE_T vc_dispmanx_display_open(uint32_t device) {
  Backend b = backend();
  if (device != 0 || (b != Backend::x11 && b != Backend::surfaceless)) return DISPMANX_NO_HANDLE;
  return kDisplay0;
}

DISPMANX_UPDATE_HANDLE_T vc_dispmanx_update_start(int32_t priority) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (++s.last_update == DISPMANX_NO_HANDLE) ++s.last_update;
  return s.last_update;
}

DISPMANX_ELEMENT_HANDLE_T vc_dispmanx_element_add(
    DISPMANX_UPDATE_HANDLE_T update, DISPMANX_DISPLAY_HANDLE_T display, int32_t layer,
    const VC_RECT_T *dest_rect, DISPMANX_RESOURCE_HANDLE_T src, const VC_RECT_T *src_rect,
    DISPMANX_PROTECTION_T protection, VC_DISPMANX_ALPHA_T *alpha, DISPMANX_CLAMP_T *clamp,
    DISPMANX_TRANSFORM_T transform) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (update == DISPMANX_NO_HANDLE || display != kDisplay0 || !dest_rect || !src_rect)
    return DISPMANX_NO_HANDLE;
  if (!side_ok(dest_rect->width) || !side_ok(dest_rect->height)) return DISPMANX_NO_HANDLE;

  Element e{};
  e.update = update;
  e.info.display = display;
  e.info.layer = layer;
  e.info.dest = *dest_rect;
  e.info.src = *src_rect;
  if (s.backend == Backend::x11) {
    int screen = DefaultScreen(s.x);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;  // placed exactly where asked, as on the Pi
    attrs.background_pixel = BlackPixel(s.x, screen);
    last_x_error = 0;
    e.window = XCreateWindow(s.x, RootWindow(s.x, screen), dest_rect->x, dest_rect->y,
                             static_cast<unsigned>(dest_rect->width),
                             static_cast<unsigned>(dest_rect->height), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                             &attrs);
    XSync(s.x, False);
    if (last_x_error != 0 || e.window == 0) return DISPMANX_NO_HANDLE;
    XStoreName(s.x, e.window, "morvex");
    e.info.x_window = e.window;
  } else if (s.backend != Backend::surfaceless) {
    return DISPMANX_NO_HANDLE;
  }
  // Handles are never reused while the process runs, so a stale one finds
  // nothing instead of a newer window.
  if (++s.last_element == DISPMANX_NO_HANDLE) ++s.last_element;
  e.info.element = s.last_element;
  s.elements.push_back(e);
  return e.info.element;
}

int vc_dispmanx_element_remove(DISPMANX_UPDATE_HANDLE_T update,
                               DISPMANX_ELEMENT_HANDLE_T element) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  Element *e = find_element(s, element);
  if (update == DISPMANX_NO_HANDLE || !e) return -1;
  if (s.backend == Backend::x11 && e->window) {
    XDestroyWindow(s.x, e->window);
    XSync(s.x, False);
  }
  s.elements.erase(s.elements.begin() + (e - s.elements.data()));
  return 0;
}

int vc_dispmanx_display_close(DISPMANX_DISPLAY_HANDLE_T display) {
  return display == kDisplay0 ? 0 : -1;
}

int vc_dispmanx_update_submit_sync(DISPMANX_UPDATE_HANDLE_T update) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (update == DISPMANX_NO_HANDLE) return -1;
  for (Element &e : s.elements) {
    if (e.update != update || e.info.shown) continue;
    if (s.backend == Backend::x11) XMapRaised(s.x, e.window);
    e.info.shown = 1;
  }
  if (s.backend == Backend::x11) XSync(s.x, False);
  return 0;
}

EGLNativeWindowType vc_standin_native_window(const EGL_DISPMANX_WINDOW_T *record) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!record) return 0;
  if (s.backend == Backend::surfaceless) return reinterpret_cast<EGLNativeWindowType>(record);
  const Element *e = find_element(s, record->element);
  if (!e) return 0;
  return static_cast<EGLNativeWindowType>(e->window);
}

EGLDisplay vc_standin_get_display(EGLNativeDisplayType display_id) {
  if (display_id != EGL_DEFAULT_DISPLAY) return eglGetDisplay(display_id);
  State &s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  Backend b = s.backend;
  Display *x = s.x;
  hold.unlock();
  if (b == Backend::x11) return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x, nullptr);
  if (b == Backend::surfaceless)
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  return EGL_NO_DISPLAY;
}

EGLBoolean vc_standin_choose_config(EGLDisplay dpy, const EGLint *attrib_list,
                                    EGLConfig *configs, EGLint config_size,
                                    EGLint *num_config) {
  if (backend() != Backend::surfaceless || !attrib_list)
    return eglChooseConfig(dpy, attrib_list, configs, config_size, num_config);
  // Ask for pbuffer configurations where the caller asked for windows.
  const int kMaxPairs = 64;
  EGLint list[2 * kMaxPairs + 1];
  int n = 0;
  for (; n < kMaxPairs && attrib_list[2 * n] != EGL_NONE; ++n) {
    EGLint name = attrib_list[2 * n];
    EGLint value = attrib_list[2 * n + 1];
    if (name == EGL_SURFACE_TYPE && (value & EGL_WINDOW_BIT))
      value = (value & ~EGL_WINDOW_BIT) | EGL_PBUFFER_BIT;
    list[2 * n] = name;
    list[2 * n + 1] = value;
  }
  if (n == kMaxPairs) return eglChooseConfig(dpy, attrib_list, configs, config_size, num_config);
  list[2 * n] = EGL_NONE;
  return eglChooseConfig(dpy, list, configs, config_size, num_config);
}

EGLSurface vc_standin_create_window_surface(EGLDisplay dpy, EGLConfig config,
                                            EGLNativeWindowType win,
                                            const EGLint *attrib_list) {
  Backend b = backend();
  if (b == Backend::x11) {
    State &s = state();
    std::unique_lock<std::mutex> hold(s.lock);
    int width = 0, height = 0;
    for (const Element &e : s.elements) {
      if (e.window != static_cast<Window>(win)) continue;
      width = e.info.dest.width;
      height = e.info.dest.height;
    }
    Display *x = s.x;
    hold.unlock();
    vc_standin::XPresent *p =
        width > 0 ? vc_standin::x_present_create(x, static_cast<Window>(win), width, height, dpy,
                                                 config, sync_x_errors)
                  : nullptr;
    if (p) {
      hold.lock();
      s.presents.push_back(p);
      return vc_standin::x_present_surface(p);
    }
  }
  if (b != Backend::surfaceless)
    return eglCreateWindowSurface(dpy, config, win, attrib_list);
  const auto *record = reinterpret_cast<const EGL_DISPMANX_WINDOW_T *>(win);
  if (!record) return EGL_NO_SURFACE;
  // The sizes go to EGL as they are: it refuses what it cannot make and
  // records why, so the caller's eglGetError names the real cause.
  const EGLint size[] = {EGL_WIDTH, record->width, EGL_HEIGHT, record->height, EGL_NONE};
  return eglCreatePbufferSurface(dpy, config, size);
}

EGLBoolean vc_standin_swap_buffers(EGLDisplay dpy, EGLSurface surface) {
  vc_standin::XPresent *p = find_present(surface);
  if (!p || eglGetCurrentSurface(EGL_DRAW) != surface) return eglSwapBuffers(dpy, surface);
  vc_standin::x_present_swap(p);
  return EGL_TRUE;
}

EGLBoolean vc_standin_destroy_surface(EGLDisplay dpy, EGLSurface surface) {
  State &s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  for (size_t i = 0; i < s.presents.size(); i++) {
    if (vc_standin::x_present_surface(s.presents[i]) != surface) continue;
    vc_standin::XPresent *p = s.presents[i];
    s.presents.erase(s.presents.begin() + static_cast<std::ptrdiff_t>(i));
    hold.unlock();
    vc_standin::x_present_destroy(p);
    return EGL_TRUE;
  }
  hold.unlock();
  return eglDestroySurface(dpy, surface);
}

const char *vc_standin_backend(void) {
  switch (backend()) {
    case Backend::x11: return "x11";
    case Backend::surfaceless: return "surfaceless";
    case Backend::none: return "none";
    default: return "";
  }
}

int vc_standin_element_count(void) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return static_cast<int>(s.elements.size());
}

int vc_standin_element_info(int index, VC_STANDIN_ELEMENT_T *out) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!out || index < 0 || static_cast<size_t>(index) >= s.elements.size()) return 0;
  *out = s.elements[static_cast<size_t>(index)].info;
  return 1;
}

}  // extern "C"
