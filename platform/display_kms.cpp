// The console as the display, through the kernel's DRM/KMS: the display is
// the first connected output of the device in its preferred mode, and each
// element is a GBM surface that EGL draws into.  A swap hands the new
// frame to the display with a page flip and waits for the flip, so frames
// are paced by the display.  An element that covers the whole output at the
// output's size is scanned out as it is; any other is scaled into its
// destination rectangle by a copy the GPU makes (kms_compose.h).
//
// The device's master, which alone sets modes and flips pages, is held only
// while an element is on the display: taken with the first element (and
// once when the device is opened, to tell that it can be had), given up
// when the last one goes, so that a program started after its window has
// closed can show its own.  The output's state as it was found when the
// first element came (its CRTC's mode and framebuffer) is put back when the
// element on it goes, when the process ends and on the signals it would
// die of.  While an element is on the display, the virtual console the
// program runs on is in graphics mode with its keyboard off (vt_mode.h),
// and it is given back on the same ways out.
#include "display.h"

#include <EGL/eglext.h>
#include <drm_fourcc.h>
#include <fcntl.h>
#include <gbm.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kms_compose.h"
#include "kms_output.h"
#include "lazy_lib.h"
#include "vt_mode.h"

namespace vc_standin {
namespace {

// How long a swap waits for its flip before going on without it.
const int kFlipWaitMs = 1000;

// A framebuffer made for one GBM buffer, kept with the buffer and removed
// with it.
struct Framebuffer {
  int fd;
  uint32_t id;
  bool modifiers;  // made with the buffer's format modifier
};

void drop_framebuffer(gbm_bo *, void *data) {
  auto *fb = static_cast<Framebuffer *>(data);
  if (fb->id) drmModeRmFB(fb->fd, fb->id);
  delete fb;
}

// The scan-out format of a buffer: alpha is not shown, so a buffer with an
// alpha channel is shown as its opaque twin, which every primary plane
// takes.
uint32_t opaque_format(uint32_t format) {
  switch (format) {
    case DRM_FORMAT_ARGB8888: return DRM_FORMAT_XRGB8888;
    case DRM_FORMAT_ABGR8888: return DRM_FORMAT_XBGR8888;
    case DRM_FORMAT_ARGB2101010: return DRM_FORMAT_XRGB2101010;
    default: return format;
  }
}

// Rank of a configuration's GBM format for the console: formats every
// display takes first.
int format_rank(EGLint visual) {
  switch (static_cast<uint32_t>(visual)) {
    case GBM_FORMAT_XRGB8888:
    case GBM_FORMAT_ARGB8888: return 0;
    case GBM_FORMAT_RGB565: return 1;
    default: return 2;
  }
}

// The output's state as found, for the way back.  Plain values only: the
// signal handler reads them, and only while `changed` is set; they are
// written while it is not.
struct SavedOutput {
  std::atomic<int> fd{-1};
  uint32_t crtc = 0, connector = 0;
  uint32_t buffer = 0, x = 0, y = 0;
  bool mode_valid = false;
  drmModeModeInfo mode{};
  // True while our frames are on the output.
  std::atomic<bool> changed{false};
};

SavedOutput saved;

// The output first, then the terminal: back in text mode, the console
// draws its text again, on the framebuffer that is then shown.
void restore_output() {
  if (saved.changed.exchange(false)) {
    int fd = saved.fd.load();
    uint32_t connector = saved.connector;
    if (saved.mode_valid && saved.buffer)
      drmModeSetCrtc(fd, saved.crtc, saved.buffer, saved.x, saved.y, &connector, 1, &saved.mode);
    else
      drmModeSetCrtc(fd, saved.crtc, 0, 0, 0, nullptr, 0, nullptr);
  }
  vt_give_back();
}

// The signals a program dies of by default: ended from outside, a broken
// pipe, a crash, a resource limit.  One that dies with the console's
// keyboard off leaves the console dead.
const int kSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS,
                        SIGFPE,  SIGILL,  SIGABRT, SIGSYS, SIGXCPU, SIGXFSZ};

void on_signal(int sig) {
  restore_output();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Once per process: the output and the terminal go back at exit and on
// the signals whose handling the program has left as it was.  The signal
// raised again in the handler stays blocked until the handler returns,
// and then kills as it would have.
void arm_restore() {
  static std::once_flag once;
  std::call_once(once, [] {
    atexit(restore_output);
    for (int sig : kSignals) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction act {};
      act.sa_handler = on_signal;
      sigemptyset(&act.sa_mask);
      sigaction(sig, &act, nullptr);
    }
  });
}

struct Element {
  DISPMANX_ELEMENT_HANDLE_T handle;
  VC_RECT_T dest;
};

struct Surface {
  EGLSurface egl;
  gbm_surface *gbm;
  DISPMANX_ELEMENT_HANDLE_T element;
  VC_RECT_T dest;
  int width, height;
  bool direct;  // scanned out as it is
};

class KmsDisplay : public Backend {
 public:
  KmsDisplay(KmsOutput output, gbm_device *gbm) : out_(output), gbm_(gbm) {
    uint64_t cap = 0;
    modifiers_ = drmGetCap(out_.fd, DRM_CAP_ADDFB2_MODIFIERS, &cap) == 0 && cap;
  }

  const char *name() const override { return "kms"; }

  void size(uint32_t *width, uint32_t *height) override {
    *width = out_.mode.hdisplay;
    *height = out_.mode.vdisplay;
  }

  EGLDisplay egl_display() override {
    return eglGetPlatformDisplay(EGL_PLATFORM_GBM_KHR, gbm_, nullptr);
  }

  // The core takes the first configuration: put first those whose buffers
  // every display can show.
  EGLBoolean choose_config(EGLDisplay dpy, const EGLint *attribs, EGLConfig *configs,
                           EGLint size, EGLint *count) override {
    if (!configs || !count) return eglChooseConfig(dpy, attribs, configs, size, count);
    std::vector<EGLConfig> all;
    if (!all_configs(dpy, attribs, &all)) return EGL_FALSE;
    std::stable_sort(all.begin(), all.end(), [dpy](EGLConfig a, EGLConfig b) {
      EGLint va = 0, vb = 0;
      eglGetConfigAttrib(dpy, a, EGL_NATIVE_VISUAL_ID, &va);
      eglGetConfigAttrib(dpy, b, EGL_NATIVE_VISUAL_ID, &vb);
      return format_rank(va) < format_rank(vb);
    });
    return hand_out(all, configs, size, count);
  }

  // The display is taken with the first element, and the terminal with
  // it, before anything is drawn: keys typed while the game starts are the
  // game's already.  Another program may have the display by then.
  bool add(VC_STANDIN_ELEMENT_T *info, std::string *why) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (elements_.empty() && !take_display(why)) return false;
    elements_.push_back({info->element, info->dest});
    arm_restore();
    vt_take();
    return true;
  }

  // With the last element the console comes back and the display is let
  // go.  The core destroys an element's surface first, which has put the
  // output back already.
  void remove(const VC_STANDIN_ELEMENT_T &info) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < elements_.size(); i++)
      if (elements_[i].handle == info.element) elements_.erase(elements_.begin() + static_cast<long>(i));
    if (!elements_.empty()) return;
    put_back();
    kms_drop_master(out_.fd);
  }

  EGLNativeWindowType native_window(const VC_STANDIN_ELEMENT_T &,
                                    const EGL_DISPMANX_WINDOW_T *record) override {
    return reinterpret_cast<EGLNativeWindowType>(record);
  }

  EGLSurface create_surface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                            const EGLint *attribs) override {
    const auto *record = reinterpret_cast<const EGL_DISPMANX_WINDOW_T *>(window);
    if (!record || record->width <= 0 || record->height <= 0) return EGL_NO_SURFACE;
    Surface s{};
    s.element = record->element;
    s.width = record->width;
    s.height = record->height;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const Element *e = nullptr;
      for (const Element &each : elements_)
        if (each.handle == record->element) e = &each;
      if (!e) return EGL_NO_SURFACE;
      s.dest = e->dest;
    }
    s.direct = s.dest.x == 0 && s.dest.y == 0 && s.dest.width == out_.mode.hdisplay &&
               s.dest.height == out_.mode.vdisplay && s.width == out_.mode.hdisplay &&
               s.height == out_.mode.vdisplay;
    EGLint visual = 0;
    if (!eglGetConfigAttrib(dpy, config, EGL_NATIVE_VISUAL_ID, &visual)) return EGL_NO_SURFACE;
    uint32_t use = GBM_BO_USE_RENDERING | (s.direct ? GBM_BO_USE_SCANOUT : 0);
    s.gbm = gbm_surface_create(gbm_, static_cast<uint32_t>(s.width),
                               static_cast<uint32_t>(s.height), static_cast<uint32_t>(visual), use);
    if (!s.gbm) return EGL_NO_SURFACE;
    // EGL takes the surface attributes as EGLAttrib here.
    std::vector<EGLAttrib> list;
    for (const EGLint *a = attribs; a && *a != EGL_NONE; a += 2) {
      list.push_back(a[0]);
      list.push_back(a[1]);
    }
    list.push_back(EGL_NONE);
    s.egl = eglCreatePlatformWindowSurface(dpy, config, s.gbm, list.data());
    if (s.egl == EGL_NO_SURFACE) {
      gbm_surface_destroy(s.gbm);
      return EGL_NO_SURFACE;
    }
    std::lock_guard<std::mutex> hold(lock_);
    surfaces_.push_back(std::make_unique<Surface>(s));
    return s.egl;
  }

  EGLBoolean swap(EGLDisplay dpy, EGLSurface surface) override {
    std::lock_guard<std::mutex> hold(lock_);
    Surface *s = find(surface);
    if (!s) return eglSwapBuffers(dpy, surface);
    if (!eglSwapBuffers(dpy, surface)) return EGL_FALSE;
    gbm_bo *bo = gbm_surface_lock_front_buffer(s->gbm);
    if (!bo) return EGL_TRUE;  // nothing new to show
    if (s->direct) {
      show(s, bo, false);
      return EGL_TRUE;
    }
    if (!compose_) {
      std::string why;
      compose_ = kms_compose_open(dpy, gbm_, out_.mode.hdisplay, out_.mode.vdisplay, &why);
      if (!compose_) report("a scaled element cannot be shown: " + why);
    }
    gbm_bo *screen = compose_ ? kms_compose_frame(compose_, bo, s->dest) : nullptr;
    gbm_surface_release_buffer(s->gbm, bo);
    if (screen) show(s, screen, true);
    return EGL_TRUE;
  }

  const char *present(EGLSurface surface) override {
    std::lock_guard<std::mutex> hold(lock_);
    return find(surface) ? "flip" : "egl";
  }

  EGLBoolean destroy_surface(EGLDisplay dpy, EGLSurface surface) override {
    std::lock_guard<std::mutex> hold(lock_);
    Surface *s = find(surface);
    if (!s) return eglDestroySurface(dpy, surface);
    // The console comes back before the buffers on the output go: removing
    // a framebuffer that is being shown would switch the output off.
    if (shown_.from == s) put_back();
    EGLBoolean ok = eglDestroySurface(dpy, surface);
    gbm_surface_destroy(s->gbm);
    for (size_t i = 0; i < surfaces_.size(); i++)
      if (surfaces_[i].get() == s) surfaces_.erase(surfaces_.begin() + static_cast<long>(i));
    if (compose_ && !any_composed()) {
      if (shown_.composed) put_back();
      kms_compose_close(compose_);
      compose_ = nullptr;
    }
    return ok;
  }

 private:
  // The buffer on the output: a direct surface's own, or the composed
  // screen's made from the frame of `from`.
  struct Shown {
    Surface *from = nullptr;
    gbm_bo *bo = nullptr;
    bool composed = false;
  };

  Surface *find(EGLSurface surface) {
    for (auto &s : surfaces_)
      if (s->egl == surface) return s.get();
    return nullptr;
  }

  bool any_composed() const {
    for (const auto &s : surfaces_)
      if (!s->direct) return true;
    return false;
  }

  void release(const Shown &b) {
    if (!b.bo) return;
    if (b.composed)
      kms_compose_release(compose_, b.bo);
    else
      gbm_surface_release_buffer(b.from->gbm, b.bo);
  }

  // The framebuffer of `bo`, made on first use.  `modifiers` false makes it
  // again without the format modifier.
  Framebuffer *framebuffer(gbm_bo *bo, bool modifiers) {
    auto *fb = static_cast<Framebuffer *>(gbm_bo_get_user_data(bo));
    if (fb && fb->id && (modifiers || !fb->modifiers)) return fb;
    if (!fb) {
      fb = new Framebuffer{out_.fd, 0, false};
      gbm_bo_set_user_data(bo, fb, drop_framebuffer);
    }
    if (fb->id) drmModeRmFB(out_.fd, fb->id);
    fb->id = 0;
    uint32_t handles[4] = {}, pitches[4] = {}, offsets[4] = {};
    uint64_t mods[4] = {};
    int planes = std::min(std::max(gbm_bo_get_plane_count(bo), 1), 4);
    uint64_t modifier = gbm_bo_get_modifier(bo);
    for (int i = 0; i < planes; i++) {
      handles[i] = gbm_bo_get_handle_for_plane(bo, i).u32;
      pitches[i] = gbm_bo_get_stride_for_plane(bo, i);
      offsets[i] = gbm_bo_get_offset(bo, i);
      mods[i] = modifier;
    }
    uint32_t width = gbm_bo_get_width(bo), height = gbm_bo_get_height(bo);
    uint32_t format = opaque_format(gbm_bo_get_format(bo));
    // Mesa's software buffers report an invalid modifier, which no driver
    // takes: such a buffer, and any a driver refuses with its modifier, is
    // added without one.
    fb->modifiers = modifiers && modifiers_ && modifier != DRM_FORMAT_MOD_INVALID &&
                    drmModeAddFB2WithModifiers(out_.fd, width, height, format, handles, pitches,
                                               offsets, mods, &fb->id,
                                               DRM_MODE_FB_MODIFIERS) == 0;
    if (!fb->modifiers) {
      fb->id = 0;
      if (drmModeAddFB2(out_.fd, width, height, format, handles, pitches, offsets, &fb->id, 0) != 0) {
        fb->id = 0;
        report(std::string("framebuffer not added: ") + strerror(errno));
        return nullptr;
      }
    }
    return fb;
  }

  // Puts `bo` on the output: the first frame by a mode set, every later
  // one by a page flip that is waited for; the buffer shown before is
  // free again afterwards.
  void show(Surface *from, gbm_bo *bo, bool composed) {
    Shown next{from, bo, composed};
    Framebuffer *fb = framebuffer(bo, true);
    bool ok = false;
    if (fb && saved.changed.load()) {
      flip_done_ = false;
      if (drmModePageFlip(out_.fd, out_.crtc, fb->id, DRM_MODE_PAGE_FLIP_EVENT, this) == 0) {
        wait_flip();
        ok = true;
      }
    }
    if (fb && !ok) ok = mode_set(bo, &fb);
    if (!ok) {
      release(next);
      return;
    }
    release(shown_);
    shown_ = next;
  }

  bool mode_set(gbm_bo *bo, Framebuffer **fb) {
    uint32_t connector = out_.connector;
    arm_restore();
    vt_take();
    saved.changed.store(true);
    if (drmModeSetCrtc(out_.fd, out_.crtc, (*fb)->id, 0, 0, &connector, 1, &out_.mode) == 0)
      return true;
    int err = errno;
    if ((*fb)->modifiers) {
      // Some drivers take a framebuffer with a modifier and refuse it here.
      *fb = framebuffer(bo, false);
      if (*fb && drmModeSetCrtc(out_.fd, out_.crtc, (*fb)->id, 0, 0, &connector, 1,
                                &out_.mode) == 0) {
        modifiers_ = false;
        return true;
      }
      err = errno;
    }
    saved.changed.store(false);
    report(std::string("mode not set: ") + strerror(err));
    return false;
  }

  static void on_flip(int, unsigned, unsigned, unsigned, void *data) {
    static_cast<KmsDisplay *>(data)->flip_done_ = true;
  }

  void wait_flip() {
    drmEventContext events{};
    events.version = 2;
    events.page_flip_handler = on_flip;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!flip_done_) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (spent >= kFlipWaitMs) {
        report("a page flip was not reported in time");
        return;
      }
      struct pollfd p = {out_.fd, POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(kFlipWaitMs - spent));
      if (ready < 0 && errno != EINTR) return;
      if (ready > 0 && drmHandleEvent(out_.fd, &events) != 0) return;
    }
  }

  // Makes this process the device's master and keeps the output's state
  // as it is now, which another program may have changed while it had the
  // display.
  bool take_display(std::string *why) {
    if (!kms_take_master(out_.fd, out_.path, why)) return false;
    saved.buffer = saved.x = saved.y = 0;
    saved.mode_valid = false;
    if (drmModeCrtcPtr crtc = drmModeGetCrtc(out_.fd, out_.crtc)) {
      saved.buffer = crtc->buffer_id;
      saved.x = crtc->x;
      saved.y = crtc->y;
      saved.mode_valid = crtc->mode_valid != 0;
      saved.mode = crtc->mode;
      drmModeFreeCrtc(crtc);
    }
    return true;
  }

  // Puts the console back as it was found.
  void put_back() {
    restore_output();
    release(shown_);
    shown_ = Shown{};
  }

  // Each distinct trouble is told once, on standard error: a swap has no
  // way to report it.
  void report(const std::string &what) {
    for (const std::string &told : told_)
      if (told == what) return;
    told_.push_back(what);
    fprintf(stderr, "morvex: %s: %s\n", out_.path.c_str(), what.c_str());
  }

  KmsOutput out_;
  gbm_device *gbm_;
  bool modifiers_ = false;  // the driver takes framebuffers with modifiers
  std::mutex lock_;
  std::vector<Element> elements_;
  std::vector<std::unique_ptr<Surface>> surfaces_;
  Shown shown_;
  KmsCompose *compose_ = nullptr;  // made for the first scaled element
  volatile bool flip_done_ = false;
  std::vector<std::string> told_;
};

}  // namespace

std::unique_ptr<Backend> open_kms(const char *device, std::string *why, bool *found_output) {
  for (morvex::LazyLib *lib : {&morvex::drm_lib, &morvex::gbm_lib}) {
    if (const char *error = morvex::lazy_open(*lib)) {
      *why = std::string("the console cannot be used: ") + lib->soname + " cannot be opened: " +
             error;
      return nullptr;
    }
  }
  KmsOutput out;
  if (!kms_open_output(device, &out, why, found_output)) return nullptr;
  gbm_device *gbm = gbm_create_device(out.fd);
  if (!gbm) {
    *why = out.path + ": no GBM device for it";
    close(out.fd);
    return nullptr;
  }
  saved.crtc = out.crtc;
  saved.connector = out.connector;
  saved.fd.store(out.fd);
  // Having been the master was what tells that the console can be had; it
  // is taken again for the first element.
  kms_drop_master(out.fd);
  return std::make_unique<KmsDisplay>(out, gbm);
}

}  // namespace vc_standin
