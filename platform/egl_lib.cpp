// EGL, opened on first use (see lazy_lib.h).
// The declarations' default visibility would conflict with the hidden
// definitions here.
#define EGLAPI
#include <EGL/egl.h>

#include "lazy_lib.h"

#define EGL_FUNCTIONS(X) \
  X(EGLBoolean, eglChooseConfig, (EGLDisplay a0, const EGLint* a1, EGLConfig* a2, EGLint a3, EGLint* a4), (a0, a1, a2, a3, a4)) \
  X(EGLContext, eglCreateContext, (EGLDisplay a0, EGLConfig a1, EGLContext a2, const EGLint* a3), (a0, a1, a2, a3)) \
  X(EGLSurface, eglCreatePlatformWindowSurface, (EGLDisplay a0, EGLConfig a1, void* a2, const EGLAttrib* a3), (a0, a1, a2, a3)) \
  X(EGLSurface, eglCreatePbufferSurface, (EGLDisplay a0, EGLConfig a1, const EGLint* a2), (a0, a1, a2)) \
  X(EGLSurface, eglCreateWindowSurface, (EGLDisplay a0, EGLConfig a1, EGLNativeWindowType a2, const EGLint* a3), (a0, a1, a2, a3)) \
  X(EGLBoolean, eglDestroyContext, (EGLDisplay a0, EGLContext a1), (a0, a1)) \
  X(EGLBoolean, eglDestroySurface, (EGLDisplay a0, EGLSurface a1), (a0, a1)) \
  X(__eglMustCastToProperFunctionPointerType, eglGetProcAddress, (const char* a0), (a0)) \
  X(EGLBoolean, eglGetConfigAttrib, (EGLDisplay a0, EGLConfig a1, EGLint a2, EGLint* a3), (a0, a1, a2, a3)) \
  X(EGLContext, eglGetCurrentContext, (), ()) \
  X(EGLDisplay, eglGetCurrentDisplay, (), ()) \
  X(EGLSurface, eglGetCurrentSurface, (EGLint a0), (a0)) \
  X(EGLDisplay, eglGetDisplay, (EGLNativeDisplayType a0), (a0)) \
  X(EGLint, eglGetError, (), ()) \
  X(EGLDisplay, eglGetPlatformDisplay, (EGLenum a0, void* a1, const EGLAttrib* a2), (a0, a1, a2)) \
  X(EGLBoolean, eglInitialize, (EGLDisplay a0, EGLint* a1, EGLint* a2), (a0, a1, a2)) \
  X(EGLBoolean, eglMakeCurrent, (EGLDisplay a0, EGLSurface a1, EGLSurface a2, EGLContext a3), (a0, a1, a2, a3)) \
  X(const char *, eglQueryString, (EGLDisplay a0, EGLint a1), (a0, a1)) \
  X(EGLBoolean, eglSwapBuffers, (EGLDisplay a0, EGLSurface a1), (a0, a1)) \
  X(EGLBoolean, eglTerminate, (EGLDisplay a0), (a0))

MORVEX_LAZY_LIB(egl_lib, "libEGL.so.1", EGL_FUNCTIONS)
