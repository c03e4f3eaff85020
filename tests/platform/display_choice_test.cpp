// The stand-in's choices: the display system from the settings, the X
// present from the renderer's name, the console's mode from the output's
// list.
#include <gtest/gtest.h>

#include <cstring>

#include "display_choice.h"

namespace {

using vc_standin::DisplayMode;

// An empty variable counts as unset, for the setting and for DISPLAY alike. A setting that is not
// empty decides alone, so "headless" with DISPLAY ":0" stays headless. Names match exactly: "KMS"
// and "kms " with its trailing space are invalid and do not fall back to a default.
TEST(DisplayChoice, ModeFromSettings) {
  struct Case {
    const char *setting, *x_display;
    DisplayMode want;
  } cases[] = {
      {nullptr, nullptr, DisplayMode::kms_or_headless},
      {nullptr, "", DisplayMode::kms_or_headless},
      {"", nullptr, DisplayMode::kms_or_headless},
      {nullptr, ":0", DisplayMode::x11},
      {"", ":0", DisplayMode::x11},
      {"kms", ":0", DisplayMode::kms},
      {"kms", nullptr, DisplayMode::kms},
      {"x11", nullptr, DisplayMode::x11},
      {"headless", ":0", DisplayMode::headless},
      {"headless", nullptr, DisplayMode::headless},
      {"KMS", nullptr, DisplayMode::invalid},
      {"wayland", ":0", DisplayMode::invalid},
      {"kms ", nullptr, DisplayMode::invalid},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vc_standin::display_mode(c.setting, c.x_display), c.want)
        << "MORVEX_DISPLAY=" << (c.setting ? c.setting : "(unset)")
        << " DISPLAY=" << (c.x_display ? c.x_display : "(unset)");
  }
  EXPECT_EQ(vc_standin::display_setting_error("wayland"),
            "MORVEX_DISPLAY is \"wayland\": it takes kms, x11 or headless");
}

// One function judges both kinds of name, so neither plain equality nor a bare prefix test passes
// every row: "llvmpipe" counts when a space follows it, but not in "llvmpipex". An empty or null
// name counts as not software.
TEST(DisplayChoice, SoftwareRenderers) {
  struct Case {
    const char *name;
    bool software;
  } cases[] = {
      // EGL's driver names.
      {"swrast", true},
      {"kms_swrast", true},
      {"vc4", false},
      {"v3d", false},
      {"iris", false},
      {"radeonsi", false},
      // GL renderer strings.
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"V3D 4.2", false},
      {"VC4 V3D 2.1", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      // Names that only begin alike are others.
      {"llvmpipex", false},
      {"swrast2", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vc_standin::software_renderer(c.name), c.software) << (c.name ? c.name : "null");
}

// The lower rank is the better one. Alpha has to be compared too: 8/8/8/0 has the same colour
// sizes as 8/8/8/8 and still ranks 1.
TEST(DisplayChoice, CopiedFramesPreferAFormatReadAsItIs) {
  struct Case {
    int r, g, b, a, rank;
  } cases[] = {
      {8, 8, 8, 8, 0},  // BGRA8888: read by copying
      {8, 8, 8, 0, 1},  // XRGB8888: converted pixel by pixel
      {5, 6, 5, 0, 1},
      {10, 10, 10, 2, 1},
      {4, 4, 4, 4, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vc_standin::copy_config_rank(c.r, c.g, c.b, c.a), c.rank)
        << c.r << "/" << c.g << "/" << c.b << "/" << c.a;
}

// The longer name stands before the wanted one on purpose: the first substring hit lies inside
// EGL_MESA_query_driver_x, so the search must go on past it to the whole word at the end.
TEST(DisplayChoice, ExtensionWords) {
  const char *list = "EGL_KHR_image EGL_MESA_query_driver_x EGL_MESA_query_driver";
  EXPECT_TRUE(vc_standin::has_word(list, "EGL_MESA_query_driver"));
  EXPECT_TRUE(vc_standin::has_word(list, "EGL_KHR_image"));
  EXPECT_FALSE(vc_standin::has_word("EGL_MESA_query_driver_x", "EGL_MESA_query_driver"));
  EXPECT_FALSE(vc_standin::has_word("XEGL_KHR_image", "EGL_KHR_image"));
  EXPECT_FALSE(vc_standin::has_word("", "EGL_KHR_image"));
  // A plain substring search would find the empty word at once; here it must count as absent.
  EXPECT_FALSE(vc_standin::has_word(list, ""));
}

// Every mode carries the driver bit, so a preferred one has two bits set and the picker must mask
// the type, not compare it whole.
drmModeModeInfo mode(int width, int height, bool preferred) {
  drmModeModeInfo m{};
  m.hdisplay = static_cast<uint16_t>(width);
  m.vdisplay = static_cast<uint16_t>(height);
  m.type = DRM_MODE_TYPE_DRIVER | (preferred ? DRM_MODE_TYPE_PREFERRED : 0);
  return m;
}

TEST(DisplayChoice, ConsoleModeIsThePreferredOne) {
  const drmModeModeInfo second[] = {mode(1920, 1080, false), mode(1280, 800, true),
                                    mode(1024, 768, false)};
  // The result is an index into the list. The larger 1920x1080 at 0 loses, so size has no say.
  EXPECT_EQ(vc_standin::kms_pick_mode(second, 3), 1);
  const drmModeModeInfo none[] = {mode(1024, 768, false), mode(800, 600, false)};
  EXPECT_EQ(vc_standin::kms_pick_mode(none, 2), 0) << "no preference: the driver's first";
  const drmModeModeInfo two[] = {mode(800, 600, false), mode(1920, 1080, true),
                                 mode(1280, 720, true)};
  EXPECT_EQ(vc_standin::kms_pick_mode(two, 3), 1) << "the first preferred";
  // With no modes there is no index to give, so callers must check for -1 before they use the
  // result.
  EXPECT_EQ(vc_standin::kms_pick_mode(nullptr, 0), -1);
}

}  // namespace
