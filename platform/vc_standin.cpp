// The stand-in for the VideoCore host interface: the calls and handles the
// window core expects, over the display system chosen at the first
// bcm_host_init (see vc_standin.h and display.h).
#define VC_STANDIN_IMPLEMENTATION
#include "vc_standin.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display.h"
#include "display_choice.h"
#include "lazy_lib.h"

namespace {

// Sides are 16-bit on X11; the same bound applies everywhere so every back
// end accepts the same requests.
const int32_t kMaxSide = 32767;
const DISPMANX_DISPLAY_HANDLE_T kDisplay0 = 1;

struct Element {
  VC_STANDIN_ELEMENT_T info;
  DISPMANX_UPDATE_HANDLE_T update;
};

struct State {
  std::mutex lock;
  bool chosen = false;
  // Null when no display could be had; `failure` then says why.
  std::unique_ptr<vc_standin::Backend> display;
  std::string failure;
  // Why the last element asked for was refused; empty once one is added.
  std::string refusal;
  DISPMANX_UPDATE_HANDLE_T last_update = 0;
  DISPMANX_ELEMENT_HANDLE_T last_element = 0;
  // The elements on the display, oldest first.
  std::vector<Element> elements;
};

// Never destroyed: a back end holds the display's device and what the GL
// driver made on it, which other threads and the exit handlers that put
// the display back may still use while the process ends.
State &state() {
  static State *s = new State;
  return *s;
}

// The chosen display, or null.  Back ends live until the process ends, so
// the pointer stays good once the lock is let go.
vc_standin::Backend *display() {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.display.get();
}

bool side_ok(int32_t v) { return v > 0 && v <= kMaxSide; }

// The element of `handle` on the display, or null.  Called under the lock.
Element *find_element(State &s, DISPMANX_ELEMENT_HANDLE_T handle) {
  if (handle == DISPMANX_NO_HANDLE) return nullptr;
  for (Element &e : s.elements)
    if (e.info.element == handle) return &e;
  return nullptr;
}

// Picks the display system once.  Called under the lock.
void choose(State &s) {
  using vc_standin::DisplayMode;
  s.chosen = true;
  const char *setting = getenv("MORVEX_DISPLAY");
  const char *device = getenv("MORVEX_DRM_DEVICE");
  if (device && !*device) device = nullptr;
  std::string why;
  bool found_output = false;
  switch (vc_standin::display_mode(setting, getenv("DISPLAY"))) {
    case DisplayMode::x11:
      s.display = vc_standin::open_x11(&why);
      break;
    case DisplayMode::kms:
      s.display = vc_standin::open_kms(device, &why, &found_output);
      break;
    case DisplayMode::headless:
      s.display = vc_standin::open_headless();
      break;
    case DisplayMode::kms_or_headless:
      s.display = vc_standin::open_kms(device, &why, &found_output);
      if (!s.display) {
        // A console that is there but cannot be had is worth a word: the
        // program would otherwise run with nothing to be seen.
        if (found_output || device)
          fprintf(stderr, "morvex: drawing headless: %s\n", why.c_str());
        why.clear();
        s.display = vc_standin::open_headless();
      }
      break;
    case DisplayMode::invalid:
      why = vc_standin::display_setting_error(setting);
      break;
  }
  if (!s.display) s.failure = why;
}

}  // namespace

namespace vc_standin {

EGLBoolean Backend::choose_config(EGLDisplay dpy, const EGLint *attribs, EGLConfig *configs,
                                  EGLint size, EGLint *count) {
  return eglChooseConfig(dpy, attribs, configs, size, count);
}

bool all_configs(EGLDisplay dpy, const EGLint *attribs, std::vector<EGLConfig> *out) {
  EGLint n = 0;
  if (!eglChooseConfig(dpy, attribs, nullptr, 0, &n)) return false;
  out->assign(static_cast<size_t>(n > 0 ? n : 0), nullptr);
  if (n > 0 && !eglChooseConfig(dpy, attribs, out->data(), n, &n)) return false;
  out->resize(static_cast<size_t>(n > 0 ? n : 0));
  return true;
}

EGLBoolean hand_out(const std::vector<EGLConfig> &list, EGLConfig *configs, EGLint size,
                    EGLint *count) {
  EGLint given = size < static_cast<EGLint>(list.size()) ? size : static_cast<EGLint>(list.size());
  for (EGLint i = 0; i < given; i++) configs[i] = list[static_cast<size_t>(i)];
  *count = given;
  return EGL_TRUE;
}

EGLBoolean Backend::swap(EGLDisplay dpy, EGLSurface surface) {
  return eglSwapBuffers(dpy, surface);
}

EGLBoolean Backend::make_current(EGLDisplay dpy, EGLSurface draw, EGLSurface read,
                                 EGLContext context) {
  return eglMakeCurrent(dpy, draw, read, context);
}

EGLBoolean Backend::destroy_surface(EGLDisplay dpy, EGLSurface surface) {
  return eglDestroySurface(dpy, surface);
}

}  // namespace vc_standin

extern "C" {

void bcm_host_init(void) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.chosen) choose(s);
}

int32_t graphics_get_display_size(const uint16_t display_number, uint32_t *width,
                                  uint32_t *height) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (display_number != 0 || !width || !height || !s.display) return -1;
  s.display->size(width, height);
  return 0;
}

DISPMANX_DISPLAY_HANDLE_T vc_dispmanx_display_open(uint32_t device) {
  if (device != 0 || !display()) return DISPMANX_NO_HANDLE;
  return kDisplay0;
}

DISPMANX_UPDATE_HANDLE_T vc_dispmanx_update_start(int32_t priority) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Skips the no-handle value when the counter wraps: after 4294967295 it becomes 0, so it is
  // raised again to 1.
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
  if (update == DISPMANX_NO_HANDLE || display != kDisplay0 || !dest_rect || !src_rect ||
      !s.display)
    return DISPMANX_NO_HANDLE;
  if (!side_ok(dest_rect->width) || !side_ok(dest_rect->height)) return DISPMANX_NO_HANDLE;

  Element e{};
  e.update = update;
  e.info.display = display;
  e.info.layer = layer;
  e.info.dest = *dest_rect;
  e.info.src = *src_rect;
  // Handles are never reused while the process runs, so a stale one finds
  // nothing instead of a newer window.
  DISPMANX_ELEMENT_HANDLE_T next = s.last_element + 1;
  if (next == DISPMANX_NO_HANDLE) ++next;
  e.info.element = next;
  s.refusal.clear();
  if (!s.display->add(&e.info, &s.refusal)) return DISPMANX_NO_HANDLE;
  s.last_element = next;
  s.elements.push_back(e);
  return e.info.element;
}

int vc_dispmanx_element_remove(DISPMANX_UPDATE_HANDLE_T update,
                               DISPMANX_ELEMENT_HANDLE_T element) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  Element *e = find_element(s, element);
  if (update == DISPMANX_NO_HANDLE || !e) return -1;
  s.display->remove(e->info);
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
    e.info.shown = 1;
    s.display->show(e.info);
  }
  return 0;
}

EGLNativeWindowType vc_standin_native_window(const EGL_DISPMANX_WINDOW_T *record) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!record) return 0;
  const Element *e = find_element(s, record->element);
  if (!e) return 0;
  return s.display->native_window(e->info, record);
}

EGLDisplay vc_standin_get_display(EGLNativeDisplayType display_id) {
  if (display_id != EGL_DEFAULT_DISPLAY) return eglGetDisplay(display_id);
  vc_standin::Backend *d = display();
  return d ? d->egl_display() : EGL_NO_DISPLAY;
}

EGLBoolean vc_standin_choose_config(EGLDisplay dpy, const EGLint *attrib_list,
                                    EGLConfig *configs, EGLint config_size,
                                    EGLint *num_config) {
  vc_standin::Backend *d = display();
  if (!d) return eglChooseConfig(dpy, attrib_list, configs, config_size, num_config);
  return d->choose_config(dpy, attrib_list, configs, config_size, num_config);
}

EGLSurface vc_standin_create_window_surface(EGLDisplay dpy, EGLConfig config,
                                            EGLNativeWindowType win,
                                            const EGLint *attrib_list) {
  vc_standin::Backend *d = display();
  if (!d) return eglCreateWindowSurface(dpy, config, win, attrib_list);
  return d->create_surface(dpy, config, win, attrib_list);
}

EGLBoolean vc_standin_swap_buffers(EGLDisplay dpy, EGLSurface surface) {
  vc_standin::Backend *d = display();
  return d ? d->swap(dpy, surface) : eglSwapBuffers(dpy, surface);
}

EGLBoolean vc_standin_make_current(EGLDisplay dpy, EGLSurface draw, EGLSurface read,
                                   EGLContext context) {
  vc_standin::Backend *d = display();
  return d ? d->make_current(dpy, draw, read, context) : eglMakeCurrent(dpy, draw, read, context);
}

EGLBoolean vc_standin_destroy_surface(EGLDisplay dpy, EGLSurface surface) {
  vc_standin::Backend *d = display();
  return d ? d->destroy_surface(dpy, surface) : eglDestroySurface(dpy, surface);
}

const char *vc_standin_backend(void) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.chosen) return "";
  return s.display ? s.display->name() : "none";
}

const char *vc_standin_present(EGLSurface surface) {
  vc_standin::Backend *d = display();
  return d ? d->present(surface) : "egl";
}

void vc_standin_present_wait(EGLSurface surface) {
  if (vc_standin::Backend *d = display()) d->present_wait(surface);
}

const char *vc_standin_failure(void) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.failure.empty() ? nullptr : s.failure.c_str();
}

const char *vc_standin_element_failure(void) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.refusal.empty() ? nullptr : s.refusal.c_str();
}

int vc_standin_element_count(void) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return static_cast<int>(s.elements.size());
}

int vc_standin_element_info(int index, VC_STANDIN_ELEMENT_T *out) {
  State &s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // On failure *out is left untouched.
  if (!out || index < 0 || static_cast<size_t>(index) >= s.elements.size()) return 0;
  *out = s.elements[static_cast<size_t>(index)].info;
  return 1;
}

}  // extern "C"
