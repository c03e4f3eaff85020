// The libraries GL and EGL come from.  By default Mesa's, through the
// vendor-neutral dispatch libraries, found by soname on the loader's
// search path.  Built for the Pi's legacy host library
// (MORVEX_VIDEOCORE_HOST), the host library's own, by path under
// MORVEX_VC_LIBDIR ("/opt/vc/lib" unless the build says otherwise): the
// context is made current in that EGL, so GL calls must reach its GL.
#pragma once

#if defined(MORVEX_VIDEOCORE_HOST)
#ifndef MORVEX_VC_LIBDIR
#define MORVEX_VC_LIBDIR "/opt/vc/lib"
#endif
#define MORVEX_GLES2_SONAME MORVEX_VC_LIBDIR "/libbrcmGLESv2.so"
#define MORVEX_EGL_SONAME MORVEX_VC_LIBDIR "/libbrcmEGL.so"
#else
#define MORVEX_GLES2_SONAME "libGLESv2.so.2"
#define MORVEX_EGL_SONAME "libEGL.so.1"
#endif
