// EGL, opened on first use (see lazy_lib.h) from the library gl_sonames.h
// names.
// The declarations' default visibility would conflict with the hidden
// definitions here.
#define EGLAPI
#include <EGL/egl.h>

#include "gl_sonames.h"
#include "lazy_lib.h"

// What the window core and the GL binding call, in the Pi's host library's
// EGL 1.4 as in Mesa's.
#define EGL_CORE_FUNCTIONS(X) \
  X(EGLBoolean, eglChooseConfig, (EGLDisplay a0, const EGLint* a1, EGLConfig* a2, EGLint a3, EGLint* a4), (a0, a1, a2, a3, a4)) \
  X(EGLContext, eglCreateContext, (EGLDisplay a0, EGLConfig a1, EGLContext a2, const EGLint* a3), (a0, a1, a2, a3)) \
  X(EGLSurface, eglCreateWindowSurface, (EGLDisplay a0, EGLConfig a1, EGLNativeWindowType a2, const EGLint* a3), (a0, a1, a2, a3)) \
  X(EGLBoolean, eglDestroyContext, (EGLDisplay a0, EGLContext a1), (a0, a1)) \
  X(EGLBoolean, eglDestroySurface, (EGLDisplay a0, EGLSurface a1), (a0, a1)) \
  X(EGLContext, eglGetCurrentContext, (), ()) \
  X(EGLDisplay, eglGetDisplay, (EGLNativeDisplayType a0), (a0)) \
  X(EGLint, eglGetError, (), ()) \
  X(EGLBoolean, eglInitialize, (EGLDisplay a0, EGLint* a1, EGLint* a2), (a0, a1, a2)) \
  X(EGLBoolean, eglMakeCurrent, (EGLDisplay a0, EGLSurface a1, EGLSurface a2, EGLContext a3), (a0, a1, a2, a3)) \
  X(EGLBoolean, eglSwapBuffers, (EGLDisplay a0, EGLSurface a1), (a0, a1)) \
  X(EGLBoolean, eglTerminate, (EGLDisplay a0), (a0))

// What the stand-in's back ends call besides.
#define EGL_STANDIN_FUNCTIONS(X) \
  X(EGLSurface, eglCreatePlatformWindowSurface, (EGLDisplay a0, EGLConfig a1, void* a2, const EGLAttrib* a3), (a0, a1, a2, a3)) \
  X(EGLSurface, eglCreatePbufferSurface, (EGLDisplay a0, EGLConfig a1, const EGLint* a2), (a0, a1, a2)) \
  X(__eglMustCastToProperFunctionPointerType, eglGetProcAddress, (const char* a0), (a0)) \
  X(EGLBoolean, eglGetConfigAttrib, (EGLDisplay a0, EGLConfig a1, EGLint a2, EGLint* a3), (a0, a1, a2, a3)) \
  X(EGLDisplay, eglGetCurrentDisplay, (), ()) \
  X(EGLSurface, eglGetCurrentSurface, (EGLint a0), (a0)) \
  X(EGLDisplay, eglGetPlatformDisplay, (EGLenum a0, void* a1, const EGLAttrib* a2), (a0, a1, a2)) \
  X(const char *, eglQueryString, (EGLDisplay a0, EGLint a1), (a0, a1)) \
  X(EGLBoolean, eglReleaseThread, (), ())

#if defined(MORVEX_VIDEOCORE_HOST)
#define EGL_FUNCTIONS(X) EGL_CORE_FUNCTIONS(X)
#else
#define EGL_FUNCTIONS(X) EGL_CORE_FUNCTIONS(X) EGL_STANDIN_FUNCTIONS(X)
#endif

MORVEX_LAZY_LIB(egl_lib, MORVEX_EGL_SONAME, EGL_FUNCTIONS)
