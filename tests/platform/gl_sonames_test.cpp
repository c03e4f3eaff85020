// Which GL and EGL libraries the GL binding and the window core open: the
// sonames of Mesa's dispatch libraries, or with the legacy host library
// the host library's own files, which the context is current in.
#include <gtest/gtest.h>

#include <string>

#include "lazy_lib.h"

const char *host_gles2_soname();
const char *host_egl_soname();
const char *rooted_gles2_soname();
const char *rooted_egl_soname();

namespace {

TEST(GlSonames, ThisBuildOpensMesasDispatchLibraries) {
  EXPECT_EQ(std::string(morvex::gles2_lib.soname), "libGLESv2.so.2");
  EXPECT_EQ(std::string(morvex::egl_lib.soname), "libEGL.so.1");
}

TEST(GlSonames, TheHostLibraryBuildOpensItsOwn) {
  EXPECT_EQ(std::string(host_gles2_soname()), "/opt/vc/lib/libbrcmGLESv2.so");
  EXPECT_EQ(std::string(host_egl_soname()), "/opt/vc/lib/libbrcmEGL.so");
  EXPECT_EQ(std::string(rooted_gles2_soname()), "/usr/local/vc/lib/libbrcmGLESv2.so");
  EXPECT_EQ(std::string(rooted_egl_soname()), "/usr/local/vc/lib/libbrcmEGL.so");
}

}  // namespace
