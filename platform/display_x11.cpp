// The X screen as the display: each element is an override-redirect X
// window mapped at its destination rectangle, and its EGL native window is
// that X window.  A software renderer's frames are shown through shared
// memory (x_present.h); a GPU keeps EGL's own window surface, whose frames
// the driver hands to the server without reading them back.
#include "display.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "display_choice.h"
#include "lazy_lib.h"
#include "x_present.h"

namespace vc_standin {
namespace {

// Xlib's default handler ends the process; errors here are reported by the
// call that caused them instead.  Only ever read under error_lock; a frame
// thread's sync may set it meanwhile.
std::mutex error_lock;
std::atomic<int> last_x_error{0};

int on_x_error(Display *, XErrorEvent *event) {
  last_x_error = event->error_code;
  return 0;
}

// The X error a sync reports, for the presenter's checks.
int sync_x_errors(Display *x) {
  std::lock_guard<std::mutex> hold(error_lock);
  last_x_error = 0;
  XSync(x, False);
  return last_x_error;
}

// The renderer's name as a current context tells it: for EGL displays
// without the driver query.  The probe's context and pbuffer are made
// current on this thread for the question only; what was current before
// is current again afterwards.
std::string probe_renderer(EGLDisplay dpy, EGLConfig config) {
  EGLint types = 0;
  if (!eglGetConfigAttrib(dpy, config, EGL_SURFACE_TYPE, &types) || !(types & EGL_PBUFFER_BIT))
    return "";
  const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(dpy, config, size);
  EGLContext context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, version);
  std::string name;
  if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT) {
    EGLDisplay was_display = eglGetCurrentDisplay();
    EGLSurface was_draw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface was_read = eglGetCurrentSurface(EGL_READ);
    EGLContext was_context = eglGetCurrentContext();
    if (eglMakeCurrent(dpy, surface, surface, context)) {
      const GLubyte *text = glGetString(GL_RENDERER);
      if (text) name = reinterpret_cast<const char *>(text);
      if (was_context != EGL_NO_CONTEXT)
        eglMakeCurrent(was_display, was_draw, was_read, was_context);
      else
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
  }
  if (context != EGL_NO_CONTEXT) eglDestroyContext(dpy, context);
  if (surface != EGL_NO_SURFACE) eglDestroySurface(dpy, surface);
  return name;
}

// The driver's name where EGL tells it, or null.
const char *driver_name(EGLDisplay dpy) {
  using DriverName = const char *(*)(EGLDisplay);
  const char *extensions = eglQueryString(dpy, EGL_EXTENSIONS);
  if (!extensions || !has_word(extensions, "EGL_MESA_query_driver")) return nullptr;
  auto driver = reinterpret_cast<DriverName>(eglGetProcAddress("eglGetDisplayDriverName"));
  return driver ? driver(dpy) : nullptr;
}

// Whether the frames of `config` on `dpy` are drawn by a software
// renderer: the driver's name where EGL tells it, else the renderer's.
bool software_frames(EGLDisplay dpy, EGLConfig config) {
  if (const char *name = driver_name(dpy)) return software_renderer(name);
  return software_renderer(probe_renderer(dpy, config).c_str());
}

int config_attrib(EGLDisplay dpy, EGLConfig config, EGLint name) {
  EGLint value = 0;
  eglGetConfigAttrib(dpy, config, name, &value);
  return value;
}

class X11Display : public Backend {
 public:
  explicit X11Display(Display *x) : x_(x) {}

  const char *name() const override { return "x11"; }

  void size(uint32_t *width, uint32_t *height) override {
    int screen = DefaultScreen(x_);
    *width = static_cast<uint32_t>(DisplayWidth(x_, screen));
    *height = static_cast<uint32_t>(DisplayHeight(x_, screen));
  }

  EGLDisplay egl_display() override {
    return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x_, nullptr);
  }

  // Where frames will be copied out, the configurations GL reads by
  // copying go first (x_present.h); EGL's order stays otherwise.
  EGLBoolean choose_config(EGLDisplay dpy, const EGLint *attribs, EGLConfig *configs,
                           EGLint size, EGLint *count) override {
    if (!configs || !count || size < 1 || !copy_possible())
      return eglChooseConfig(dpy, attribs, configs, size, count);
    std::vector<EGLConfig> all;
    if (!all_configs(dpy, attribs, &all)) return EGL_FALSE;
    if (!all.empty() && software_frames(dpy, all[0])) {
      auto rank = [dpy](EGLConfig c) {
        if (!(config_attrib(dpy, c, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT)) return 2;
        return copy_config_rank(config_attrib(dpy, c, EGL_RED_SIZE),
                                config_attrib(dpy, c, EGL_GREEN_SIZE),
                                config_attrib(dpy, c, EGL_BLUE_SIZE),
                                config_attrib(dpy, c, EGL_ALPHA_SIZE));
      };
      std::stable_sort(all.begin(), all.end(),
                       [&rank](EGLConfig a, EGLConfig b) { return rank(a) < rank(b); });
    }
    return hand_out(all, configs, size, count);
  }

  bool add(VC_STANDIN_ELEMENT_T *info, std::string *) override {
    int screen = DefaultScreen(x_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;  // placed exactly where asked, as on the Pi
    attrs.background_pixel = BlackPixel(x_, screen);
    std::lock_guard<std::mutex> hold(error_lock);
    last_x_error = 0;
    Window window = XCreateWindow(x_, RootWindow(x_, screen), info->dest.x, info->dest.y,
                                  static_cast<unsigned>(info->dest.width),
                                  static_cast<unsigned>(info->dest.height), 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                  &attrs);
    XSync(x_, False);
    if (last_x_error != 0 || window == 0) return false;
    XStoreName(x_, window, "morvex");
    info->x_window = window;
    windows_.push_back({window, info->dest.width, info->dest.height});
    return true;
  }

  void show(const VC_STANDIN_ELEMENT_T &info) override {
    XMapRaised(x_, static_cast<Window>(info.x_window));
    XSync(x_, False);
  }

  void remove(const VC_STANDIN_ELEMENT_T &info) override {
    Window window = static_cast<Window>(info.x_window);
    XDestroyWindow(x_, window);
    XSync(x_, False);
    for (size_t i = 0; i < windows_.size(); i++)
      if (windows_[i].window == window) windows_.erase(windows_.begin() + static_cast<long>(i));
  }

  EGLNativeWindowType native_window(const VC_STANDIN_ELEMENT_T &info,
                                    const EGL_DISPMANX_WINDOW_T *) override {
    return static_cast<EGLNativeWindowType>(info.x_window);
  }

  EGLSurface create_surface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType native,
                            const EGLint *attribs) override {
    Window window = static_cast<Window>(native);
    int width = 0, height = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (const XWindow &w : windows_) {
        if (w.window != window) continue;
        width = w.width;
        height = w.height;
      }
    }
    XPresent *p = width > 0 && software_frames(dpy, config)
                      ? x_present_create(x_, window, width, height, dpy, config, sync_x_errors)
                      : nullptr;
    if (!p) return eglCreateWindowSurface(dpy, config, native, attribs);
    std::lock_guard<std::mutex> hold(lock_);
    presents_.push_back(p);
    return x_present_surface(p);
  }

  EGLBoolean swap(EGLDisplay dpy, EGLSurface surface) override {
    XPresent *p = find_present(surface);
    if (!p || eglGetCurrentSurface(EGL_DRAW) != x_present_drawing(p))
      return eglSwapBuffers(dpy, surface);
    x_present_swap(p);
    return EGL_TRUE;
  }

  EGLBoolean make_current(EGLDisplay dpy, EGLSurface draw, EGLSurface read,
                          EGLContext context) override {
    EGLSurface drawn = drawing(draw);
    return eglMakeCurrent(dpy, drawn, read == draw ? drawn : drawing(read), context);
  }

  void present_wait(EGLSurface surface) override {
    if (XPresent *p = find_present(surface)) x_present_wait(p);
  }

  const char *present(EGLSurface surface) override {
    return find_present(surface) ? "copy" : "egl";
  }

  EGLBoolean destroy_surface(EGLDisplay dpy, EGLSurface surface) override {
    std::unique_lock<std::mutex> hold(lock_);
    for (size_t i = 0; i < presents_.size(); i++) {
      if (x_present_surface(presents_[i]) != surface) continue;
      XPresent *p = presents_[i];
      presents_.erase(presents_.begin() + static_cast<long>(i));
      hold.unlock();
      x_present_destroy(p);
      return EGL_TRUE;
    }
    hold.unlock();
    return eglDestroySurface(dpy, surface);
  }

 private:
  struct XWindow {
    Window window;
    int width, height;
  };

  // The pbuffer drawn into now for a window's surface; any other as it is.
  EGLSurface drawing(EGLSurface surface) {
    XPresent *p = surface != EGL_NO_SURFACE ? find_present(surface) : nullptr;
    return p ? x_present_drawing(p) : surface;
  }

  XPresent *find_present(EGLSurface surface) {
    std::lock_guard<std::mutex> hold(lock_);
    for (XPresent *p : presents_)
      if (x_present_owns(p, surface)) return p;
    return nullptr;
  }

  // Whether frames can be copied to this server, asked once.
  bool copy_possible() {
    std::lock_guard<std::mutex> hold(lock_);
    if (copy_possible_ < 0) copy_possible_ = x_present_possible(x_, sync_x_errors) ? 1 : 0;
    return copy_possible_ == 1;
  }

  Display *x_;
  int copy_possible_ = -1;
  // add and remove run under the stand-in's lock, the surface calls
  // without it: this lock keeps the two lists whole between them.
  std::mutex lock_;
  std::vector<XWindow> windows_;
  std::vector<XPresent *> presents_;  // the surfaces shown through shared memory
};

}  // namespace

std::unique_ptr<Backend> open_x11(std::string *why) {
  // Xlib is opened only here, when a display is named.
  if (const char *error = morvex::lazy_open(morvex::x11_lib)) {
    *why = std::string("the X display cannot be used: ") + morvex::x11_lib.soname +
           " cannot be opened: " + error;
    return nullptr;
  }
  XInitThreads();
  Display *x = XOpenDisplay(nullptr);
  if (!x) {
    const char *name = XDisplayName(nullptr);
    *why = std::string("the X display \"") + (name ? name : "") + "\" cannot be opened";
    return nullptr;
  }
  XSetErrorHandler(on_x_error);
  return std::make_unique<X11Display>(x);
}

}  // namespace vc_standin
