/*
 * Learns a palette of n colours from ARGB pixels with a small self-organizing network, then maps
 * every pixel to its nearest entry. reference_quant runs the steps in a fixed order over one Net:
 * init spreads the neurons, learn pulls them toward sampled pixels, colormap turns them into
 * sorted bytes, and map searches those bytes. Colours are premultiplied by alpha in the network
 * and the search, and become straight just for the sort key and the returned palette.
 */
#include "quant_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct Net {
  double gamma;
  const uint8_t *picture;
  int32_t length;
  int n;
  double network[256][4];  // alpha, blue, green, red
  double gammatab[256];
  double freq[256], bias[256];
  double radpower[32];
  double alphadec;
  // Still premultiplied, unlike the returned palette, because map compares it with premultiplied
  // pixels.
  uint8_t colormap[256][4];  // red, green, blue, alpha
};

int T(const Net &s, int x) { return int(s.gammatab[x]); }

int unbias(const Net &s, double v) {
  if (v < 0) return 0;
  // Scaling by 256 before the floor gives each byte an equal share of the range: 128 becomes 128.5
  // and so 128, while 255 becomes 256 and is capped below.
  double t = std::floor(std::pow(v / 255.0, s.gamma) * 255.0 / 255.0 * 256.0);
  return t > 255 ? 255 : int(t);
}

int alpha_byte(double v) {
  if (v < 0) return 0;
  double t = std::floor(v / 255.0 * 256.0);
  return t > 255 ? 255 : int(t);
}

// A premultiplied colour byte c of alpha a as a straight one.
int straight(int c, int a) {
  if (a == 0 || a == 255) return c;
  // Rounds to nearest: c = 64 at a = 128 gives 16384 / 128 = 128. The cap matters when c is
  // greater than a.
  return std::min(255, (c * 255 + a / 2) / a);
}

void init(Net &s, const uint8_t *pic, int32_t len, int n, double gamma) {
  s.gamma = gamma;
  s.picture = pic;
  s.length = len;
  s.n = n;
  for (auto &nn : s.network)
    for (double &v : nn) v = 0;
  for (int i = 0; i < 256; i++) s.gammatab[i] = std::floor(std::pow(i / 255.0, 1.0 / gamma) * 255.0);
  for (int i = 0; i < n; i++) {
    double *p = s.network[i];
    // Neurons start evenly along the grey diagonal; n = 2 gives table entries 0 and 128.
    p[1] = p[2] = p[3] = s.gammatab[(256 * i) / n];
    p[0] = i <= 15 ? 16 * i : 255;
    s.freq[i] = 1.0 / n;
    s.bias[i] = 0;
  }
}

void contest(Net &s, double al, double b, double g, double r, double w, int *win, int *bwin) {
  const double target[5] = {al, b, g, r, w};
  reference_contest(s.n, s.network, s.freq, s.bias, target, win, bwin);
}

void move(double *p, double a, double al, double b, double g, double r) {
  p[0] = p[0] - a * (p[0] - al);
  p[1] = p[1] - a * (p[1] - b);
  p[2] = p[2] - a * (p[2] - g);
  p[3] = p[3] - a * (p[3] - r);
}

void learn(Net &s, int f) {
  s.alphadec = 30 + (f - 1) / 3;
  int32_t samples = s.length / (4 * f);
  int32_t delta = samples / 100;
  // Under 100 samples the division gives 0, which would make i % delta divide by zero.
  if (delta == 0) delta = 1;
  double alpha = 1024.0, radius = 32.0;
  int rad = 32;
  for (int m = 0; m < 32; m++) s.radpower[m] = std::floor(double(((1024 - m * m) * 256) / 1024) * 1024);
  // The step is four times a prime that does not divide the length (503 is the unchecked
  // fallback), so pos stays on pixel boundaries and the walk scatters over the picture. 499 pixels
  // are 1996 bytes, a multiple of 499, so the step is 1964.
  int32_t step = s.length % 499 ? 1996 : s.length % 491 ? 1964 : s.length % 487 ? 1948 : 2012;
  // An empty picture must leave here: there is no pixel to read, and the wrap loop below would
  // never end with a length of 0.
  if (samples == 0) return;
  int32_t pos = 0;
  for (int32_t i = 1; i <= samples; i++) {
    const uint8_t *px = s.picture + pos;
    double al = 0, b = 0, g = 0, r = 0, w = 0;
    // A transparent pixel keeps an all-zero target with weight 0, so its hidden colour has no
    // effect.
    if (px[0] != 0) {
      int A = px[0];
      al = A;
      b = (A * T(s, px[3])) / 255;
      g = (A * T(s, px[2])) / 255;
      r = (A * T(s, px[1])) / 255;
      w = 1 - (1 - A / 255.0) * (1 - A / 255.0);
    }
    int win, bwin;
    contest(s, al, b, g, r, w, &win, &bwin);
    s.freq[win] += 1.0 / 1024;
    // Lowering the bias handicaps a neuron that wins often, so others get to learn too.
    s.bias[win] -= 1;
    // The rate starts at 1, so the first biased winner lands on its sample.
    move(s.network[bwin], alpha / 1024, al, b, g, r);
    if (rad != 0) {
      // Neighbours reach at most rad - 1 away, which keeps m within the 32 entries of radpower.
      int hi = std::min(bwin + rad - 1, s.n - 1), lo = std::max(bwin - rad + 1, 0);
      for (int m = 1; bwin + m <= hi || bwin - m >= lo; m++) {
        double a = s.radpower[m] / 262144;
        if (bwin + m <= hi) move(s.network[bwin + m], a, al, b, g, r);
        if (bwin - m >= lo) move(s.network[bwin - m], a, al, b, g, r);
      }
    }
    pos += step;
    while (pos >= s.length) pos -= s.length;
    if (i % delta == 0) {
      radius -= radius / 30;
      rad = int(radius);
      alpha -= alpha / s.alphadec;
      if (rad <= 1) {
        rad = 0;
      } else {
        for (int m = 0; m < rad; m++)
          s.radpower[m] = std::floor(
              double((unsigned(rad * rad - m * m) * 256u) / unsigned(rad * rad)) * alpha);
      }
    }
  }
}

void colormap(Net &s) {
  for (int i = 0; i < s.n; i++) {
    double *p = s.network[i];
    s.colormap[i][0] = uint8_t(T(s, unbias(s, p[3])));
    s.colormap[i][1] = uint8_t(T(s, unbias(s, p[2])));
    s.colormap[i][2] = uint8_t(T(s, unbias(s, p[1])));
    s.colormap[i][3] = uint8_t(alpha_byte(p[0]));
  }
  // Sorted by the palette's green, which is straight.
  int green[256];
  for (int i = 0; i < s.n; i++) green[i] = straight(unbias(s, s.network[i][2]), s.colormap[i][3]);
  for (int i = 0; i < s.n; i++) {
    int best = i;
    for (int j = i + 1; j < s.n; j++)
      if (green[j] < green[best]) best = j;
    if (best != i) {
      std::swap(green[i], green[best]);
      for (int c = 0; c < 4; c++) {
        std::swap(s.colormap[i][c], s.colormap[best][c]);
        // The network rows must follow the colormap rows: map returns colormap positions, while
        // the palette is built from the network.
        std::swap(s.network[i][c], s.network[best][c]);
      }
    }
  }
}

int map(const Net &s, int A, int R, int G, int B) {
  double w = 1 - (1 - A / 255.0) * (1 - A / 255.0);
  double r = double(T(s, R)) * A / 255.0, g = double(T(s, G)) * A / 255.0,
         b = double(T(s, B)) * A / 255.0;
  double bestd = 1073741824.0;
  int best = 0;
  for (int k = 0; k < s.n; k++) {
    const uint8_t *c = s.colormap[k];
    double dg = c[1] - g, dr = c[0] - r, db = c[2] - b, da = c[3] - A;
    // Alpha is not scaled by w and counts fourfold: for an opaque pixel an alpha gap of 10 costs
    // 400, as much as a gap of 20 in one colour. Ties keep the lowest index.
    double dist = w * (dg * dg) + w * (dr * dr) + w * (db * db) + 4 * (da * da);
    if (dist < bestd) {
      best = k;
      bestd = dist;
    }
  }
  return best;
}

}  // namespace

void reference_contest(int n, double (*network)[4], double *freq, double *bias,
                       const double target[5], int *win, int *bwin) {
  const double al = target[0], b = target[1], g = target[2], r = target[3], w = target[4];
  double bestd = 1073741824.0, bestbiasd = bestd;
  int bestpos = 0, bestbiaspos = 0;
  for (int k = 0; k < n; k++) {
    double *p = network[k];
    double dist = std::fabs(p[1] - b) * w + std::fabs(p[3] - r) * w;
    // The remaining terms can only add to the distance, so a neuron failing both tests on blue and
    // red alone can be skipped.
    if (dist < bestd || dist < (bias[k] + bestbiasd)) {
      dist = dist + std::fabs(p[2] - g) * w + std::fabs(p[0] - al);
      if (dist < bestd) {
        bestd = dist;
        bestpos = k;
      }
      if (dist < (bias[k] + bestbiasd)) {
        // With distance 50 and bias 10 this holds 40; a later neuron at distance 45 with bias 2 is
        // nearer but loses the biased contest, as 45 is not below 42.
        bestbiasd = dist - bias[k];
        bestbiaspos = k;
      }
    }
    // Ageing applies to skipped neurons as well, and comes after the comparisons, which need the
    // old bias.
    double betafreq = freq[k] / 1024;
    freq[k] -= betafreq;
    bias[k] += betafreq * 1024;
  }
  *win = bestpos;
  *bwin = bestbiaspos;
}

ReferenceQuant reference_quant(const uint8_t *pixels, int32_t count, int n) {
  Net *s = new Net();
  init(*s, pixels, count * 4, n, 1.0);
  learn(*s, 1);
  colormap(*s);
  ReferenceQuant out;
  out.palette.assign(1024, 0);
  for (int i = 0; i < n; i++) {
    double *p = s->network[i];
    const int a = alpha_byte(p[0]);
    out.palette[4 * i] = uint8_t(a);
    for (int c = 1; c <= 3; c++) {
      // The network's colour is premultiplied; the palette's is straight.
      out.palette[4 * i + c] = uint8_t(straight(unbias(*s, p[4 - c]), a));
    }
  }
  out.indices.resize(count);
  for (int32_t i = 0; i < count; i++) {
    const uint8_t *px = pixels + 4 * i;
    out.indices[i] = uint8_t(map(*s, px[0], px[1], px[2], px[3]));
  }
  delete s;
  return out;
}
