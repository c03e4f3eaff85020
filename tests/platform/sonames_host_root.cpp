// The same with the host library installed elsewhere (MORVEX_VC_ROOT).
#define MORVEX_VIDEOCORE_HOST 1
#undef MORVEX_VC_LIBDIR
#define MORVEX_VC_LIBDIR "/usr/local/vc/lib"
#include "gl_sonames.h"

const char *rooted_gles2_soname() { return MORVEX_GLES2_SONAME; }
const char *rooted_egl_soname() { return MORVEX_EGL_SONAME; }
