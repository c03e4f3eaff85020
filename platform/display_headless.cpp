// No display at all: EGL runs on Mesa's surfaceless platform and an
// element's window surface is a pbuffer of the element record's size.
// Surfaceless offers no window configurations, so the window bit of a
// configuration request becomes the pbuffer bit.
#include "display.h"

#include <EGL/eglext.h>


namespace vc_standin {
namespace {

// The size a window gets when the script asks for none.
const uint32_t kWidth = 1280;
const uint32_t kHeight = 720;

class HeadlessDisplay : public Backend {
 public:
  const char *name() const override { return "surfaceless"; }

  void size(uint32_t *width, uint32_t *height) override {
    *width = kWidth;
    *height = kHeight;
  }

  EGLDisplay egl_display() override {
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }

  EGLBoolean choose_config(EGLDisplay dpy, const EGLint *attribs, EGLConfig *configs,
                           EGLint size, EGLint *count) override {
    if (!attribs) return eglChooseConfig(dpy, attribs, configs, size, count);
    const int kMaxPairs = 64;
    EGLint list[2 * kMaxPairs + 1];
    int n = 0;
    for (; n < kMaxPairs && attribs[2 * n] != EGL_NONE; ++n) {
      EGLint name = attribs[2 * n];
      EGLint value = attribs[2 * n + 1];
      if (name == EGL_SURFACE_TYPE && (value & EGL_WINDOW_BIT))
        value = (value & ~EGL_WINDOW_BIT) | EGL_PBUFFER_BIT;
      list[2 * n] = name;
      list[2 * n + 1] = value;
    }
    if (n == kMaxPairs) return eglChooseConfig(dpy, attribs, configs, size, count);
    list[2 * n] = EGL_NONE;
    return eglChooseConfig(dpy, list, configs, size, count);
  }

  bool add(VC_STANDIN_ELEMENT_T *, std::string *) override { return true; }
  void remove(const VC_STANDIN_ELEMENT_T &) override {}

  EGLNativeWindowType native_window(const VC_STANDIN_ELEMENT_T &,
                                    const EGL_DISPMANX_WINDOW_T *record) override {
    return reinterpret_cast<EGLNativeWindowType>(record);
  }

  EGLSurface create_surface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                            const EGLint *) override {
    const auto *record = reinterpret_cast<const EGL_DISPMANX_WINDOW_T *>(window);
    if (!record) return EGL_NO_SURFACE;
    // The sizes go to EGL as they are: it refuses what it cannot make and
    // records why, so the caller's eglGetError names the real cause.
    const EGLint size[] = {EGL_WIDTH, record->width, EGL_HEIGHT, record->height, EGL_NONE};
    return eglCreatePbufferSurface(dpy, config, size);
  }
};

}  // namespace

std::unique_ptr<Backend> open_headless() { return std::make_unique<HeadlessDisplay>(); }

}  // namespace vc_standin
