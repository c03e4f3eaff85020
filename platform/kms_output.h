// Finding the console's output: a DRM device that can be had as master
// and its first connected output with a CRTC to drive it.
#pragma once

#include <stdint.h>
#include <xf86drmMode.h>

#include <string>

namespace vc_standin {

struct KmsOutput {
  std::string path;  // the device, "/dev/dri/card0"
  int fd = -1;       // open, and this process is its master
  uint32_t connector = 0, crtc = 0;
  drmModeModeInfo mode{};  // the output's preferred mode
};

// Opens `device`, or without one the first /dev/dri/card* that has a
// connected output, as master.  False with the reason in *why (naming the
// device) when none can be had; *found_output tells whether some device
// had a connected output.
bool kms_open_output(const char *device, KmsOutput *out, std::string *why, bool *found_output);

}  // namespace vc_standin
