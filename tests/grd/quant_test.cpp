// The palette quantizer: the same bytes as a plain one-at-a-time
// transcription on every instruction-set level, the step choice, the
// palette's shape, refusals, and quantizing on several threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include "grd_fixture.h"
#include "photo.h"
#include "quant.h"
#include "quant_reference.h"
#include "quant_state.h"

namespace {

Bytes noise(int pixels, uint32_t seed) {
  Bytes b(size_t(pixels) * 4);
  uint32_t s = seed;
  for (uint8_t &v : b) {
    s = s * 1664525u + 1013904223u;
    v = uint8_t(s >> 24);
  }
  return b;
}

Bytes solid(int pixels, Bytes argb) {
  Bytes b;
  for (int i = 0; i < pixels; i++) b.insert(b.end(), argb.begin(), argb.end());
  return b;
}

// Pictures that exercise the learning's paths: fewer than 100 pixels (the
// radius and rate decay after every sample), each step length, fully
// transparent and single-colour pictures, and palettes whose size is not a
// whole number of vectors.
struct Picture {
  const char *name;
  int w, h;
  Bytes argb;
  int n;
};

std::vector<Picture> pictures() {
  return {
      {"photo 64x48", 64, 48, make_photo(64, 48, 1), 256},
      {"photo 64x48, 17 colours", 64, 48, make_photo(64, 48, 2), 17},
      {"photo 37x29, 255 colours", 37, 29, make_photo(37, 29, 3), 255},
      {"photo 100x1", 100, 1, make_photo(100, 1, 4), 256},
      {"photo 499x1", 499, 1, make_photo(499, 1, 5), 100},
      {"noise 7x7", 7, 7, noise(49, 6), 256},
      {"noise 40x40, 2 colours", 40, 40, noise(1600, 7), 2},
      {"noise 30x30, 3 colours", 30, 30, noise(900, 8), 3},
      {"transparent 10x10", 10, 10, solid(100, {0, 90, 10, 200}), 256},
      {"solid 8x8", 8, 8, solid(64, {255, 40, 160, 90}), 2},
      {"one pixel", 1, 1, {200, 1, 2, 3}, 256},
  };
}

TEST(GrdQuant, MatchesPlainTranscription) {
  const int best = quant_kernel_level(2);
  for (const Picture &p : pictures()) {
    const ReferenceQuant want = reference_quant(p.argb.data(), p.w * p.h, p.n);
    for (int level = 0; level <= best; level++) {
      SCOPED_TRACE(testing::Message() << p.name << ", kernel level " << level);
      ASSERT_EQ(quant_kernel_level(level), level);
      GrdPtr g(make_grd(GRD_FMT_U8_ARGB, p.w, p.h, 1, p.argb));
      ASSERT_EQ(grd_quant(g.get(), p.n), 1);
      EXPECT_EQ(g->bmap.fmt, GRD_FMT_U8_INDEXED);
      EXPECT_EQ(palette_of(g.get()), want.palette);
      EXPECT_EQ(pixels_of(g.get()), want.indices);
      // The one-pixel entry point agrees with the mapping of whole pictures.
      for (int i = 0; i < p.w * p.h; i += 7) {
        const uint8_t *px = &p.argb[4 * i];
        ASSERT_EQ(quant_map(px[0], px[1], px[2], px[3]), want.indices[i]);
      }
    }
  }
  quant_kernel_level(2);
}

uint64_t fnv1a(const Bytes &b, uint64_t h = 1469598103934665603ull) {
  for (uint8_t v : b) h = (h ^ v) * 1099511628211ull;
  return h;
}

Bytes opaque(Bytes argb) {
  for (size_t i = 0; i < argb.size(); i += 4) argb[i] = 255;
  return argb;
}

// Opaque pictures: the palette and index bytes, hashed, are fixed.  A
// translucent colour's treatment must leave these as they are.
TEST(GrdQuant, OpaquePicturesKeepTheirBytes) {
  const struct {
    const char *name;
    int w, h;
    Bytes argb;
    int n;
    uint64_t hash;  // palette bytes, then index bytes
  } cases[] = {
      {"photo 64x48", 64, 48, opaque(make_photo(64, 48, 1)), 256, 0x54e45a270eab0e3bull},
      {"photo 37x29, 17 colours", 37, 29, opaque(make_photo(37, 29, 3)), 17, 0x9b79847f80e81059ull},
      {"photo 200x150", 200, 150, opaque(make_photo(200, 150, 21)), 256, 0x8e20be0487fe705bull},
      {"noise 40x40, 2 colours", 40, 40, opaque(noise(1600, 7)), 2, 0x374d7178b634de45ull},
      {"noise 30x30, 64 colours", 30, 30, opaque(noise(900, 8)), 64, 0x4b32c792636edd06ull},
      {"solid 8x8", 8, 8, solid(64, {255, 40, 160, 90}), 2, 0x4f4855c82865edd7ull},
  };
  const int best = quant_kernel_level(2);
  for (const auto &c : cases) {
    for (int level = 0; level <= best; level++) {
      SCOPED_TRACE(testing::Message() << c.name << ", kernel level " << level);
      ASSERT_EQ(quant_kernel_level(level), level);
      GrdPtr g(make_grd(GRD_FMT_U8_ARGB, c.w, c.h, 1, c.argb));
      ASSERT_EQ(grd_quant(g.get(), c.n), 1);
      const uint64_t got = fnv1a(pixels_of(g.get()), fnv1a(palette_of(g.get())));
      EXPECT_EQ(got, c.hash);
    }
  }
  quant_kernel_level(2);
}

// Translucent colours keep their colour: the palette is straight ARGB, and
// each pixel goes to an entry of about its own colour and alpha.  A picture
// of a few flat colours, each one a quarter of a band, over few entries.
TEST(GrdQuant, TranslucentColoursKeepTheirColour) {
  const Bytes colours[] = {
      {128, 255, 255, 255}, {128, 255, 0, 0},  {192, 0, 128, 255}, {64, 255, 255, 0},
      {100, 30, 200, 90},   {255, 20, 30, 40}, {160, 250, 120, 10}, {0, 0, 0, 0},
  };
  const int w = 32, h = 64;
  Bytes px;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const Bytes &c = colours[y / 8];
      px.insert(px.end(), c.begin(), c.end());
    }
  for (int n : {16, 256}) {
    GrdPtr g(make_grd(GRD_FMT_U8_ARGB, w, h, 1, px));
    ASSERT_EQ(grd_quant(g.get(), n), 1);
    const Bytes pal = palette_of(g.get()), idx = pixels_of(g.get());
    for (int y = 0; y < h; y += 8) {
      const Bytes &want = colours[y / 8];
      const uint8_t *got = &pal[4 * idx[size_t(y) * w]];
      SCOPED_TRACE(testing::Message() << n << " colours, ARGB " << int(want[0]) << ","
                                      << int(want[1]) << "," << int(want[2]) << ","
                                      << int(want[3]) << " became " << int(got[0]) << ","
                                      << int(got[1]) << "," << int(got[2]) << "," << int(got[3]));
      EXPECT_NEAR(got[0], want[0], 4);
      if (want[0] == 0) continue;  // no colour shows
      for (int c = 1; c < 4; c++) EXPECT_NEAR(got[c], want[c], 4);
    }
  }
}

// The inner loops of every level this processor runs.
std::vector<const grd_quant_detail::Kernels *> kernel_tables() {
  std::vector<const grd_quant_detail::Kernels *> k = {&grd_quant_detail::kernels_portable};
#if defined(__x86_64__)
  const int best = quant_kernel_level(2);
  if (best >= 1) k.push_back(&grd_quant_detail::kernels_avx2);
  if (best >= 2) k.push_back(&grd_quant_detail::kernels_avx512);
#endif
  return k;
}

// One learning step on crafted networks, against the plain scan.  Biases
// are set so that many neurons tie, or nearly tie, on distance minus bias:
// the vector search predicts the biased winner from a running minimum and
// must notice when rounding makes the in-order scan decide otherwise.
TEST(GrdQuant, ContestNearTies) {
  std::mt19937 rng(12345);
  auto pick = [&rng](std::initializer_list<double> pool) {
    return *(pool.begin() + rng() % pool.size());
  };
  for (const grd_quant_detail::Kernels *k : kernel_tables()) {
    for (int trial = 0; trial < 3000; trial++) {
      const int n = trial % 5 == 0 ? 9 + trial % 11 : 256;
      const int A = int(rng() % 256);
      const double f = 1.0 - A / 255.0;
      const double target[5] = {double(A), double(rng() % 256), double(rng() % 256),
                                double(rng() % 256), pick({0.0, 1.0, 0.75, 1.0 - f * f})};
      static double network[256][4], freq[256], bias[256];
      for (int i = 0; i < n; i++) {
        for (double &v : network[i])
          v = trial % 2 ? pick({0.0, 16.0, 255.0, 100.5, 37.25, 200.1, 85.0, 0.1})
                        : double(rng() % 25500) / 100.0;
        freq[i] = double(rng() % 1000) / 65536.0;
        const double *p = network[i];
        const double dist = std::fabs(p[1] - target[1]) * target[4] +
                            std::fabs(p[3] - target[3]) * target[4] +
                            std::fabs(p[2] - target[2]) * target[4] + std::fabs(p[0] - target[0]);
        // Distance minus bias lands on one of a few values, give or take
        // the rounding of the subtraction.
        bias[i] = trial % 3 == 0 ? pick({0.0, 0.1, 0.2, 0.3, -0.7, 1e-17, 1.5, -2.25})
                                 : dist - pick({0.1, 0.3, 1.0 / 3.0, 7.7, 1e-9});
      }
      static grd_quant_detail::State q;
      q.netsize = n;
      for (int i = 0; i < n; i++) {
        q.na[i] = network[i][0], q.nb[i] = network[i][1];
        q.ng[i] = network[i][2], q.nr[i] = network[i][3];
        q.freq[i] = freq[i], q.bias[i] = bias[i];
      }
      int want_win, want_biased, win, biased;
      reference_contest(n, network, freq, bias, target, &want_win, &want_biased);
      const grd_quant_detail::Target t = {target[0], target[1], target[2], target[3], target[4]};
      k->contest(&q, t, &win, &biased);
      ASSERT_EQ(win, want_win) << "trial " << trial;
      ASSERT_EQ(biased, want_biased) << "trial " << trial;
      for (int i = 0; i < n; i++) {
        ASSERT_EQ(q.freq[i], freq[i]) << "trial " << trial;
        ASSERT_EQ(q.bias[i], bias[i]) << "trial " << trial;
      }
    }
  }
}

TEST(GrdQuant, StepChoice) {
  const struct {
    int32_t pixels;
    int32_t step;
  } cases[] = {
      {100, 1996}, {1, 1996}, {499, 1964}, {245009, 1948}, {499 * 491, 1948},
      {499 * 487, 1964}, {499 * 491 * 487, 2012},
  };
  for (const auto &c : cases) EXPECT_EQ(quant_step(c.pixels * 4), c.step) << c.pixels << " pixels";
}

TEST(GrdQuant, PaletteShape) {
  for (const Picture &p : pictures()) {
    SCOPED_TRACE(p.name);
    GrdPtr g(make_grd(GRD_FMT_U8_ARGB_PREMULT, p.w, p.h, 1, p.argb));
    GrdPtr r(grd_quant_copy(g.get(), p.n));
    ASSERT_TRUE(r);
    EXPECT_EQ(pixels_of(g.get()), p.argb);  // the source is not changed
    const Bytes pal = palette_of(r.get());
    for (int i = 1; i < p.n; i++) EXPECT_LE(pal[4 * (i - 1) + 2], pal[4 * i + 2]) << "green order";
    EXPECT_EQ(Bytes(pal.begin() + 4 * p.n, pal.end()), Bytes(1024 - 4 * p.n, 0));
    for (uint8_t i : pixels_of(r.get())) ASSERT_LT(i, p.n);
  }
}

TEST(GrdQuant, SingleColourAndTransparent) {
  GrdPtr one(make_grd(GRD_FMT_U8_ARGB, 8, 8, 1, solid(64, {255, 40, 160, 90})));
  ASSERT_EQ(grd_quant(one.get(), 2), 1);
  const Bytes idx = pixels_of(one.get());
  EXPECT_EQ(idx, Bytes(64, idx[0]));

  // All alpha 0: pixels go to the first palette entry whose alpha byte is
  // nearest 0, whatever their colour.
  Bytes clear = noise(144, 3);
  for (size_t i = 0; i < clear.size(); i += 4) clear[i] = 0;
  GrdPtr g(make_grd(GRD_FMT_U8_ARGB, 12, 12, 1, clear));
  ASSERT_EQ(grd_quant(g.get(), 256), 1);
  const Bytes pal = palette_of(g.get());
  int nearest = 0;
  for (int i = 1; i < 256; i++)
    if (pal[4 * i] < pal[4 * nearest]) nearest = i;
  EXPECT_EQ(pixels_of(g.get()), Bytes(144, uint8_t(nearest)));
}

TEST(GrdQuant, Refuses) {
  // The quantizer reads four bytes a pixel: other formats are refused.
  for (int32_t fmt : {GRD_FMT_U8_RGB, GRD_FMT_U8_INDEXED, GRD_FMT_U8_LUMINANCE, GRD_FMT_U8_ALPHA,
                      GRD_FMT_U16_RGB_565, GRD_FMT_U16_RGBA_4444}) {
    GrdPtr g(grd_create(fmt, 4, 4, 1));
    const uint8_t *pixels = g->bmap.data;
    g->err = "stale";
    EXPECT_EQ(grd_quant_copy(g.get(), 16), nullptr) << "format " << fmt;
    EXPECT_EQ(grd_quant(g.get(), 16), 0) << "format " << fmt;
    EXPECT_EQ(g->bmap.fmt, fmt);
    EXPECT_EQ(g->bmap.data, pixels);
    EXPECT_EQ(g->err, nullptr);
  }
  GrdPtr empty(grd_create(GRD_FMT_NONE, 0, 0, 0));
  EXPECT_EQ(grd_quant(empty.get(), 16), 0);
  // The tables hold 2 to 256 colours.
  GrdPtr g(make_grd(GRD_FMT_U8_ARGB, 2, 2, 1, noise(4, 1)));
  for (int n : {-5, 0, 1, 257, 100000}) EXPECT_EQ(grd_quant_copy(g.get(), n), nullptr) << n;
}

TEST(GrdQuant, LayersAndNoPixels) {
  // Depth counts: every pixel of every layer is mapped.
  const Bytes px = make_photo(16, 8, 9);
  GrdPtr g(make_grd(GRD_FMT_U8_ARGB, 16, 4, 2, px));
  ASSERT_EQ(grd_quant(g.get(), 64), 1);
  const ReferenceQuant want = reference_quant(px.data(), 128, 64);
  EXPECT_EQ(pixels_of(g.get()), want.indices);
  EXPECT_EQ(g->bmap.d, 2);

  GrdPtr none(grd_create(GRD_FMT_U8_ARGB, 3, 0, 1));
  ASSERT_EQ(grd_quant(none.get(), 256), 1);
  EXPECT_EQ(none->bmap.fmt, GRD_FMT_NONE);
}

// Each thread has its own tables: quantizations at the same time give what
// they give one after another.
TEST(GrdQuant, ThreadsDoNotShareTables) {
  const Bytes a = make_photo(48, 48, 11), b = noise(48 * 48, 12);
  const ReferenceQuant want_a = reference_quant(a.data(), 48 * 48, 256);
  const ReferenceQuant want_b = reference_quant(b.data(), 48 * 48, 32);
  bool ok[8] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      bool good = true;
      for (int round = 0; round < 3; round++) {
        const bool first = (t + round) % 2 == 0;
        GrdPtr g(make_grd(GRD_FMT_U8_ARGB, 48, 48, 1, first ? a : b));
        good = good && grd_quant(g.get(), first ? 256 : 32) == 1;
        const ReferenceQuant &want = first ? want_a : want_b;
        good = good && palette_of(g.get()) == want.palette && pixels_of(g.get()) == want.indices;
      }
      ok[t] = good;
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < 8; t++) EXPECT_TRUE(ok[t]) << "thread " << t;
}

}  // namespace
