// The X extension library's MIT-SHM calls, opened on first use (see
// lazy_lib.h) by the X back end's presenter.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "lazy_lib.h"

#define XEXT_FUNCTIONS(X) \
  X(Bool, XShmAttach, (Display* a0, XShmSegmentInfo* a1), (a0, a1)) \
  X(XImage *, XShmCreateImage, (Display* a0, Visual* a1, unsigned int a2, int a3, char* a4, XShmSegmentInfo* a5, unsigned int a6, unsigned int a7), (a0, a1, a2, a3, a4, a5, a6, a7)) \
  X(Bool, XShmDetach, (Display* a0, XShmSegmentInfo* a1), (a0, a1)) \
  X(Bool, XShmPutImage, (Display* a0, Drawable a1, GC a2, XImage* a3, int a4, int a5, int a6, int a7, unsigned int a8, unsigned int a9, Bool a10), (a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10)) \
  X(Bool, XShmQueryExtension, (Display* a0), (a0))

MORVEX_LAZY_LIB(xext_lib, "libXext.so.6", XEXT_FUNCTIONS)
