// Format conversion: every supported pair with known pixel values, the
// pairs that fail, and images without pixels.
#include <gtest/gtest.h>

#include "grd_fixture.h"

namespace {

// Two ARGB pixels: (A 128, R 255, G 64, B 1) and (A 16, R G B 255).  The
// second tells the 4444 premultiplied packing (top four bits of A*c) from
// packing the premultiplied byte.
const Bytes kArgb = {128, 255, 64, 1, 16, 255, 255, 255};

// The 16-bit results are stored low byte first. For the first pixel 1555 sets the alpha bit for
// 128 and keeps five bits of each colour: 0x8000 + (31 << 10) + (8 << 5) = 0xFD00. In
// premultiplied 4444, red is 255 * 128 >> 12 = 7 and green 64 * 128 >> 12 = 2, giving 0x7208. The
// second pixel's 16 * 255 >> 12 is 0, where packing the premultiplied byte 16 would give 1.
TEST(GrdConvert, FromArgb) {
  const struct {
    // The two differ only for the hint, which is resolved to a real format: the record must never
    // keep the hint itself.
    int32_t fmt, want_fmt;
    Bytes want;
  } cases[] = {
      {GRD_FMT_U8_ARGB_PREMULT, GRD_FMT_U8_ARGB_PREMULT, {128, 128, 32, 0, 16, 16, 16, 16}},
      {GRD_FMT_U8_RGBA, GRD_FMT_U8_RGBA, {255, 64, 1, 128, 255, 255, 255, 16}},
      {GRD_FMT_U8_RGBA_PREMULT, GRD_FMT_U8_RGBA_PREMULT, {128, 32, 0, 128, 16, 16, 16, 16}},
      {GRD_FMT_U16_ARGB_1555, GRD_FMT_U16_ARGB_1555, {0x00, 0xFD, 0xFF, 0x7F}},
      {GRD_FMT_HINT_ALPHA_1BIT, GRD_FMT_U16_ARGB_1555, {0x00, 0xFD, 0xFF, 0x7F}},
      {GRD_FMT_U16_RGBA_4444, GRD_FMT_U16_RGBA_4444, {0x08, 0xF4, 0xF1, 0xFF}},
      {GRD_FMT_U16_RGBA_4444_PREMULT, GRD_FMT_U16_RGBA_4444_PREMULT, {0x08, 0x72, 0x01, 0x00}},
      {GRD_FMT_U16_RGB_565, GRD_FMT_U16_RGB_565, {0x00, 0xFA, 0xFF, 0xFF}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "to format " << c.fmt);
    GrdPtr g(make_grd(GRD_FMT_U8_ARGB, 2, 1, 1, kArgb));
    // Stale text shows that a success clears err rather than leaving it alone.
    g->err = "stale";
    ASSERT_EQ(grd_convert(g.get(), c.fmt), 1);
    EXPECT_EQ(g->bmap.fmt, c.want_fmt);
    EXPECT_EQ(g->bmap.w, 2);
    EXPECT_EQ(g->bmap.h, 1);
    EXPECT_EQ(g->bmap.d, 1);
    EXPECT_EQ(pixels_of(g.get()), c.want);
    EXPECT_EQ(g->cmap.data, nullptr);
    EXPECT_EQ(g->err, nullptr);
  }
}

// Five-bit fields widen by repeating their top bits: in 0xFD00 green is 8, so 8 << 3 | 8 >> 2 =
// 66, and red 31 becomes 255. Luminance becomes an opaque grey, and alpha alone becomes white with
// that alpha.
TEST(GrdConvert, ToArgb) {
  // 256 entries of four bytes in A, R, G, B order, so entry 3 starts at byte 12.
  Bytes palette(1024, 0);
  palette[12] = 10, palette[13] = 20, palette[14] = 30, palette[15] = 40;  // entry 3
  palette[0] = 1, palette[1] = 2, palette[2] = 3, palette[3] = 4;          // entry 0
  const struct {
    int32_t fmt;
    Bytes in;
    Bytes want;
  } cases[] = {
      {GRD_FMT_U16_ARGB_1555, {0x00, 0xFD, 0x21, 0x04}, {255, 255, 66, 0, 0, 8, 8, 8}},
      {GRD_FMT_U8_INDEXED, {3, 0}, {10, 20, 30, 40, 1, 2, 3, 4}},
      {GRD_FMT_U8_LUMINANCE, {17, 0}, {255, 17, 17, 17, 255, 0, 0, 0}},
      {GRD_FMT_U8_ALPHA, {200, 0}, {200, 255, 255, 255, 0, 255, 255, 255}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "from format " << c.fmt);
    GrdPtr g(make_grd(c.fmt, 2, 1, 1, c.in));
    // The indexed record already owns a palette block; it has to be filled before the conversion
    // looks the indices up.
    if (c.fmt == GRD_FMT_U8_INDEXED) memcpy(g->cmap.data, palette.data(), 1024);
    ASSERT_EQ(grd_convert(g.get(), GRD_FMT_U8_ARGB), 1);
    EXPECT_EQ(g->bmap.fmt, GRD_FMT_U8_ARGB);
    EXPECT_EQ(pixels_of(g.get()), c.want);
    EXPECT_EQ(g->cmap.data, nullptr);  // ARGB has no palette
  }
}

// Pairs that go through ARGB in two steps.
TEST(GrdConvert, ThroughArgb) {
  // Alpha 200 first becomes white at alpha 200, so premultiplying gives 255 * 200 / 255 = 200 in
  // all four bytes, and 4444 packs it as 0xFFFC. From 1555, green 8 widens to 66 and then narrows
  // to 66 >> 2 = 16, giving 0xFA00.
  const struct {
    int32_t from;
    Bytes in;
    int32_t to;
    Bytes want;
  } cases[] = {
      {GRD_FMT_U8_ALPHA, {200}, GRD_FMT_U8_RGBA_PREMULT, {200, 200, 200, 200}},
      {GRD_FMT_U8_LUMINANCE, {17}, GRD_FMT_U8_RGBA_PREMULT, {17, 17, 17, 255}},
      {GRD_FMT_U8_ALPHA, {200}, GRD_FMT_U16_RGBA_4444, {0xFC, 0xFF}},
      {GRD_FMT_U16_ARGB_1555, {0x00, 0xFD}, GRD_FMT_U16_RGB_565, {0x00, 0xFA}},
      {GRD_FMT_U8_LUMINANCE, {17}, GRD_FMT_HINT_ALPHA, {255, 17, 17, 17}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    GrdPtr g(make_grd(c.from, 1, 1, 1, c.in));
    ASSERT_EQ(grd_convert(g.get(), c.to), 1);
    EXPECT_EQ(pixels_of(g.get()), c.want);
  }
}

// A target equal to the present format, or a hint that it already meets, must succeed without
// touching a byte.
TEST(GrdConvert, NoPixelWork) {
  const struct {
    int32_t fmt;
    int32_t to;
  } cases[] = {
      {GRD_FMT_U8_ARGB, GRD_FMT_HINT_ALPHA},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ARGB},
      {GRD_FMT_U8_RGBA_PREMULT, GRD_FMT_U8_RGBA_PREMULT},
      {GRD_FMT_U8_INDEXED, GRD_FMT_U8_INDEXED},  // the palette is not recomputed
      {GRD_FMT_U16_RGB_565, GRD_FMT_U16_RGB_565},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.fmt << " to " << c.to);
    GrdPtr g(grd_create(c.fmt, 2, 2, 1));
    // Marker bytes in the pixels and the palette would be lost if either were rebuilt; the saved
    // pointer shows that the block was not replaced by an equal one.
    g->bmap.data[1] = 5;
    if (g->cmap.data) g->cmap.data[7] = 9;
    const uint8_t *pixels = g->bmap.data;
    g->err = "stale";
    // The copy call returns the source itself here, not a second record. A caller must compare the
    // pointers before freeing both, and so this result is not put in a GrdPtr.
    EXPECT_EQ(grd_convert_copy(g.get(), c.to), g.get());
    EXPECT_EQ(g->err, nullptr);
    g->err = "stale";
    ASSERT_EQ(grd_convert(g.get(), c.to), 1);
    EXPECT_EQ(g->err, nullptr);
    EXPECT_EQ(g->bmap.fmt, c.fmt);
    EXPECT_EQ(g->bmap.data, pixels);
    EXPECT_EQ(g->bmap.data[1], 5);
    if (g->cmap.data) {
      EXPECT_EQ(g->cmap.data[7], 9);
    }
  }
}

// Unsupported pairs fail and leave the image exactly as it was.
TEST(GrdConvert, FailuresLeaveImage) {
  // Support runs one way for several pairs: ARGB converts to RGBA and to the 4444 formats, but
  // none of them converts back.
  const struct {
    int32_t fmt;
    int32_t to;
  } cases[] = {
      {GRD_FMT_U8_ARGB, GRD_FMT_NONE},
      {GRD_FMT_U8_ARGB, GRD_FMT_U16_ARGB_1555_PREMULT},
      {GRD_FMT_U8_ARGB, GRD_FMT_F16_ARGB_PREMULT},
      {GRD_FMT_U8_ARGB, GRD_FMT_F32_ARGB_PREMULT},
      {GRD_FMT_U8_ARGB, GRD_FMT_F64_ARGB_PREMULT},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_RGB},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_LUMINANCE},
      {GRD_FMT_U8_ARGB, GRD_FMT_U8_ALPHA},
      {GRD_FMT_U8_ARGB, GRD_FMT_HINT_NO_ALPHA},
      {GRD_FMT_U8_ARGB, GRD_FMT_HINT_ONLY_ALPHA},
      {GRD_FMT_U8_ARGB, GRD_FMT_HINT_PNG},
      {GRD_FMT_U8_ARGB, GRD_FMT_HINT_JPG},
      {GRD_FMT_U8_ARGB, GRD_FMT_MAX},
      {GRD_FMT_U8_ARGB, 0x999},
      {GRD_FMT_U8_ARGB_PREMULT, GRD_FMT_U8_ARGB},
      {GRD_FMT_U8_RGBA, GRD_FMT_U8_ARGB},
      {GRD_FMT_U8_RGBA_PREMULT, GRD_FMT_U8_ARGB},
      {GRD_FMT_U8_RGBA_PREMULT, GRD_FMT_U8_RGBA},
      {GRD_FMT_U16_RGBA_4444, GRD_FMT_U8_ARGB},
      {GRD_FMT_U16_RGBA_4444_PREMULT, GRD_FMT_U8_ARGB},
      {GRD_FMT_U16_RGB_565, GRD_FMT_U16_ARGB_1555},
      {GRD_FMT_U8_RGB, GRD_FMT_U8_ARGB},
      {GRD_FMT_U8_RGB, GRD_FMT_U8_RGBA},
      {GRD_FMT_U8_ALPHA, GRD_FMT_U8_RGB},
      {GRD_FMT_U8_LUMINANCE, GRD_FMT_HINT_NO_ALPHA},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.fmt << " to " << c.to);
    GrdPtr g(grd_create(c.fmt, 3, 2, 1));
    // 37 is odd, so the bytes of so small an image are all different and any moved or rewritten
    // byte shows.
    for (size_t i = 0; i < pixel_bytes(g.get()); i++) g->bmap.data[i] = uint8_t(i * 37);
    const Bytes before = pixels_of(g.get());
    const Bytes palette = palette_of(g.get());
    const uint8_t *pixels = g->bmap.data;
    g->err = "stale";
    EXPECT_EQ(grd_convert_copy(g.get(), c.to), nullptr);
    g->err = "stale";
    EXPECT_EQ(grd_convert(g.get(), c.to), 0);
    // A refused conversion clears err as well, so only the return value tells that it failed.
    EXPECT_EQ(g->err, nullptr);
    EXPECT_EQ(g->bmap.fmt, c.fmt);
    EXPECT_EQ(g->bmap.data, pixels);
    EXPECT_EQ(pixels_of(g.get()), before);
    EXPECT_EQ(palette_of(g.get()), palette);
  }
  // An empty record converts to nothing but itself.
  GrdPtr empty(grd_create(GRD_FMT_U8_ARGB, 0, 0, 0));
  // Although ARGB was asked for, a record with all sizes 0 does not count as ARGB: that conversion
  // is refused, while GRD_FMT_NONE is accepted as no change.
  EXPECT_EQ(grd_convert(empty.get(), GRD_FMT_U8_ARGB), 0);
  EXPECT_EQ(grd_convert(empty.get(), GRD_FMT_NONE), 1);
}

// An image that records a format but has no pixels converts to an empty
// record; quantizing it gives an empty record too.
TEST(GrdConvert, NoPixels) {
  for (int32_t to : {GRD_FMT_U8_RGBA_PREMULT, GRD_FMT_U16_RGB_565, GRD_FMT_U8_INDEXED}) {
    GrdPtr g(grd_create(GRD_FMT_U8_ARGB, 5, 0, 1));
    // Success does not promise pixels or the requested format: the result is GRD_FMT_NONE with
    // neither block, so callers have to look at the data pointer.
    ASSERT_EQ(grd_convert(g.get(), to), 1) << "to " << to;
    EXPECT_EQ(g->bmap.fmt, GRD_FMT_NONE);
    EXPECT_EQ(g->bmap.data, nullptr);
    EXPECT_EQ(g->cmap.data, nullptr);
  }
}

TEST(GrdConvert, CopyLeavesSource) {
  GrdPtr g(make_grd(GRD_FMT_U8_ARGB, 2, 1, 1, kArgb));
  GrdPtr r(grd_convert_copy(g.get(), GRD_FMT_U8_RGBA));
  ASSERT_TRUE(r);
  // A conversion with real work gives a separate record, which the caller owns and frees beside
  // the source.
  ASSERT_NE(r.get(), g.get());
  EXPECT_EQ(pixels_of(g.get()), kArgb);
  EXPECT_EQ(g->bmap.fmt, GRD_FMT_U8_ARGB);
  EXPECT_EQ(r->bmap.fmt, GRD_FMT_U8_RGBA);
}

// Luminance to indexed expands the grey through ARGB and quantizes it.
TEST(GrdConvert, LuminanceToIndexed) {
  GrdPtr g(make_grd(GRD_FMT_U8_LUMINANCE, 2, 2, 1, {17, 17, 17, 17}));
  ASSERT_EQ(grd_convert(g.get(), GRD_FMT_U8_INDEXED), 1);
  EXPECT_EQ(g->bmap.fmt, GRD_FMT_U8_INDEXED);
  ASSERT_NE(g->cmap.data, nullptr);
  // The index is left to the quantizer; only the colour found through it is fixed.
  for (uint8_t i : pixels_of(g.get())) {
    const uint8_t *e = g->cmap.data + 4 * i;
    EXPECT_EQ(Bytes(e, e + 4), (Bytes{255, 17, 17, 17}));
  }
}

// The premultiplied packings for every alpha and colour byte.
TEST(GrdConvert, PremultiplyIsExact) {
  Bytes in(256 * 256 * 4);
  for (int a = 0; a < 256; a++)
    for (int c = 0; c < 256; c++) {
      uint8_t *p = &in[(a * 256 + c) * 4];
      // The three colours follow different sequences, so swapped channels would show, while byte 1
      // runs through all 256 values for each alpha.
      p[0] = uint8_t(a), p[1] = uint8_t(c), p[2] = uint8_t(255 - c), p[3] = uint8_t(c * 7);
    }
  GrdPtr g(make_grd(GRD_FMT_U8_ARGB, 256, 256, 1, in));
  GrdPtr pm(grd_convert_copy(g.get(), GRD_FMT_U8_ARGB_PREMULT));
  GrdPtr p4(grd_convert_copy(g.get(), GRD_FMT_U16_RGBA_4444_PREMULT));
  ASSERT_TRUE(pm && p4);
  for (int i = 0; i < 256 * 256; i++) {
    const uint8_t *s = &in[4 * i], *o = pm->bmap.data + 4 * i, *q = p4->bmap.data + 2 * i;
    const unsigned a = s[0];
    ASSERT_EQ(o[0], a);
    // The division truncates: 128 * 64 / 255 is 32.1, hence 32.
    for (int k = 1; k < 4; k++) ASSERT_EQ(o[k], a * s[k] / 255) << "pixel " << i;
    // A product is at most 255 * 255 = 65025, below 65536, so shifting right by 12 leaves 0 to 15
    // and no field spills into its neighbour. For alpha and red 255 that is 15 in the top field.
    const unsigned want = (a * s[1]) >> 12 << 12 | (a * s[2]) >> 12 << 8 | (a * s[3]) >> 12 << 4 | a >> 4;
    ASSERT_EQ(q[0] | q[1] << 8, want) << "pixel " << i;
  }
}

}  // namespace
