// The names as a build for the Pi's legacy host library sees them: its
// headers are not needed for the choice.
#define MORVEX_VIDEOCORE_HOST 1
#undef MORVEX_VC_LIBDIR
#include "gl_sonames.h"

const char *host_gles2_soname() { return MORVEX_GLES2_SONAME; }
const char *host_egl_soname() { return MORVEX_EGL_SONAME; }
