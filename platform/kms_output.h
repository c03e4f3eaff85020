// Finding the console's output: a DRM device that can be had as master
// and its first connected output with a CRTC to drive it; and its master,
// taken and given up again.
#pragma once

#include <stdint.h>
#include <xf86drmMode.h>

#include <string>

namespace vc_standin {

struct KmsOutput {
  std::string path;  // the device, "/dev/dri/card0"
  int fd = -1;       // open, and this process is its master (until kms_drop_master)
  uint32_t connector = 0, crtc = 0;
  drmModeModeInfo mode{};  // the output's preferred mode
};

// Opens `device`, or without one the first /dev/dri/card* that has a
// connected output, as master.  False with the reason in *why (naming the
// device) when none can be had; *found_output tells whether some device
// had a connected output.
bool kms_open_output(const char *device, KmsOutput *out, std::string *why, bool *found_output);

// Makes this process the master of the open device `fd` (named `path`),
// which sets modes and flips pages on it, unless it is already; false
// with the reason when another program is the master now.
bool kms_take_master(int fd, const std::string &path, std::string *why);

// Gives up the master of `fd`, so that another program can show its
// pictures.  What was drawn and the descriptor stay good: the kernel goes
// on counting a descriptor that once was master as its own.  A kernel that
// lets only root give it up keeps it with this process.
void kms_drop_master(int fd);

}  // namespace vc_standin
