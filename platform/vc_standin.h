// A stand-in for the VideoCore host interface on machines without one.
//
// The declarations follow what the window core expects of the host library:
// display 0 with a size in pixels, display updates, and one display element
// per window that EGL draws into, removed again when the window goes.  The
// display system behind them is chosen at the first bcm_host_init
// (display_choice.h says how, display.h lists the back ends):
//   - the console through DRM/KMS: the display is a connected output in
//     its preferred mode, each element a GBM surface whose frames a swap
//     flips onto the output;
//   - X11: the display is the X screen and each element an X window mapped
//     at its destination rectangle;
//   - headless: no screen at all; EGL runs on Mesa's surfaceless platform
//     and a window surface is a pbuffer of the element record's size.
// Every element the core has added and not yet removed is kept in a list
// that tests can read.
#pragma once

#include <stdint.h>

#include <EGL/egl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t DISPMANX_DISPLAY_HANDLE_T;
typedef uint32_t DISPMANX_UPDATE_HANDLE_T;
typedef uint32_t DISPMANX_ELEMENT_HANDLE_T;
typedef uint32_t DISPMANX_RESOURCE_HANDLE_T;
typedef uint32_t DISPMANX_PROTECTION_T;

#define DISPMANX_NO_HANDLE 0u
#define DISPMANX_PROTECTION_NONE 0u

typedef enum { DISPMANX_NO_ROTATE = 0 } DISPMANX_TRANSFORM_T;

// Alpha and clamp settings are never used by the core: it passes null.
typedef struct VC_DISPMANX_ALPHA_T VC_DISPMANX_ALPHA_T;
typedef struct DISPMANX_CLAMP_T DISPMANX_CLAMP_T;

typedef struct {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} VC_RECT_T;

// The EGL native window of the platform: the element and the size of the
// surface drawn into it.
typedef struct {
  DISPMANX_ELEMENT_HANDLE_T element;
  int width;
  int height;
} EGL_DISPMANX_WINDOW_T;

void bcm_host_init(void);
// 0 with the size of the display in pixels, or -1 (no such display, or no
// screen to measure).
int32_t graphics_get_display_size(const uint16_t display_number, uint32_t *width,
                                  uint32_t *height);
DISPMANX_DISPLAY_HANDLE_T vc_dispmanx_display_open(uint32_t device);
DISPMANX_UPDATE_HANDLE_T vc_dispmanx_update_start(int32_t priority);
DISPMANX_ELEMENT_HANDLE_T vc_dispmanx_element_add(
    DISPMANX_UPDATE_HANDLE_T update, DISPMANX_DISPLAY_HANDLE_T display, int32_t layer,
    const VC_RECT_T *dest_rect, DISPMANX_RESOURCE_HANDLE_T src, const VC_RECT_T *src_rect,
    DISPMANX_PROTECTION_T protection, VC_DISPMANX_ALPHA_T *alpha, DISPMANX_CLAMP_T *clamp,
    DISPMANX_TRANSFORM_T transform);
int vc_dispmanx_update_submit_sync(DISPMANX_UPDATE_HANDLE_T update);
// Takes the element off the display and releases what was made for it (its
// X window, its record); 0 on success, -1 for an unknown element or no
// update.
int vc_dispmanx_element_remove(DISPMANX_UPDATE_HANDLE_T update,
                               DISPMANX_ELEMENT_HANDLE_T element);
// 0 for the display vc_dispmanx_display_open gives, -1 otherwise.
int vc_dispmanx_display_close(DISPMANX_DISPLAY_HANDLE_T display);

// The EGL native window for an element record: the element's X window, or
// the record itself on the other back ends.
EGLNativeWindowType vc_standin_native_window(const EGL_DISPMANX_WINDOW_T *record);
#define VC_NATIVE_WINDOW(record) vc_standin_native_window(record)

// The EGL calls whose meaning depends on the back end.  The core calls
// them by their EGL names (the defines below), and the back end answers:
// with EGL's GBM platform on the console, its X11 platform on the stand-in's
// own X connection, its surfaceless platform with pbuffers headless.
EGLDisplay vc_standin_get_display(EGLNativeDisplayType display_id);
EGLBoolean vc_standin_choose_config(EGLDisplay dpy, const EGLint *attrib_list,
                                    EGLConfig *configs, EGLint config_size,
                                    EGLint *num_config);
EGLSurface vc_standin_create_window_surface(EGLDisplay dpy, EGLConfig config,
                                            EGLNativeWindowType win,
                                            const EGLint *attrib_list);
EGLBoolean vc_standin_swap_buffers(EGLDisplay dpy, EGLSurface surface);
EGLBoolean vc_standin_make_current(EGLDisplay dpy, EGLSurface draw, EGLSurface read,
                                   EGLContext context);
EGLBoolean vc_standin_destroy_surface(EGLDisplay dpy, EGLSurface surface);

#ifndef VC_STANDIN_IMPLEMENTATION
#define eglGetDisplay vc_standin_get_display
#define eglChooseConfig vc_standin_choose_config
#define eglCreateWindowSurface vc_standin_create_window_surface
#define eglSwapBuffers vc_standin_swap_buffers
#define eglMakeCurrent vc_standin_make_current
#define eglDestroySurface vc_standin_destroy_surface
#endif

// What the core asked for, one entry per element on the display, in the
// order they were added (tests read these).
typedef struct {
  DISPMANX_DISPLAY_HANDLE_T display;
  DISPMANX_ELEMENT_HANDLE_T element;
  int32_t layer;
  VC_RECT_T dest;
  VC_RECT_T src;
  int32_t shown;      // 1 once its update was submitted
  uint64_t x_window;  // the X window, 0 on the other back ends
} VC_STANDIN_ELEMENT_T;

// "kms", "x11", "surfaceless" (headless), "none" (the display asked for
// cannot be had) or "" before bcm_host_init.
const char *vc_standin_backend(void);
// Why there is no display ("none"), or null.
const char *vc_standin_failure(void);
#define VC_DISPLAY_FAILURE() vc_standin_failure()
// Why the display refused the last element asked for (the console's
// device is held by another program now), or null.
const char *vc_standin_element_failure(void);
#define VC_ELEMENT_FAILURE() vc_standin_element_failure()
// How frames of `surface` reach the screen: "copy" (read back and copied
// out, for a software renderer on X), "flip" (handed to the console's
// output), or "egl" (EGL's own window surface, and headless pbuffers).
const char *vc_standin_present(EGLSurface surface);
// Waits until every frame swapped on `surface` is on the screen (frames
// copied out are shown by a thread of their own, after the swap returns).
void vc_standin_present_wait(EGLSurface surface);
int vc_standin_element_count(void);
// Copies entry `index` (0 = the oldest element still on the display) into
// *out; 1 on success, 0 for an index outside the list.
int vc_standin_element_info(int index, VC_STANDIN_ELEMENT_T *out);

#ifdef __cplusplus
}
#endif
