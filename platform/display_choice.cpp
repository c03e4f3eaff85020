/*
 * Settles each choice from its arguments alone, keeping no state and calling no display system, so
 * the functions may run in any order and on any thread.
 */
#include "display_choice.h"

#include <cstring>

namespace vc_standin {

DisplayMode display_mode(const char *setting, const char *x_display) {
  if (setting && *setting) {
    if (strcmp(setting, "kms") == 0) return DisplayMode::kms;
    if (strcmp(setting, "x11") == 0) return DisplayMode::x11;
    if (strcmp(setting, "headless") == 0) return DisplayMode::headless;
    // A set but unknown value never falls through to DISPLAY; case counts, so "KMS" ends here.
    return DisplayMode::invalid;
  }
  if (x_display && *x_display) return DisplayMode::x11;
  return DisplayMode::kms_or_headless;
}

std::string display_setting_error(const char *setting) {
  return std::string("MORVEX_DISPLAY is \"") + (setting ? setting : "") +
         "\": it takes kms, x11 or headless";
}

bool software_renderer(const char *name) {
  if (!name) return false;
  // Names match from their first character, so "kms_swrast" needs its own entry beside "swrast".
  static const char *const kSoftware[] = {"swrast", "kms_swrast", "llvmpipe", "softpipe"};
  for (const char *soft : kSoftware) {
    size_t n = strlen(soft);
    // A renderer string goes on after the name: "llvmpipe (LLVM ...)".
    if (strncmp(name, soft, n) == 0 && (name[n] == '\0' || name[n] == ' ')) return true;
  }
  return false;
}

int kms_pick_mode(const drmModeModeInfo *modes, int count) {
  for (int i = 0; i < count; i++)
    if (modes[i].type & DRM_MODE_TYPE_PREFERRED) return i;
  return count > 0 ? 0 : -1;
}

int copy_config_rank(int red, int green, int blue, int alpha) {
  return red == 8 && green == 8 && blue == 8 && alpha == 8 ? 0 : 1;
}

bool has_word(const char *list, const char *word) {
  size_t n = strlen(word);
  // An empty word would match without moving p, and the loop could run forever.
  if (n == 0) return false;
  // Skipping n characters misses nothing while `word` holds no space: "foo" fails inside "foo_bar
  // foo", then matches at the end.
  for (const char *p = list; (p = strstr(p, word)) != nullptr; p += n) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace vc_standin
