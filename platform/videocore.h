// The VideoCore host interface and EGL as the window core sees them.
//
// On a Raspberry Pi (MORVEX_VIDEOCORE_HOST) this is the Pi's own host
// library and EGL.  Elsewhere it is the stand-in of this folder, which offers
// the same calls and types over X11 or a headless EGL display.  Either way
// the core passes its element record to eglCreateWindowSurface through
// VC_NATIVE_WINDOW, which on the Pi is the record itself.
#pragma once

#include <EGL/egl.h>

#if defined(MORVEX_VIDEOCORE_HOST)
#include <bcm_host.h>
#define VC_NATIVE_WINDOW(record) (static_cast<EGLNativeWindowType>(record))
// The host library reports no reasons.
#define VC_DISPLAY_FAILURE() (static_cast<const char *>(nullptr))
#define VC_ELEMENT_FAILURE() (static_cast<const char *>(nullptr))
#else
#include "vc_standin.h"
#endif
