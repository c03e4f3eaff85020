// Xlib, opened on first use (see lazy_lib.h).
#include <X11/Xlib.h>

#include "lazy_lib.h"

// Lists the Xlib calls to be opened lazily, a row each: return type, name, parameter list, and the
// same parameters as call arguments. The parentheses keep each list's commas inside one macro
// argument, so a0, a1 and so on must agree in both lists.
#define X11_FUNCTIONS(X) \
  X(GC, XCreateGC, (Display* a0, Drawable a1, unsigned long a2, XGCValues* a3), (a0, a1, a2, a3)) \
  X(Window, XCreateWindow, (Display* a0, Window a1, int a2, int a3, unsigned int a4, unsigned int a5, unsigned int a6, int a7, unsigned int a8, Visual* a9, unsigned long a10, XSetWindowAttributes* a11), (a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11)) \
  X(int, XDestroyWindow, (Display* a0, Window a1), (a0, a1)) \
  X(char *, XDisplayName, (const char* a0), (a0)) \
  X(int, XFlush, (Display* a0), (a0)) \
  X(int, XFreeGC, (Display* a0, GC a1), (a0, a1)) \
  X(int, XInitThreads, (), ()) \
  X(int, XMapRaised, (Display* a0, Window a1), (a0, a1)) \
  X(Display *, XOpenDisplay, (const char* a0), (a0)) \
  X(XErrorHandler, XSetErrorHandler, (XErrorHandler a0), (a0)) \
  X(int, XStoreName, (Display* a0, Window a1, const char* a2), (a0, a1, a2)) \
  X(int, XSync, (Display* a0, int a1), (a0, a1))

// X11_FUNCTIONS without parentheses is not expanded here, so the macro receives the table itself.
MORVEX_LAZY_LIB(x11_lib, "libX11.so.6", X11_FUNCTIONS)
