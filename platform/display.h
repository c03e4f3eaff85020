// The display systems behind the VideoCore stand-in, one file each: X11
// (display_x11.cpp), the console through DRM/KMS (display_kms.cpp) and no
// display at all (display_headless.cpp).  vc_standin.cpp picks one when the
// host interface is first initialised (display_choice.h) and hands every
// call that depends on it to that one; no other code asks which it is.
//
// A back end holds all of its own state.  It is told of each element the
// core adds, shows and removes (under the stand-in's lock, so those calls
// never overlap), makes the element's surface and presents its frames, and
// puts the display back as it found it when what it shows goes and on
// every way out of the process.  A display that one program at a time can
// have is held only while an element is on it.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

// Back ends call EGL itself, never the stand-in's redirections.
#ifndef VC_STANDIN_IMPLEMENTATION
#define VC_STANDIN_IMPLEMENTATION
#endif
#include "vc_standin.h"

namespace vc_standin {

class Backend {
 public:
  virtual ~Backend() = default;

  // What vc_standin_backend reports: "kms", "x11" or "surfaceless".
  virtual const char *name() const = 0;

  // The size of display 0 in pixels.
  virtual void size(uint32_t *width, uint32_t *height) = 0;

  // The EGL display of EGL_DEFAULT_DISPLAY (not yet initialised).
  virtual EGLDisplay egl_display() = 0;

  // eglChooseConfig for the core, which takes the first configuration
  // given; a back end may rewrite the request or reorder the answer.
  virtual EGLBoolean choose_config(EGLDisplay dpy, const EGLint *attribs, EGLConfig *configs,
                                   EGLint size, EGLint *count);

  // A new element (its handle and rectangles set in `info`): makes what
  // shows it.  False when it cannot be shown, and then nothing is kept and
  // *why says why, where there is more to say than that.  May set
  // info->x_window.
  virtual bool add(VC_STANDIN_ELEMENT_T *info, std::string *why) = 0;
  // The element's update was submitted: it is on the display from now on.
  virtual void show(const VC_STANDIN_ELEMENT_T &info) {}
  virtual void remove(const VC_STANDIN_ELEMENT_T &info) = 0;

  // The EGL native window the core passes for the element record `record`
  // of element `info`.
  virtual EGLNativeWindowType native_window(const VC_STANDIN_ELEMENT_T &info,
                                            const EGL_DISPMANX_WINDOW_T *record) = 0;

  // eglCreateWindowSurface, eglSwapBuffers and eglDestroySurface for the
  // core; `window` is what native_window gave.  These run without the
  // stand-in's lock.
  virtual EGLSurface create_surface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                    const EGLint *attribs) = 0;
  virtual EGLBoolean swap(EGLDisplay dpy, EGLSurface surface);
  // eglMakeCurrent for the core, with the surfaces create_surface gave.
  virtual EGLBoolean make_current(EGLDisplay dpy, EGLSurface draw, EGLSurface read,
                                  EGLContext context);
  virtual EGLBoolean destroy_surface(EGLDisplay dpy, EGLSurface surface);

  // Waits until every frame swapped on `surface` is on the display.
  virtual void present_wait(EGLSurface surface) {}
  // What vc_standin_present reports for `surface`.
  virtual const char *present(EGLSurface surface) { return "egl"; }
};

// For back ends that reorder the configurations: every configuration EGL
// gives for `attribs`, in EGL's order (false when EGL refuses the request),
// and the first `size` of a list handed out as eglChooseConfig would.
bool all_configs(EGLDisplay dpy, const EGLint *attribs, std::vector<EGLConfig> *out);
EGLBoolean hand_out(const std::vector<EGLConfig> &list, EGLConfig *configs, EGLint size,
                    EGLint *count);

// Each opens its display system or says why it cannot (*why).
std::unique_ptr<Backend> open_x11(std::string *why);
// `device` is the DRM device to use, or null for the first card with a
// connected output.  *found_output tells whether some device had one (so
// a failure is worth mentioning even when the console was not asked for).
std::unique_ptr<Backend> open_kms(const char *device, std::string *why, bool *found_output);
std::unique_ptr<Backend> open_headless();

}  // namespace vc_standin
