/*
 * Finds a DRM card that has a connected output, takes mastery of it and hands the open descriptor
 * to the caller. A named device is the only one tried; otherwise the card nodes are tried in
 * numeric order until one succeeds. For each card the output is looked up first and mastery taken
 * second, and a failure at either step closes the descriptor. The descriptor and path are stored
 * last, so after a failure the connector, CRTC and mode may still be those of a card that was
 * turned down.
 */
#include "kms_output.h"

#include "display_choice.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <xf86drm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vc_standin {
namespace {

// The card nodes, card0 first.
std::vector<std::string> card_nodes() {
  std::vector<std::pair<long, std::string>> found;
  if (DIR *dir = opendir("/dev/dri")) {
    while (struct dirent *entry = readdir(dir)) {
      const char *name = entry->d_name;
      if (strncmp(name, "card", 4) != 0 || !name[4]) continue;
      char *end = nullptr;
      // The whole rest of the name must be a number: "card1" gives 1, while "card1-x" stops at the
      // dash and is skipped.
      long n = strtol(name + 4, &end, 10);
      if (*end) continue;
      found.emplace_back(n, std::string("/dev/dri/") + name);
    }
    closedir(dir);
  }
  // Pairs sort by number first, so card2 comes before card10; sorting the paths as text would
  // reverse them.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto &entry : found) paths.push_back(entry.second);
  return paths;
}

// A CRTC that can drive `connector`: the one it is on, else the first its
// encoders can reach.
uint32_t find_crtc(int fd, drmModeRes *res, drmModeConnector *connector) {
  if (connector->encoder_id) {
    if (drmModeEncoder *enc = drmModeGetEncoder(fd, connector->encoder_id)) {
      uint32_t crtc = enc->crtc_id;
      drmModeFreeEncoder(enc);
      if (crtc) return crtc;
    }
  }
  for (int i = 0; i < connector->count_encoders; i++) {
    drmModeEncoder *enc = drmModeGetEncoder(fd, connector->encoders[i]);
    if (!enc) continue;
    uint32_t possible = enc->possible_crtcs;
    drmModeFreeEncoder(enc);
    // Bit c of the mask stands for position c in res->crtcs, not for a CRTC id: a mask of 2 picks
    // res->crtcs[1]. The mask has 32 bits, so a larger shift would be undefined.
    for (int c = 0; c < res->count_crtcs && c < 32; c++)
      if (possible & (1u << c)) return res->crtcs[c];
  }
  return 0;
}

// The first connected output of the open device `fd` into *out; false
// with the reason otherwise.
bool find_output(int fd, KmsOutput *out, const std::string &path, std::string *why) {
  drmModeRes *res = drmModeGetResources(fd);
  if (!res) {
    *why = path + " is not a display device (it has no outputs to set modes on)";
    return false;
  }
  bool found = false;
  for (int i = 0; i < res->count_connectors && !found; i++) {
    drmModeConnector *connector = drmModeGetConnector(fd, res->connectors[i]);
    if (!connector) continue;
    int mode = connector->connection == DRM_MODE_CONNECTED
                   ? kms_pick_mode(connector->modes, connector->count_modes)
                   : -1;
    // A negative mode means unplugged or no mode picked; a CRTC of 0 means none can drive it.
    // Either way the search moves on to the next connector.
    uint32_t crtc = mode >= 0 ? find_crtc(fd, res, connector) : 0;
    if (crtc) {
      out->connector = connector->connector_id;
      out->crtc = crtc;
      // Copied by value, because the mode list is freed with the connector below.
      out->mode = connector->modes[mode];
      found = true;
    }
    drmModeFreeConnector(connector);
  }
  drmModeFreeResources(res);
  if (!found) *why = path + " has no connected output";
  return found;
}

// Opens `path` as the console's device; false with the reason otherwise.
bool open_device(const std::string &path, KmsOutput *out, std::string *why, bool *found_output) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the message may change errno.
    int err = errno;
    *why = path + " cannot be opened: " + strerror(err);
    if (err == EACCES || err == EPERM) *why += " (the user must be in the video group)";
    return false;
  }
  if (!find_output(fd, out, path, why)) {
    close(fd);
    return false;
  }
  *found_output = true;
  if (!kms_take_master(fd, path, why)) {
    close(fd);
    return false;
  }
  out->fd = fd;
  out->path = path;
  return true;
}

}  // namespace

bool kms_take_master(int fd, const std::string &path, std::string *why) {
  if (drmIsMaster(fd) || drmSetMaster(fd) == 0) return true;
  *why = path + " is held by another program (a desktop or another console program): " +
         "it cannot be made its master";
  return false;
}

void kms_drop_master(int fd) {
  if (drmIsMaster(fd)) drmDropMaster(fd);
}

bool kms_open_output(const char *device, KmsOutput *out, std::string *why, bool *found_output) {
  *found_output = false;
  if (device) return open_device(device, out, why, found_output);
  std::vector<std::string> nodes = card_nodes();
  if (nodes.empty()) {
    *why = "there is no DRM device (/dev/dri/card*)";
    return false;
  }
  // The reason given is that of the first device with an output, the one
  // the user most likely means; else the last one tried.
  std::string first_reason;
  for (const std::string &path : nodes) {
    bool had_output = false;
    std::string reason;
    if (open_device(path, out, &reason, &had_output)) return true;
    // Must run before *found_output is updated, so that only the first card with an output is
    // recorded. If card0 has no output, card1 is held elsewhere and card2 cannot be opened, the
    // reason given is card1's.
    if (had_output && !*found_output) first_reason = reason;
    *found_output = *found_output || had_output;
    *why = reason;
  }
  if (!first_reason.empty()) *why = first_reason;
  return false;
}

}  // namespace vc_standin
