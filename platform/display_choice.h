// The stand-in's choices that depend only on what the machine says, kept
// apart so that tests can put every case to them.
//
// Which display system, from the settings:
//   MORVEX_DISPLAY   "kms", "x11" or "headless" forces that one;
//   unset (or empty) X when DISPLAY is set, else the console when a DRM
//                    device with a connected output can be opened as
//                    master, else headless.
//   MORVEX_DRM_DEVICE the DRM device for the console ("/dev/dri/card0");
//                    unset, the first /dev/dri/card* with a connected
//                    output.
// The console's mode: the one its output prefers.
// How an X window's frames are shown: read back and copied out only when
// a software renderer draws them, and then from a frame GL reads by
// copying.
#pragma once

#include <xf86drmMode.h>

#include <string>

namespace vc_standin {

enum class DisplayMode {
  x11,
  kms,
  headless,
  kms_or_headless,  // the console if it can be had, else headless
  invalid,          // MORVEX_DISPLAY names no display system
};

// The mode for MORVEX_DISPLAY = `setting` and DISPLAY = `x_display` (each
// null when unset).
DisplayMode display_mode(const char *setting, const char *x_display);

// Why `setting` was refused, for an invalid mode.
std::string display_setting_error(const char *setting);

// Whether `name`, an EGL driver's name ("swrast", "kms_swrast", "v3d") or
// a GL renderer string ("llvmpipe (LLVM 15.0.6, 256 bits)"), is one of
// Mesa's software renderers.  Null or empty (nothing known) is not.
bool software_renderer(const char *name);

// The index of the mode to use of an output's `count` modes: the one the
// output prefers, else the first (drivers list the best first).  -1 for
// none.
int kms_pick_mode(const drmModeModeInfo *modes, int count);

// For frames read back and copied out on X: 0 for a configuration of
// `red`, `green`, `blue` and `alpha` bits whose pixels Mesa reads as they
// are (8 each), 1 for any other, which it converts pixel by pixel.
int copy_config_rank(int red, int green, int blue, int alpha);

// Whether the space-separated list `list` holds `word`.
bool has_word(const char *list, const char *word);

}  // namespace vc_standin
