// The quantizer's tables, shared by its stages (quant.cpp) and its inner
// loops (quant_kernel.h, built once per instruction set).
#pragma once

#include <cstdint>

namespace grd_quant_detail {

constexpr int kMaxNet = 256;
constexpr int kRadiusStart = 32;
constexpr double kFar = 1073741824.0;  // 2^30: every real distance is below it

struct alignas(64) State {
  // The network, one array per channel so that neighbouring neurons sit
  // next to each other in memory.
  double na[kMaxNet], nb[kMaxNet], ng[kMaxNet], nr[kMaxNet];
  double freq[kMaxNet], bias[kMaxNet];
  // The colour map as doubles for the final search, padded to the full 256
  // with entries too far away to ever win.
  double mr[kMaxNet], mg[kMaxNet], mb[kMaxNet], ma[kMaxNet];
  double gammatab[256];
  double radpower[kRadiusStart];
  uint8_t colormap[kMaxNet][4];  // red, green, blue, alpha
  double gamma;
  double alphadec;
  const uint8_t *picture;
  int32_t length;
  int netsize;
};

// One slot of the final mapping's cache of pixel value to index.
struct CacheSlot {
  uint32_t key;
  int32_t index;  // -1: empty
};
constexpr int kCacheBits = 12;

// A learning sample: the target's alpha, blue, green and red, and the
// weight of its colour distances.
struct Target {
  double al, b, g, r, w;
};

// The inner loops of one instruction set.  `contest` is one learning step's
// search (the winner and the biased winner) with the ageing of frequencies
// and biases; `learn` runs the whole training.
struct Kernels {
  void (*contest)(State *q, const Target &t, int *winner, int *biased);
  void (*learn)(State *q, int factor);
  int (*map_one)(const State *q, int a, int r, int g, int b);
  void (*map_pixels)(const State *q, const uint8_t *px, int64_t count, uint8_t *out,
                     CacheSlot *cache);
};

extern const Kernels kernels_portable;
#if defined(__x86_64__)
extern const Kernels kernels_avx2;
extern const Kernels kernels_avx512;
#endif

}  // namespace grd_quant_detail
