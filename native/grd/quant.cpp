// Palette quantizer: a Kohonen self-organising network of 4-channel neurons
// (alpha, blue, green, red) learns the picture's colours; the colour map is
// sorted by green; the final mapping searches it exhaustively with an
// alpha-weighted squared distance.
//
// The network learns premultiplied colour (colour times alpha over 255), and
// the colour map and the final search stay in that space: a pixel is
// premultiplied before it is compared.  Only the palette is straight ARGB,
// each entry's colour divided by its alpha.  Opaque colours are the same in
// both spaces.
//
// Every value is a double and every result is fixed to the last bit: the
// inner loops (quant_kernel.h) give the same bytes on every instruction set.
// Nothing here may be built with fused multiply-add contraction or relaxed
// floating point.
#include "quant.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "grd.h"
#include "quant_state.h"

using namespace grd_quant_detail;

namespace {

// One set of tables per thread, so that two lanes may quantize at once.
thread_local State q;

int gamma_int(int x) { return int(q.gammatab[x]); }

// Network value to colour byte.
int unbias(double v) {
  if (v < 0) return 0;
  const double t = std::floor(std::pow(v / 255.0, q.gamma) * 255.0 / 255.0 * 256.0);
  return t > 255.0 ? 255 : int(t);
}

// Network value to alpha byte.
int alpha_byte(double v) {
  if (v < 0) return 0;
  const double t = std::floor(v / 255.0 * 256.0);
  return t > 255.0 ? 255 : int(t);
}

// A premultiplied colour byte to the straight one, rounded: c·255/a.  An
// opaque colour stays as it is; a fully transparent one, which shows no
// colour, keeps its bytes.
int straight(int c, int a) {
  if (a == 0 || a == 255) return c;
  const int v = (c * 255 + a / 2) / a;
  return v > 255 ? 255 : v;
}

struct Choice {
  const Kernels *k;
  int level;
};

Choice pick(int level) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (level >= 2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
    return Choice{&kernels_avx512, 2};
  if (level >= 1 && __builtin_cpu_supports("avx2")) return Choice{&kernels_avx2, 1};
#endif
  return Choice{&kernels_portable, 0};
}

Choice &choice() {
  static Choice c = pick(2);
  return c;
}

}  // namespace

extern "C" {

int quant_kernel_level(int level) {
  if (level >= 0) choice() = pick(level);
  return choice().level;
}

int32_t quant_step(int32_t length) {
  if (length % 499 != 0) return 4 * 499;
  if (length % 491 != 0) return 4 * 491;
  if (length % 487 != 0) return 4 * 487;
  return 4 * 503;
}

void quant_init(const uint8_t *picture, int32_t length, int n, double gamma) {
  if (n > kMaxNet) n = kMaxNet;
  if (n < 0) n = 0;
  if (length < 0) length = 0;
  length -= length % 4;  // whole pixels only
  q.gamma = gamma;
  q.picture = picture;
  q.length = length;
  q.netsize = n;
  memset(q.na, 0, sizeof q.na);
  memset(q.nb, 0, sizeof q.nb);
  memset(q.ng, 0, sizeof q.ng);
  memset(q.nr, 0, sizeof q.nr);
  memset(q.freq, 0, sizeof q.freq);
  memset(q.bias, 0, sizeof q.bias);
  for (int i = 0; i < 256; i++)
    q.gammatab[i] = std::floor(std::pow(i / 255.0, 1.0 / gamma) * 255.0);
  for (int i = 0; i < n; i++) {
    q.nb[i] = q.ng[i] = q.nr[i] = q.gammatab[(256 * i) / n];
    q.na[i] = i <= 15 ? 16 * i : 255;
    q.freq[i] = 1.0 / n;
    q.bias[i] = 0;
  }
}

void quant_learn(int factor) {
  if (factor < 1) factor = 1;
  choice().k->learn(&q, factor);
}

void quant_colormap(void) {
  const int n = q.netsize;
  for (int i = 0; i < n; i++) {
    q.colormap[i][0] = uint8_t(gamma_int(unbias(q.nr[i])));
    q.colormap[i][1] = uint8_t(gamma_int(unbias(q.ng[i])));
    q.colormap[i][2] = uint8_t(gamma_int(unbias(q.nb[i])));
    q.colormap[i][3] = uint8_t(alpha_byte(q.na[i]));
  }
  // Selection sort by the palette's (straight) green; on equal greens the
  // earlier entry comes first.
  int green[kMaxNet];
  for (int i = 0; i < n; i++) green[i] = straight(unbias(q.ng[i]), q.colormap[i][3]);
  for (int i = 0; i < n; i++) {
    int smallest = i;
    for (int j = i + 1; j < n; j++)
      if (green[j] < green[smallest]) smallest = j;
    if (smallest == i) continue;
    const int gi = green[i];
    green[i] = green[smallest];
    green[smallest] = gi;
    uint8_t c[4];
    memcpy(c, q.colormap[i], 4);
    memcpy(q.colormap[i], q.colormap[smallest], 4);
    memcpy(q.colormap[smallest], c, 4);
    for (double *a : {q.na, q.nb, q.ng, q.nr}) {
      const double v = a[i];
      a[i] = a[smallest];
      a[smallest] = v;
    }
  }
  // The search's copy, padded with entries whose alpha is out of reach.
  for (int i = 0; i < kMaxNet; i++) {
    const bool real = i < n;
    q.mr[i] = real ? q.colormap[i][0] : 0;
    q.mg[i] = real ? q.colormap[i][1] : 0;
    q.mb[i] = real ? q.colormap[i][2] : 0;
    q.ma[i] = real ? q.colormap[i][3] : 1e30;
  }
}

void quant_palette(uint8_t *out) {
  for (int i = 0; i < q.netsize; i++, out += 4) {
    const int a = alpha_byte(q.na[i]);
    out[0] = uint8_t(a);
    out[1] = uint8_t(straight(unbias(q.nr[i]), a));
    out[2] = uint8_t(straight(unbias(q.ng[i]), a));
    out[3] = uint8_t(straight(unbias(q.nb[i]), a));
  }
}

int quant_map(int a, int r, int g, int b) {
  return choice().k->map_one(&q, a & 255, r & 255, g & 255, b & 255);
}

void quant_map_pixels(const uint8_t *pixels, int64_t count, uint8_t *out) {
  CacheSlot *cache = new (std::nothrow) CacheSlot[1 << kCacheBits];
  if (!cache) {  // no memory for the cache: search for every pixel
    for (int64_t i = 0; i < count; i++, pixels += 4)
      out[i] = uint8_t(quant_map(pixels[0], pixels[1], pixels[2], pixels[3]));
    return;
  }
  for (int i = 0; i < (1 << kCacheBits); i++) cache[i] = CacheSlot{0, -1};
  choice().k->map_pixels(&q, pixels, count, out, cache);
  delete[] cache;
}

grd *grd_quant_copy(grd *g, int n) {
  const grd_info &s = g->bmap;
  // The quantizer reads four bytes a pixel, and its tables hold 256 colours.
  if (grd_bytes_per_pixel(s.fmt) != 4 || n < 2 || n > kMaxNet) return nullptr;
  grd *r = grd_create(GRD_FMT_U8_INDEXED, s.w, s.h, s.d);
  if (!r) return nullptr;
  const int64_t count = int64_t(s.w) * s.h * s.d;
  if (count == 0 || !s.data || !r->cmap.data) return r;  // nothing to learn
  quant_init(s.data, int32_t(count * 4), n, 1.0);
  quant_learn(1);
  quant_colormap();
  quant_palette(r->cmap.data);
  quant_map_pixels(s.data, count, r->bmap.data);
  return r;
}

int grd_quant(grd *g, int n) {
  grd *r = grd_quant_copy(g, n);
  if (!r) {
    g->err = nullptr;
    return 0;
  }
  grd_replace(g, r);
  grd_free(r);
  return 1;
}

}  // extern "C"
