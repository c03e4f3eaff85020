// Pixel operations: scaling, resizing, flipping, views, blitting, trimming
// and box averages, with sizes that would wrap in 32 bits.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "grd_fixture.h"

namespace {

// A line of `w` ARGB pixels, pixel x holding the bytes base(x) + 0..3.
Bytes ramp_line(int w, int step, int offset) {
  // With w 3, step 10 and offset 0 the line is 0 1 2 3, 10 11 12 13, 20 21 22 23. Keep x * step +
  // offset + 3 within 255: the averages wanted by the callers are worked out without wrapping.
  Bytes b;
  for (int x = 0; x < w; x++)
    for (int c = 0; c < 4; c++) b.push_back(uint8_t(x * step + offset + c));
  return b;
}

// A null err reads as empty text, so the tables can compare one string for both success and
// failure.
std::string err_of(const grd *g) { return g->err ? g->err : ""; }

// ---- Scaling -----------------------------------------------------------------

TEST(GrdScale, Lines) {
  // Source positions are sums of single-precision steps, truncated; each
  // destination pixel averages a block of ceil(step) source pixels.  From
  // 21 to 9 pixels destination 6 starts at source 13 (not 14), from 4 to 12
  // destination 9 reads source 2 (not 3).
  const struct {
    // first_bytes holds byte 0 of each destination pixel. From 21 to 9 the step is 2.33 and the
    // block 3 pixels: destination 0 averages 0, 10, 20 to 10, and destination 3 starts at source 7
    // and averages 70, 80, 90 to 80. From 10 to 3 the blocks of 4 overlap: sources 0-3, 3-6 and
    // 6-9.
    int from, to, step, offset;
    std::vector<int> first_bytes;
  } cases[] = {
      {21, 9, 10, 0, {10, 30, 50, 80, 100, 120, 140, 170, 190}},
      {4, 12, 50, 1, {1, 1, 1, 51, 51, 51, 101, 101, 101, 101, 151, 151}},
      {3, 2, 10, 0, {5, 15}},
      {2, 4, 100, 0, {0, 0, 100, 100}},
      {10, 3, 10, 0, {15, 45, 75}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    GrdPtr g(make_grd(GRD_FMT_U8_ARGB, c.from, 1, 1, ramp_line(c.from, c.step, c.offset)));
    ASSERT_EQ(grd_scale(g.get(), c.to, 1, 1), 1);
    // This has to hold before the loop below indexes the output by c.to.
    ASSERT_EQ(g->bmap.w, c.to);
    const Bytes out = pixels_of(g.get());
    for (int i = 0; i < c.to; i++)
      for (int k = 0; k < 4; k++) EXPECT_EQ(out[4 * i + k], c.first_bytes[i] + k) << "pixel " << i;
  }
}

// Each byte is averaged by itself, whatever channel it is. The first destination pixel takes 0,
// 10, 40 and 50, which gives 25; the last takes 100, 110, 140 and 150, which gives 125.
TEST(GrdScale, Blocks) {
  // 4 x 4 to 2 x 2 averages 2 x 2 blocks: byte c of (x, y) is 10x + 40y + c.
  Bytes px;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
      for (int c = 0; c < 4; c++) px.push_back(uint8_t(10 * x + 40 * y + c));
  GrdPtr g(make_grd(GRD_FMT_U8_RGBA_PREMULT, 4, 4, 1, px));
  g->err = "stale";
  ASSERT_EQ(grd_scale(g.get(), 2, 2, 1), 1);
  EXPECT_EQ(g->err, nullptr);
  EXPECT_EQ(g->bmap.fmt, GRD_FMT_U8_RGBA_PREMULT);
  EXPECT_EQ(pixels_of(g.get()),
            (Bytes{25, 26, 27, 28, 45, 46, 47, 48, 105, 106, 107, 108, 125, 126, 127, 128}));

  // 2 x 2 to 4 x 4 repeats each pixel in a 2 x 2 block.
  GrdPtr small(make_grd(GRD_FMT_U8_ARGB, 2, 2, 1, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}));
  ASSERT_EQ(grd_scale(small.get(), 4, 4, 1), 1);
  const Bytes big = pixels_of(small.get());
  const int want[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  // All four bytes of a source pixel are equal, so checking byte 0 is enough.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(big[(y * 4 + x) * 4], want[y][x]) << x << "," << y;

  // Layers average too: 2 x 1 x 2 to 1 x 1 x 1.
  GrdPtr deep(make_grd(GRD_FMT_U8_ARGB, 2, 1, 2, {0, 10, 20, 30, 2, 12, 22, 32, 4, 14, 24, 34, 7, 17, 27, 37}));
  // One box covers both pixels of both layers: (0 + 2 + 4 + 7) / 4 = 3.25, stored as 3.
  ASSERT_EQ(grd_scale(deep.get(), 1, 1, 1), 1);
  EXPECT_EQ(pixels_of(deep.get()), (Bytes{3, 13, 23, 33}));
}

// The last row needs 65536 * 65537 * 4 bytes, about 17 GB. In 32 bits that product would wrap to
// 262144 and look like a small image, so the size must be taken in a wider type.
TEST(GrdScale, RefusedResamplingLeavesImage) {
  const struct {
    int32_t fmt, w, h, d;  // the image
    int32_t tw, th, td;    // the size asked for
  } cases[] = {
      {GRD_FMT_U8_INDEXED, 4, 4, 1, 2, 2, 1}, {GRD_FMT_U8_LUMINANCE, 4, 4, 1, 2, 2, 1},
      {GRD_FMT_U8_RGB, 4, 4, 1, 2, 2, 1},     {GRD_FMT_U16_RGB_565, 4, 4, 1, 8, 8, 1},
      {GRD_FMT_U8_ARGB, 4, 4, 1, 0, 2, 1},    {GRD_FMT_U8_ARGB, 4, 4, 1, 2, -2, 1},
      {GRD_FMT_U8_ARGB, 4, 4, 1, 2, 2, 0},    {GRD_FMT_U8_ARGB, 0, 0, 0, 2, 2, 1},
      {GRD_FMT_U8_ARGB, 4, 0, 1, 2, 2, 1},
      // Too large to allocate: refused, the old image kept.
      {GRD_FMT_U8_ARGB, 2, 2, 1, 65536, 65537, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.fmt << " to " << c.tw << "x" << c.th << "x" << c.td);
    // Both operations take the same arguments and must refuse the same rows, each on a fresh
    // image.
    for (auto op : {grd_scale, grd_resize}) {
      GrdPtr g(grd_create(c.fmt, c.w, c.h, c.d));
      const uint8_t *pixels = g->bmap.data;
      // Read back from the record, not from the table, because an image without pixels may not
      // record what was asked for.
      const int32_t fmt = g->bmap.fmt, w = g->bmap.w;
      EXPECT_EQ(op(g.get(), c.tw, c.th, c.td), 0);
      EXPECT_EQ(g->bmap.data, pixels);
      EXPECT_EQ(g->bmap.fmt, fmt);
      EXPECT_EQ(g->bmap.w, w);
      // The refusal leaves no message; the return value 0 is the only sign.
      EXPECT_EQ(g->err, nullptr);
    }
  }
}

TEST(GrdResize, KeepsTopLeft) {
  Bytes px;
  // The + 1 keeps every source byte above zero, so kept pixels cannot be mistaken for the zero
  // fill.
  for (int i = 0; i < 9; i++)
    for (int c = 0; c < 4; c++) px.push_back(uint8_t(10 * i + c + 1));
  GrdPtr g(make_grd(GRD_FMT_U8_ARGB, 3, 3, 1, px));
  // One call widens and shortens: the third line is dropped and a zero column is added. Lines must
  // be copied one by one, since they grow from 12 to 16 bytes; pixel (2, 1) is still source pixel
  // 5, bytes 51 to 54.
  ASSERT_EQ(grd_resize(g.get(), 4, 2, 1), 1);
  const Bytes out = pixels_of(g.get());
  ASSERT_EQ(out.size(), 32u);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++)
      for (int c = 0; c < 4; c++)
        EXPECT_EQ(out[(y * 4 + x) * 4 + c], x < 3 ? 10 * (y * 3 + x) + c + 1 : 0) << x << "," << y;
  // Growing in depth adds zero layers.
  GrdPtr one(make_grd(GRD_FMT_U8_ARGB, 1, 1, 1, {9, 9, 9, 9}));
  ASSERT_EQ(grd_resize(one.get(), 1, 1, 2), 1);
  EXPECT_EQ(pixels_of(one.get()), (Bytes{9, 9, 9, 9, 0, 0, 0, 0}));
}

// Lines change places within their own layer, and the bytes inside a line keep their order. Two
// layers 1 2 and 3 4 become 2 1 and 4 3, where reversing the whole block would give 4 3 2 1. With
// an odd height the middle line stays.
TEST(GrdFlip, Lines) {
  const struct {
    int32_t fmt, w, h, d;
    Bytes in, want;
  } cases[] = {
      {GRD_FMT_U8_ARGB, 1, 1, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {GRD_FMT_U8_INDEXED, 2, 3, 1, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
      {GRD_FMT_U8_RGB, 1, 2, 1, {1, 2, 3, 4, 5, 6}, {4, 5, 6, 1, 2, 3}},
      {GRD_FMT_U8_ALPHA, 1, 2, 2, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {GRD_FMT_U16_RGB_565, 1, 4, 1, {1, 1, 2, 2, 3, 3, 4, 4}, {4, 4, 3, 3, 2, 2, 1, 1}},
  };
  for (const auto &c : cases) {
    GrdPtr g(make_grd(c.fmt, c.w, c.h, c.d, c.in));
    g->err = "stale";
    grd_flipy(g.get());
    EXPECT_EQ(pixels_of(g.get()), c.want) << "format " << c.fmt;
    // Flipping cannot fail and leaves err alone, unlike grd_scale, which clears it.
    EXPECT_STREQ(g->err, "stale");
  }
  GrdPtr empty(grd_create(GRD_FMT_U8_ARGB, 0, 0, 0));
  grd_flipy(empty.get());
}

// ---- Views -------------------------------------------------------------------

TEST(GrdView, Clip) {
  // One byte per pixel makes the offsets easy to follow: a line is 4 bytes and a layer 12. The
  // second layer shows that a view has depth 1 even when its source is deeper.
  GrdPtr g(grd_create(GRD_FMT_U8_INDEXED, 4, 3, 2));
  const struct {
    int32_t x, y, w, h;
    const char *err;
  } cases[] = {
      {0, 0, 4, 3, nullptr},
      {1, 1, 2, 1, nullptr},
      {4, 3, 0, 0, nullptr},
      {-1, 0, 2, 2, "clip x out of bounds"},
      {3, 0, 2, 2, "clip x out of bounds"},
      {0, -1, 2, 2, "clip y out of bounds"},
      {0, 2, 2, 2, "clip y out of bounds"},
      {-1, -1, 9, 9, "clip y out of bounds"},  // both: the y message wins
      {1, 0, INT32_MAX, 1, "clip x out of bounds"},  // 1 + w wraps in 32 bits
      {0, 2, 1, INT32_MAX, "clip y out of bounds"},
      {3, 0, -2, 1, "clip x out of bounds"},  // a negative width starts beyond the image
      {0, 2, 1, -2, "clip y out of bounds"},
  };
  // An empty clip at the far corner (4, 3) is valid, but a negative width is refused although 3 -
  // 2 = 1 would pass a plain test of the right edge.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "clip " << c.x << "," << c.y << " " << c.w << "x" << c.h);
    grd view = {};
    g->err = "stale";
    EXPECT_EQ(grd_clip_view(&view, g.get(), c.x, c.y, c.w, c.h), c.err ? 0 : 1);
    // Source and view both get the message, and a success clears both.
    EXPECT_EQ(err_of(g.get()), c.err ? c.err : "");
    EXPECT_EQ(err_of(&view), c.err ? c.err : "");
    if (c.err) continue;
    // The view points into the source's own block, at byte 1 * 4 + 1 = 5 for a clip at (1, 1). It
    // owns nothing: the source must outlive it, and it must not be freed as an image.
    EXPECT_EQ(view.bmap.data, g->bmap.data + c.y * 4 + c.x);
    EXPECT_EQ(view.bmap.w, c.w);
    EXPECT_EQ(view.bmap.h, c.h);
    EXPECT_EQ(view.bmap.d, 1);
    // The strides stay those of the source, so stepping down a line skips the pixels outside the
    // clip. Code that walks a view must use yscan, not its width.
    EXPECT_EQ(view.bmap.yscan, 4);
    EXPECT_EQ(view.bmap.zscan, 12);
    EXPECT_EQ(view.bmap.fmt, GRD_FMT_U8_INDEXED);
    // The palette is shared as well, not copied.
    EXPECT_EQ(view.cmap.data, g->cmap.data);
  }
}

TEST(GrdView, Layer) {
  GrdPtr g(grd_create(GRD_FMT_U8_ARGB, 2, 2, 3));
  // Valid layers are 0 to 2. The extreme values would overflow a 32-bit offset if it were computed
  // before the check.
  for (int32_t z : {-1, 3, INT32_MAX, INT32_MIN}) {
    grd view = {};
    EXPECT_EQ(grd_layer_view(&view, g.get(), z), 0) << z;
    EXPECT_EQ(err_of(g.get()), "layer out of bounds");
    EXPECT_EQ(err_of(&view), "layer out of bounds");
  }
  grd view = {};
  view.err = "stale";
  ASSERT_EQ(grd_layer_view(&view, g.get(), 2), 1);
  EXPECT_EQ(view.err, nullptr);
  // The loop above left its message in the source, so this proves that a success clears it.
  EXPECT_EQ(g->err, nullptr);
  // A layer is 2 * 2 * 4 = 16 bytes, so layer 2 starts at byte 32.
  EXPECT_EQ(view.bmap.data, g->bmap.data + 32);
  EXPECT_EQ(view.bmap.d, 1);
  EXPECT_EQ(view.bmap.w, 2);
  EXPECT_EQ(view.bmap.h, 2);
}

// ---- Blitting ----------------------------------------------------------------

TEST(GrdBlit, PremultipliedOverArgb) {
  // Blended colours are src + dst * (256 - alpha) / 256, truncated: 100 + 200 * 128 / 256 = 200.
  // The last row gives 250 + 55 = 305, which wraps to 49. Alpha 0 needs its own case, since the
  // formula would still add the source's 99.
  const struct {
    Bytes src, dst, want;
  } cases[] = {
      {{128, 100, 50, 0}, {255, 200, 200, 200}, {255, 200, 150, 100}},
      {{0, 99, 99, 99}, {10, 20, 30, 40}, {10, 20, 30, 40}},           // transparent: untouched
      {{255, 1, 2, 3}, {10, 20, 30, 40}, {255, 1, 2, 3}},              // opaque: copied
      {{1, 0, 0, 0}, {0, 255, 128, 1}, {255, 254, 127, 0}},            // dst alpha ends 255
      {{200, 250, 250, 250}, {0, 255, 255, 255}, {255, 49, 49, 49}},    // colour sums wrap mod 256
  };
  for (const auto &c : cases) {
    GrdPtr src(make_grd(GRD_FMT_U8_ARGB_PREMULT, 1, 1, 1, c.src));
    GrdPtr dst(make_grd(GRD_FMT_U8_ARGB, 1, 1, 1, c.dst));
    ASSERT_EQ(grd_blit(dst.get(), src.get(), 0, 0), 1);
    EXPECT_EQ(pixels_of(dst.get()), c.want);
    EXPECT_EQ(dst->err, nullptr);
  }
}

// Source nibbles are R, G, B, A, and the blend weighs the destination by (16 - alpha) / 16. For
// 0x8428 over white, red is 8 * 2 + 31 * 8 / 16 = 31, green 4 * 4 + 63 * 8 / 16 = 47 and blue 2 *
// 2 + 15 = 19, which packs to 0xFDF3. Alpha 15 is a plain copy: blending would add 1 to red, from
// 31 / 16.
TEST(GrdBlit, Premultiplied4444Over565) {
  const struct {
    unsigned src, dst, want;
  } cases[] = {
      {0x8428, 0xFFFF, 0xFDF3},
      {0x1230, 0xABCD, 0xABCD},  // alpha nibble 0: untouched
      {0x123F, 0xFFFF, 0x1106},  // alpha 15: fields doubled, green times 4
      {0xFFF1, 0xFFFF, 0xDEFB},  // sums wrap within each field
  };
  // Pixels are stored low byte first, so the values are split and joined by hand.
  for (const auto &c : cases) {
    GrdPtr src(make_grd(GRD_FMT_U16_RGBA_4444_PREMULT, 1, 1, 1, {uint8_t(c.src), uint8_t(c.src >> 8)}));
    GrdPtr dst(make_grd(GRD_FMT_U16_RGB_565, 1, 1, 1, {uint8_t(c.dst), uint8_t(c.dst >> 8)}));
    ASSERT_EQ(grd_blit(dst.get(), src.get(), 0, 0), 1);
    const Bytes out = pixels_of(dst.get());
    EXPECT_EQ(unsigned(out[0] | out[1] << 8), c.want) << std::hex << c.src << " over " << c.dst;
  }
}

TEST(GrdBlit, Placement) {
  // A 2 x 2 source at (1, 1) of a 4 x 3 image, through a clip view of a
  // larger source.
  GrdPtr big(grd_create(GRD_FMT_U8_ARGB_PREMULT, 5, 5, 1));
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) {
      uint8_t *p = grd_pixel_address(&big->bmap, x, y, 0);
      // Opaque pixels are copied unchanged, so byte 1 names the source pixel that arrived: 10 * x
      // + y.
      p[0] = 255, p[1] = uint8_t(10 * x + y), p[2] = 0, p[3] = 0;
    }
  grd view = {};
  ASSERT_EQ(grd_clip_view(&view, big.get(), 2, 3, 2, 2), 1);
  GrdPtr dst(grd_create(GRD_FMT_U8_ARGB, 4, 3, 1));
  // Destination (1, 1) receives the view's first pixel, (2, 3) of the large source, so its byte 1
  // is 23. The next line must come from one full line of the large source further on.
  ASSERT_EQ(grd_blit(dst.get(), &view, 1, 1), 1);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) {
      const uint8_t *p = grd_pixel_address(&dst->bmap, x, y, 0);
      const bool inside = x >= 1 && x <= 2 && y >= 1;
      EXPECT_EQ(p[0], inside ? 255 : 0) << x << "," << y;
      EXPECT_EQ(p[1], inside ? 10 * (x + 1) + (y + 2) : 0) << x << "," << y;
    }
  // A source without lines draws nothing and succeeds.
  GrdPtr none(grd_create(GRD_FMT_U8_ARGB_PREMULT, 3, 0, 1));
  // At x 4 a source 3 wide would not fit into 4 columns, so the empty source has to be accepted
  // before the bounds are tested.
  EXPECT_EQ(grd_blit(dst.get(), none.get(), 4, 3), 1);
}

// A blit is not clipped: the 2 x 2 source must lie wholly inside the 4 x 4 image, so 2 is the last
// valid position and 3 fails. INT32_MAX + 2 would wrap in 32 bits and seem to fit. When both
// positions are bad, the y message is reported.
TEST(GrdBlit, Failures) {
  const struct {
    int32_t dst_fmt, src_fmt;
    int32_t x, y;
    const char *err;
  } cases[] = {
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB_PREMULT, -1, 0, "blit x out of bounds"},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB_PREMULT, 3, 0, "blit x out of bounds"},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB_PREMULT, 0, -1, "blit y out of bounds"},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB_PREMULT, 0, 3, "blit y out of bounds"},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB_PREMULT, -1, -1, "blit y out of bounds"},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB_PREMULT, INT32_MAX, 0, "blit x out of bounds"},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB_PREMULT, 0, INT32_MAX, "blit y out of bounds"},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB, 0, 0, "bad blit format"},
      {GRD_FMT_U8_RGBA, GRD_FMT_U8_ARGB_PREMULT, 0, 0, "bad blit format"},
      {GRD_FMT_U16_RGB_565, GRD_FMT_U16_RGBA_4444, 0, 0, "bad blit format"},
      {GRD_FMT_U16_RGB_565, GRD_FMT_U8_ARGB_PREMULT, 0, 0, "bad blit format"},
      // The bounds are tested before the formats.
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB, -1, 0, "blit x out of bounds"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "blit at " << c.x << "," << c.y);
    GrdPtr dst(grd_create(c.dst_fmt, 4, 4, 1));
    GrdPtr src(grd_create(c.src_fmt, 2, 2, 1));
    // Opaque source bytes over a zero image make any pixel drawn before the refusal visible.
    memset(src->bmap.data, 0xff, pixel_bytes(src.get()));
    const Bytes before = pixels_of(dst.get());
    EXPECT_EQ(grd_blit(dst.get(), src.get(), c.x, c.y), 0);
    EXPECT_EQ(err_of(dst.get()), c.err);
    EXPECT_EQ(err_of(src.get()), c.err);
    EXPECT_EQ(pixels_of(dst.get()), before);
  }
}

// ---- Trimming ------------------------------------------------------------------

grd_area area(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t d) {
  return grd_area{x, y, z, w, h, d};
}

TEST(GrdShrink, Areas) {
  // An 8 x 8 x 2 image; layer 0 has alpha at (2, 5), layer 1 at (1, 2) and
  // (4, 6).
  GrdPtr g(grd_create(GRD_FMT_U8_ARGB, 8, 8, 2));
  grd_pixel_address(&g->bmap, 2, 5, 0)[0] = 9;
  grd_pixel_address(&g->bmap, 1, 2, 1)[0] = 1;
  grd_pixel_address(&g->bmap, 4, 6, 1)[0] = 200;
  grd_pixel_address(&g->bmap, 6, 1, 0)[1] = 50;  // colour without alpha counts for nothing
  // In layer 1 the alpha pixels span x 1 to 4 and y 2 to 6, hence width 4 and height 5; starting
  // at x 2 leaves only (4, 6). The result keeps image coordinates, z included. INT32_MIN +
  // INT32_MAX is -1, so that area ends before the image, while 1 + INT32_MAX has to be clipped
  // without wrapping.
  const struct {
    grd_area in, want;
  } cases[] = {
      {area(0, 0, 0, 8, 8, 1), area(2, 5, 0, 1, 1, 1)},
      {area(0, 0, 1, 8, 8, 1), area(1, 2, 1, 4, 5, 1)},
      {area(2, 0, 1, 6, 8, 1), area(4, 6, 1, 1, 1, 1)},
      {area(0, 0, 0, 2, 8, 1), area(0, 0, 0, 0, 0, 0)},  // no alpha in the area
      {area(0, 0, 0, 0, 8, 1), area(0, 0, 0, 0, 0, 0)},
      {area(0, 0, 0, 8, -1, 1), area(0, 0, 0, 0, 0, 0)},
      // Areas reaching outside the image are clipped to it first.
      {area(-3, -3, 0, 20, 20, 1), area(2, 5, 0, 1, 1, 1)},
      {area(1, 1, 1, INT32_MAX, INT32_MAX, 1), area(1, 2, 1, 4, 5, 1)},
      {area(INT32_MIN, INT32_MIN, 1, INT32_MAX, INT32_MAX, 1), area(0, 0, 0, 0, 0, 0)},
      {area(9, 0, 0, 4, 4, 1), area(0, 0, 0, 0, 0, 0)},
      {area(0, 0, 2, 8, 8, 1), area(0, 0, 0, 0, 0, 0)},
      {area(0, 0, -1, 8, 8, 1), area(0, 0, 0, 0, 0, 0)},
  };
  for (const auto &c : cases) {
    grd_area a = c.in;
    g->err = "stale";
    // Finding no alpha is a success too: the caller recognises it by an area of all zeros, not by
    // the return value.
    ASSERT_EQ(grd_shrink(g.get(), &a), 1);
    EXPECT_STREQ(g->err, "stale");
    // The comparison takes in z and d, which must also become 0 when nothing is found.
    EXPECT_EQ(memcmp(&a, &c.want, sizeof a), 0)
        << "area " << c.in.x << "," << c.in.y << "," << c.in.z << " " << c.in.w << "x" << c.in.h
        << " gave " << a.x << "," << a.y << "," << a.z << " " << a.w << "x" << a.h << "x" << a.d;
  }
}

// The depth must be exactly 1, so 0 and 2 both fail. The last row is wrong in both ways and shows
// that the format is tested first.
TEST(GrdShrink, Failures) {
  const struct {
    int32_t fmt;
    int32_t d;
    const char *err;
  } cases[] = {
      {GRD_FMT_U8_ARGB, 2, "bad shrink depth"},
      {GRD_FMT_U8_ARGB_PREMULT, 0, "bad shrink depth"},
      {GRD_FMT_U8_RGBA, 1, "bad shrink format"},
      {GRD_FMT_U8_INDEXED, 1, "bad shrink format"},
      {GRD_FMT_U8_RGB, 2, "bad shrink format"},
  };
  for (const auto &c : cases) {
    GrdPtr g(grd_create(c.fmt, 4, 4, 1));
    grd_area a = area(0, 0, 0, 4, 4, c.d);
    const grd_area before = a;
    EXPECT_EQ(grd_shrink(g.get(), &a), 0);
    EXPECT_EQ(err_of(g.get()), c.err);
    // A failure leaves the caller's area as it was, unlike an empty result, which zeroes it.
    EXPECT_EQ(memcmp(&a, &before, sizeof a), 0);
  }
  GrdPtr premult(grd_create(GRD_FMT_U8_ARGB_PREMULT, 2, 2, 1));
  // Premultiplied ARGB keeps alpha in byte 0 too, so it is trimmed in the same way.
  grd_pixel_address(&premult->bmap, 1, 0, 0)[0] = 3;
  grd_area a = area(0, 0, 0, 2, 2, 1);
  ASSERT_EQ(grd_shrink(premult.get(), &a), 1);
  EXPECT_EQ(a.x, 1);
  EXPECT_EQ(a.w, 1);
  EXPECT_EQ(a.h, 1);
}

// ---- Box averages --------------------------------------------------------------

TEST(GrdAreaAverage, Boxes) {
  // A 3 x 2 x 2 image; byte c of (x, y, z) is 10x + 30y + 60z + c.
  GrdPtr g(grd_create(GRD_FMT_U8_ARGB, 3, 2, 2));
  for (int z = 0; z < 2; z++)
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 3; x++)
        for (int c = 0; c < 4; c++) grd_pixel_address(&g->bmap, x, y, z)[c] = uint8_t(10 * x + 30 * y + 60 * z + c);
  // The result packs byte 0 lowest: pixel(5) is 0x08070605. The sum v + 3 must stay within 255, or
  // it would carry into the next byte.
  auto pixel = [](unsigned v) { return v | (v + 1) << 8 | (v + 2) << 16 | (v + 3) << 24; };
  // A corner outside the image moves to the nearest pixel and the size then counts from there: (7,
  // 9, 5) becomes (2, 1, 1), which holds 20 + 30 + 60 = 110, and (-4, -4, -4) with size 1 reads
  // the first pixel. grd_shrink differs: an area wholly outside is empty there. With width
  // INT32_MAX from x 1 the box is cut to two pixels, (10 + 20) / 2 = 15.
  const struct {
    int32_t x, y, z, w, h, d;
    uint32_t want;
  } cases[] = {
      {0, 0, 0, 1, 1, 1, pixel(0)},
      {1, 1, 1, 1, 1, 1, pixel(100)},
      {0, 0, 0, 3, 2, 2, pixel(55)},   // (10 + 30 + 60) / 2 + 5
      {0, 0, 0, 2, 1, 1, pixel(5)},
      {2, 0, 0, 5, 1, 1, pixel(20)},   // cut at the right edge
      {7, 9, 5, 2, 2, 2, pixel(110)},  // the corner clamps to the last pixel
      {-4, -4, -4, 1, 1, 1, pixel(0)},
      {1, 0, 0, INT32_MAX, 1, 1, pixel(15)},
      {0, 0, 0, 0, 1, 1, 0},
      {0, 0, 0, -3, 1, 1, 0},
      {0, 0, 0, 1, 1, 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(grd_area_average(g.get(), c.x, c.y, c.z, c.w, c.h, c.d), c.want)
        << c.x << "," << c.y << "," << c.z << " " << c.w << "x" << c.h << "x" << c.d;
  }
  GrdPtr empty(grd_create(GRD_FMT_U8_ARGB, 0, 0, 0));
  // An image without pixels gives 0, the same value as a box without size or an average of zero
  // bytes, so callers cannot tell these apart by the result.
  EXPECT_EQ(grd_area_average(empty.get(), 0, 0, 0, 1, 1, 1), 0u);
}

}  // namespace
