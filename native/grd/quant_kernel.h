// The quantizer's inner loops: learning and the final search.  This body is
// built once per instruction set (quant_kernel_*.cpp set QUANT_KERNELS to
// the name of the table they define), each time with its own vector width.
//
// The loops run the same IEEE double operations in the same order on every
// instruction set; vectors only handle several neurons (or palette entries)
// at once where those are independent, so every width gives the same bytes.
// Everything here has internal linkage and calls nothing inline from the
// standard library, so that no copy built for one instruction set can be
// picked by the linker for another.
#include <cstring>

#include "quant.h"
#include "quant_state.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using grd_quant_detail::CacheSlot;
using grd_quant_detail::kCacheBits;
using grd_quant_detail::kFar;
using grd_quant_detail::State;

// vd: a vector of doubles; vi: the integer vector a comparison gives;
// mask_of: one bit per lane of a comparison.
#if defined(__AVX512F__) && defined(__AVX512DQ__)
typedef double vd __attribute__((vector_size(64)));
typedef int64_t vi __attribute__((vector_size(64)));
inline unsigned mask_of(vi m) { return _mm512_movepi64_mask(__m512i(m)); }
#elif defined(__AVX2__)
typedef double vd __attribute__((vector_size(32)));
typedef int64_t vi __attribute__((vector_size(32)));
inline unsigned mask_of(vi m) { return unsigned(_mm256_movemask_pd(__m256d(m))); }
#elif defined(__SSE2__)
typedef double vd __attribute__((vector_size(16)));
typedef int64_t vi __attribute__((vector_size(16)));
inline unsigned mask_of(vi m) { return unsigned(_mm_movemask_pd(__m128d(m))); }
#else
typedef double vd __attribute__((vector_size(16)));
typedef int64_t vi __attribute__((vector_size(16)));
inline unsigned mask_of(vi m) { return (m[0] ? 1u : 0u) | (m[1] ? 2u : 0u); }
#endif

constexpr int L = sizeof(vd) / sizeof(double);

inline vd load(const double *p) {
  vd v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline void store(double *p, vd v) { memcpy(p, &v, sizeof v); }

inline vd splat(double x) {
  vd v;
  for (int i = 0; i < L; i++) v[i] = x;
  return v;
}

inline vi lane_numbers() {
  vi v;
  for (int i = 0; i < L; i++) v[i] = i;
  return v;
}

inline vd vabs(vd x) {
  vi bits;
  memcpy(&bits, &x, sizeof bits);
  bits &= INT64_MAX;
  memcpy(&x, &bits, sizeof x);
  return x;
}

// The first lane of the smallest value: each lane already holds the first
// index of its own smallest value.
inline int first_smallest(vd best, vi besti, double *bestd) {
  double bd = best[0];
  int64_t bi = besti[0];
  for (int j = 1; j < L; j++) {
    if (best[j] < bd || (best[j] == bd && besti[j] < bi)) {
      bd = best[j];
      bi = besti[j];
    }
  }
  *bestd = bd;
  return int(bi);
}

inline int gamma_int(const State *q, int x) { return int(q->gammatab[x]); }

// ---- Learning --------------------------------------------------------------

using grd_quant_detail::Target;

inline vd vmin(vd a, vd b) { return a < b ? a : b; }

// For each lane, the smallest value in the lanes below it (f in lane 0),
// and the broadcast of the last lane.
#define SHUF __builtin_shufflevector
#if defined(__AVX512F__) && defined(__AVX512DQ__)
inline vd prefix_min_below(vd x, vd f) {
  vd m = SHUF(x, f, 8, 0, 1, 2, 3, 4, 5, 6);
  m = vmin(m, SHUF(m, f, 8, 0, 1, 2, 3, 4, 5, 6));
  m = vmin(m, SHUF(m, f, 8, 8, 0, 1, 2, 3, 4, 5));
  return vmin(m, SHUF(m, f, 8, 8, 8, 8, 0, 1, 2, 3));
}
inline vd last_lane(vd x) { return SHUF(x, x, 7, 7, 7, 7, 7, 7, 7, 7); }
#elif defined(__AVX2__)
inline vd prefix_min_below(vd x, vd f) {
  vd m = SHUF(x, f, 4, 0, 1, 2);
  m = vmin(m, SHUF(m, f, 4, 0, 1, 2));
  return vmin(m, SHUF(m, f, 4, 4, 0, 1));
}
inline vd last_lane(vd x) { return SHUF(x, x, 3, 3, 3, 3); }
#else
inline vd prefix_min_below(vd x, vd f) { return vd{f[0], x[0]}; }
inline vd last_lane(vd x) { return vd{x[1], x[1]}; }
#endif
#undef SHUF

// The contest: the neuron nearest the target (the winner) and the nearest
// with its bias counted (the biased winner), scanning in order with strict
// comparisons, and the ageing of every neuron's frequency and bias.
//
// The full distance is never smaller than the partial sum of its first two
// terms, so a neuron that fails both tests on the partial sum fails them on
// the full distance too: testing full distances selects the same neurons.
// The winner is then the first neuron of the smallest distance.
//
// The biased winner comes from a running best: neuron k takes over when
// dist < bias + best, and then best = dist - bias.  Without rounding that
// is the running minimum of dist - bias, which vectors compute; so the
// running minimum is taken as the prediction, and every neuron's test is
// then checked in exact arithmetic against that prediction.  When all
// agree the prediction is the scan's own result; when one disagrees (a near
// tie), the scan is redone one neuron at a time from the saved distances.
void contest(State *q, const Target &t, int *winner, int *biased) {
  const int n = q->netsize;
  const vd b = splat(t.b), g = splat(t.g), r = splat(t.r), al = splat(t.al), w = splat(t.w);
  const vd k1024 = splat(1024.0), k1_1024 = splat(1.0 / 1024.0), far = splat(kFar);
  vd best = far;
  vi besti = lane_numbers() * 0, idx = lane_numbers();
  vd running = far;  // the predicted best biased distance so far
  vi lastpass = besti - 1, disagree = besti;
  alignas(64) double dists[grd_quant_detail::kMaxNet], biases[grd_quant_detail::kMaxNet];
  int k = 0;
  for (; k + L <= n; k += L, idx += L) {
    vd dist = vabs(load(q->nb + k) - b) * w + vabs(load(q->nr + k) - r) * w;
    dist = dist + vabs(load(q->ng + k) - g) * w;
    dist = dist + vabs(load(q->na + k) - al);
    const vi closer = dist < best;
    best = closer ? dist : best;
    besti = closer ? idx : besti;

    const vd bias = load(q->bias + k);
    store(dists + k, dist);
    store(biases + k, bias);
    const vd e = dist - bias;
    const vd within = prefix_min_below(e, far);
    const vd below = vmin(within, running);
    const vi predicted = e < below;
    const vi exact = dist < bias + below;
    disagree |= predicted ^ exact;
    lastpass = predicted ? idx : lastpass;
    running = vmin(running, last_lane(vmin(within, e)));

    // freq/1024 and freq*2^-10 are the same correctly rounded value.
    const vd freq = load(q->freq + k);
    const vd betafreq = freq * k1_1024;
    store(q->freq + k, freq - betafreq);
    store(q->bias + k, bias + betafreq * k1024);
  }
  double bestd = kFar, bestbiasd = kFar;
  int bestpos = 0, bestbiaspos = 0;
  if (k > 0) {
    bestpos = first_smallest(best, besti, &bestd);
    if (mask_of(disagree) == 0) {
      bestbiasd = running[0];
      int64_t last = lastpass[0];
      for (int j = 1; j < L; j++)
        if (lastpass[j] > last) last = lastpass[j];
      bestbiaspos = int(last);
    } else {
      for (int j = 0; j < k; j++) {
        if (dists[j] < biases[j] + bestbiasd) {
          bestbiasd = dists[j] - biases[j];
          bestbiaspos = j;
        }
      }
    }
  }
  for (; k < n; k++) {
    double dist = __builtin_fabs(q->nb[k] - t.b) * t.w + __builtin_fabs(q->nr[k] - t.r) * t.w;
    dist = dist + __builtin_fabs(q->ng[k] - t.g) * t.w;
    dist = dist + __builtin_fabs(q->na[k] - t.al);
    if (dist < bestd) {
      bestd = dist;
      bestpos = k;
    }
    if (dist < q->bias[k] + bestbiasd) {
      bestbiasd = dist - q->bias[k];
      bestbiaspos = k;
    }
    const double betafreq = q->freq[k] / 1024.0;
    q->freq[k] -= betafreq;
    q->bias[k] += betafreq * 1024.0;
  }
  *winner = bestpos;
  *biased = bestbiaspos;
}

inline void move_neuron(State *q, int j, double a, const Target &t) {
  q->na[j] -= a * (q->na[j] - t.al);
  q->nb[j] -= a * (q->nb[j] - t.b);
  q->ng[j] -= a * (q->ng[j] - t.g);
  q->nr[j] -= a * (q->nr[j] - t.r);
}

// Moves the neighbours at distances 1 to rad-1 of neuron i (each neuron
// moves on its own, so the order is free).
inline void move_neighbours(State *q, int i, int rad, const Target &t) {
  const int hi = i + rad - 1 < q->netsize - 1 ? i + rad - 1 : q->netsize - 1;
  const int lo = i - rad + 1 > 0 ? i - rad + 1 : 0;
  for (int j = i + 1; j <= hi; j++) move_neuron(q, j, q->radpower[j - i] / 262144.0, t);
  for (int j = i - 1; j >= lo; j--) move_neuron(q, j, q->radpower[i - j] / 262144.0, t);
}

// Radius table entry m = floor(((rad^2 - m^2) * 256 / rad^2) * alpha), the
// division in unsigned integers.
inline void set_radpower(State *q, int rad, double alpha) {
  const unsigned r2 = unsigned(rad) * unsigned(rad);
  for (int m = 0; m < rad; m++) {
    const unsigned k = (r2 - unsigned(m) * unsigned(m)) * 256u / r2;
    q->radpower[m] = __builtin_floor(double(k) * alpha);
  }
}

void learn(State *q, int factor) {
  q->alphadec = 30 + (factor - 1) / 3;
  const int32_t length = q->length;
  const int32_t samples = length / (4 * factor);
  int32_t delta = samples / 100;
  if (delta == 0) delta = 1;
  double alpha = 1024.0;
  double radius = grd_quant_detail::kRadiusStart;
  int rad = grd_quant_detail::kRadiusStart;
  set_radpower(q, rad, alpha);

  const int32_t step = quant_step(length);

  const uint8_t *p = q->picture;
  int32_t pos = 0;
  for (int32_t i = 1; i <= samples; i++) {
    const int A = p[pos];
    Target t = {0, 0, 0, 0, 0};
    if (A != 0) {
      const int R = p[pos + 1], G = p[pos + 2], B = p[pos + 3];
      const double f = 1.0 - A / 255.0;
      t.al = A;
      t.b = (A * gamma_int(q, B)) / 255;
      t.g = (A * gamma_int(q, G)) / 255;
      t.r = (A * gamma_int(q, R)) / 255;
      t.w = 1.0 - f * f;
    }
    int winner, biased;
    contest(q, t, &winner, &biased);
    q->freq[winner] += 1.0 / 1024.0;
    q->bias[winner] -= 1.0;
    move_neuron(q, biased, alpha / 1024.0, t);
    if (rad != 0) move_neighbours(q, biased, rad, t);

    pos += step;
    while (pos >= length) pos -= length;

    if (i % delta == 0) {
      radius -= radius / 30;
      rad = int(radius);
      alpha -= alpha / q->alphadec;
      if (rad <= 1)
        rad = 0;
      else
        set_radpower(q, rad, alpha);
    }
  }
}

// ---- Final search ------------------------------------------------------------

// The pixel's colour premultiplied, as the colour map holds it.  Exact for
// an opaque pixel.
inline double premultiply(int c, int a) { return double(c) * a / 255.0; }

// The first colour-map entry with the smallest alpha-weighted squared
// distance, the pixel's colour premultiplied as the map's is.  The padding
// entries past netsize lie too far to win.
int map_one(const State *q, int a, int r, int g, int b) {
  const double f = 1.0 - a / 255.0;
  const vd w = splat(1.0 - f * f);
  const vd vr = splat(premultiply(gamma_int(q, r), a));
  const vd vg = splat(premultiply(gamma_int(q, g), a));
  const vd vb = splat(premultiply(gamma_int(q, b), a));
  const vd va = splat(a), four = splat(4.0);
  vd best = splat(kFar);
  vi besti = lane_numbers() * 0, idx = lane_numbers();
  const int n = q->netsize;
  for (int k = 0; k < n; k += L, idx += L) {
    const vd dg = load(q->mg + k) - vg, dr = load(q->mr + k) - vr;
    const vd db = load(q->mb + k) - vb, da = load(q->ma + k) - va;
    const vd dist = w * (dg * dg) + w * (dr * dr) + w * (db * db) + four * (da * da);
    const vi closer = dist < best;
    best = closer ? dist : best;
    besti = closer ? idx : besti;
  }
  double bestd;
  return first_smallest(best, besti, &bestd);
}

// Maps pixels through a direct-mapped cache of pixel value to index:
// pictures repeat colours, and every fully transparent pixel maps alike.
void map_pixels(const State *q, const uint8_t *px, int64_t count, uint8_t *out,
                CacheSlot *cache) {
  for (int64_t i = 0; i < count; i++, px += 4) {
    uint32_t key;
    memcpy(&key, px, 4);
    if (px[0] == 0) key = 0;  // alpha 0 is matched on alpha alone
    CacheSlot &slot = cache[(key * 2654435761u) >> (32 - kCacheBits)];
    if (slot.index < 0 || slot.key != key) {
      slot.key = key;
      slot.index = map_one(q, px[0], px[1], px[2], px[3]);
    }
    out[i] = uint8_t(slot.index);
  }
}

}  // namespace

namespace grd_quant_detail {
extern const Kernels QUANT_KERNELS = {contest, learn, map_one, map_pixels};
}
