// The image record: formats, allocation limits, setup, addresses, replace
// and copy.
#include <gtest/gtest.h>

#include <climits>

#include "grd_fixture.h"

namespace {

// A result of 0 means the format has no pixel layout that the record can store. That covers the
// hint values, both ends of the list and four premultiplied formats, although the premultiplied
// 4444 format does have one at 2 bytes. The last rows pass plain numbers, one of them negative, so
// the lookup must cope with any int32_t and not only the named formats.
TEST(GrdRecord, BytesPerPixel) {
  const struct {
    int32_t fmt;
    int bytes;
  } cases[] = {
      {GRD_FMT_NONE, 0},
      {GRD_FMT_U8_ARGB, 4},
      {GRD_FMT_U8_ARGB_PREMULT, 4},
      {GRD_FMT_U8_RGBA, 4},
      {GRD_FMT_U8_RGBA_PREMULT, 4},
      {GRD_FMT_U16_ARGB_1555, 2},
      {GRD_FMT_U16_ARGB_1555_PREMULT, 0},
      {GRD_FMT_U16_RGBA_4444, 2},
      {GRD_FMT_U16_RGBA_4444_PREMULT, 2},
      {GRD_FMT_U16_RGB_565, 2},
      {GRD_FMT_F16_ARGB_PREMULT, 0},
      {GRD_FMT_F32_ARGB_PREMULT, 0},
      {GRD_FMT_F64_ARGB_PREMULT, 0},
      {GRD_FMT_U8_RGB, 3},
      {GRD_FMT_U8_INDEXED, 1},
      {GRD_FMT_U8_LUMINANCE, 1},
      {GRD_FMT_U8_ALPHA, 1},
      {GRD_FMT_HINT_NO_ALPHA, 0},
      {GRD_FMT_HINT_ALPHA_1BIT, 0},
      {GRD_FMT_HINT_ALPHA, 0},
      {GRD_FMT_HINT_ONLY_ALPHA, 0},
      {GRD_FMT_HINT_PNG, 0},
      {GRD_FMT_HINT_JPG, 0},
      {GRD_FMT_MAX, 0},
      {5, 0},
      {0x20, 0},
      {-1, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(grd_bytes_per_pixel(c.fmt), c.bytes) << "format " << c.fmt;
}

TEST(GrdRecord, Create) {
  const struct {
    int32_t fmt, w, h, d;
    // Rows are packed without padding: yscan is w times the bytes per pixel, and zscan is yscan
    // times h. For 7x3 in 565 that gives 7 * 2 = 14 and 14 * 3 = 42. Depth does not enter zscan,
    // so the 3x2x2 ARGB image has a zscan of 24 and holds 48 bytes.
    int32_t want_fmt, want_w, want_h, want_d, want_yscan, want_zscan;
    bool pixels, palette;
  } cases[] = {
      // A width of 0 leaves the record empty whatever the format.
      {GRD_FMT_U8_ARGB, 0, 10, 1, GRD_FMT_NONE, 0, 0, 0, 0, 0, false, false},
      {GRD_FMT_HINT_PNG, 0, 10, 1, GRD_FMT_NONE, 0, 0, 0, 0, 0, false, false},
      // Any other empty size records the format alone.
      {GRD_FMT_U8_ARGB, 5, 0, 1, GRD_FMT_U8_ARGB, 0, 0, 0, 0, 0, false, false},
      {GRD_FMT_U8_ARGB, 5, 3, 0, GRD_FMT_U8_ARGB, 0, 0, 0, 0, 0, false, false},
      {GRD_FMT_U8_INDEXED, 5, 0, 1, GRD_FMT_U8_INDEXED, 0, 0, 0, 0, 0, false, true},
      {GRD_FMT_U8_ARGB, 3, 2, 2, GRD_FMT_U8_ARGB, 3, 2, 2, 12, 24, true, false},
      {GRD_FMT_U8_RGB, 5, 1, 1, GRD_FMT_U8_RGB, 5, 1, 1, 15, 15, true, false},
      {GRD_FMT_U16_RGB_565, 7, 3, 1, GRD_FMT_U16_RGB_565, 7, 3, 1, 14, 42, true, false},
      {GRD_FMT_U8_INDEXED, 4, 4, 1, GRD_FMT_U8_INDEXED, 4, 4, 1, 4, 16, true, true},
      {GRD_FMT_U8_LUMINANCE, 2, 2, 1, GRD_FMT_U8_LUMINANCE, 2, 2, 1, 2, 4, true, true},
      {GRD_FMT_U8_ALPHA, 9, 1, 1, GRD_FMT_U8_ALPHA, 9, 1, 1, 9, 9, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "create " << c.fmt << " " << c.w << "x" << c.h << "x" << c.d);
    GrdPtr g(grd_create(c.fmt, c.w, c.h, c.d));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->bmap.fmt, c.want_fmt);
    EXPECT_EQ(g->bmap.w, c.want_w);
    EXPECT_EQ(g->bmap.h, c.want_h);
    EXPECT_EQ(g->bmap.d, c.want_d);
    EXPECT_EQ(g->bmap.yscan, c.want_yscan);
    EXPECT_EQ(g->bmap.zscan, c.want_zscan);
    EXPECT_EQ(g->bmap.data != nullptr, c.pixels);
    // The palette follows the format and not the pixels: the indexed 5x0 row expects one although
    // it has no pixel block.
    EXPECT_EQ(g->cmap.data != nullptr, c.palette);
    EXPECT_EQ(g->err, nullptr);
    // ASSERT ends the test at the first byte that is not zero, where EXPECT would report every
    // such byte.
    for (uint8_t v : pixels_of(g.get())) ASSERT_EQ(v, 0);
    if (c.palette) {
      EXPECT_EQ(g->cmap.fmt, GRD_FMT_U8_ARGB);
      EXPECT_EQ(g->cmap.w, 256);
      EXPECT_EQ(g->cmap.h, 1);
      EXPECT_EQ(g->cmap.d, 1);
    } else {
      EXPECT_EQ(g->cmap.fmt, 0);
    }
  }
}

// A palette entry is four bytes with alpha first. Luminance gets an opaque grey ramp, so pixel
// value i shows as grey i, while an indexed image starts with every entry zero until the caller
// fills it.
TEST(GrdRecord, Palettes) {
  GrdPtr lum(grd_create(GRD_FMT_U8_LUMINANCE, 2, 2, 1));
  GrdPtr idx(grd_create(GRD_FMT_U8_INDEXED, 4, 4, 1));
  ASSERT_TRUE(lum && idx);
  Bytes ramp = palette_of(lum.get());
  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(ramp[4 * i], 255);
    EXPECT_EQ(ramp[4 * i + 1], i);
    EXPECT_EQ(ramp[4 * i + 2], i);
    EXPECT_EQ(ramp[4 * i + 3], i);
  }
  // Entry 200 starts at byte 200 * 4 = 800.
  EXPECT_EQ(Bytes(ramp.begin() + 800, ramp.begin() + 804), (Bytes{255, 200, 200, 200}));
  EXPECT_EQ(palette_of(idx.get()), Bytes(1024, 0));
}

// Formats without a layout, and sizes the record cannot hold: sizes come
// from file headers, so a product that wraps in 32 bits must not turn into
// a small block.
TEST(GrdRecord, CreateRefuses) {
  // A negative side is refused even when another side is 0, unlike the empty sizes that creation
  // accepts. The limit lies below 2^31 bytes: 65536 * 32768 at one byte each is exactly 2^31 and
  // fails. In the last row a slice is only 16 bytes and depth alone makes 2^33, so the check must
  // cover the whole product. The INT32_MAX row comes to about 2^93, which overflows 64 bits too.
  const struct {
    int32_t fmt, w, h, d;
  } cases[] = {
      {GRD_FMT_NONE, 4, 4, 1},
      {GRD_FMT_U16_ARGB_1555_PREMULT, 4, 4, 1},
      {GRD_FMT_F16_ARGB_PREMULT, 4, 4, 1},
      {GRD_FMT_F32_ARGB_PREMULT, 4, 4, 1},
      {GRD_FMT_F64_ARGB_PREMULT, 4, 4, 1},
      {GRD_FMT_HINT_ALPHA, 4, 4, 1},
      {GRD_FMT_HINT_JPG, 4, 4, 1},
      {GRD_FMT_MAX, 4, 4, 1},
      {0x77, 4, 4, 1},
      {GRD_FMT_U8_ARGB, -1, 4, 1},
      {GRD_FMT_U8_ARGB, 4, -1, 1},
      {GRD_FMT_U8_ARGB, 4, 4, -1},
      {GRD_FMT_U8_ARGB, 4, 0, -1},
      {GRD_FMT_U8_ARGB, 65536, 65537, 1},   // 2^34 + 2^18 bytes: wraps to 256 KiB
      {GRD_FMT_U8_ARGB, 32768, 16384, 1},   // exactly 2 GiB
      {GRD_FMT_U8_INDEXED, 65536, 32768, 1},
      {GRD_FMT_U8_RGB, 1 << 20, 1 << 20, 1 << 20},
      {GRD_FMT_U8_ALPHA, INT32_MAX, INT32_MAX, INT32_MAX},
      {GRD_FMT_U8_ARGB, 2, 2, 1 << 29},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(grd_create(c.fmt, c.w, c.h, c.d), nullptr)
        << "create " << c.fmt << " " << c.w << "x" << c.h << "x" << c.d;
  }
}

TEST(GrdRecord, InfoAllocReleasesAndClears) {
  // The info must start zeroed, because the allocation releases whatever block it already holds.
  grd_info info = {};
  ASSERT_EQ(grd_info_alloc(&info, GRD_FMT_U8_ARGB, 4, 4, 1), &info);
  // Marks the first block, so that reused memory which was not cleared would show up below.
  info.data[0] = 7;
  // A second allocation releases the first block and starts zeroed.
  ASSERT_EQ(grd_info_alloc(&info, GRD_FMT_U8_RGB, 2, 1, 1), &info);
  EXPECT_EQ(info.data[0], 0);
  EXPECT_EQ(info.yscan, 6);
  // A failure leaves the info all zero, its old block released.
  EXPECT_EQ(grd_info_alloc(&info, GRD_FMT_U8_ARGB, 65536, 65537, 1), nullptr);
  const grd_info zero = {};
  // Comparing the whole struct covers every field at once, the data pointer included.
  EXPECT_EQ(memcmp(&info, &zero, sizeof info), 0);
  // This failure comes from the format instead of the size, and starts from an info that holds no
  // block.
  EXPECT_EQ(grd_info_alloc(&info, GRD_FMT_HINT_PNG, 1, 1, 1), nullptr);
  EXPECT_EQ(memcmp(&info, &zero, sizeof info), 0);
  grd_info_free(&info);
}

// The offset is z * zscan + y * yscan + x * bytes per pixel. For the 565 image, yscan is 8 and
// zscan 32, so pixel 3,3,2 lies at 64 + 24 + 6 = 94, the last two of its 96 bytes.
TEST(GrdRecord, PixelAddress) {
  GrdPtr argb(grd_create(GRD_FMT_U8_ARGB, 3, 2, 2));
  GrdPtr rgb(grd_create(GRD_FMT_U8_RGB, 5, 3, 1));
  GrdPtr u16(grd_create(GRD_FMT_U16_RGB_565, 4, 4, 3));
  ASSERT_TRUE(argb && rgb && u16);
  const struct {
    const grd *g;
    int32_t x, y, z;
    ptrdiff_t offset;
  } cases[] = {
      {argb.get(), 0, 0, 0, 0},  {argb.get(), 1, 1, 1, 40}, {argb.get(), 2, 1, 1, 44},
      {rgb.get(), 4, 0, 0, 12},  {rgb.get(), 1, 2, 0, 33},  {u16.get(), 3, 3, 2, 94},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(grd_pixel_address(&c.g->bmap, c.x, c.y, c.z) - c.g->bmap.data, c.offset)
        << "pixel " << c.x << "," << c.y << "," << c.z;
  }
}

TEST(GrdRecord, SetupChangesFormatAndPalette) {
  GrdPtr g(grd_create(GRD_FMT_U8_LUMINANCE, 2, 2, 1));
  ASSERT_TRUE(g);
  // A failed setup leaves the palette as it was.
  EXPECT_EQ(grd_setup(g.get(), GRD_FMT_HINT_PNG, 2, 2, 1), nullptr);
  EXPECT_NE(g->cmap.data, nullptr);
  // The old pixels are gone even though setup failed, so a caller cannot fall back on them.
  EXPECT_EQ(g->bmap.data, nullptr);
  ASSERT_EQ(grd_setup(g.get(), GRD_FMT_U8_ARGB, 3, 1, 1), g.get());
  // ARGB has no palette, so a successful setup drops the luminance one.
  EXPECT_EQ(g->cmap.data, nullptr);
  EXPECT_EQ(g->bmap.fmt, GRD_FMT_U8_ARGB);
  EXPECT_EQ(g->bmap.w, 3);
  ASSERT_EQ(grd_setup(g.get(), GRD_FMT_U8_INDEXED, 1, 1, 1), g.get());
  // The new palette is zeroed and carries nothing over from the earlier ramp.
  EXPECT_EQ(palette_of(g.get()), Bytes(1024, 0));
  EXPECT_EQ(grd_setup(nullptr, GRD_FMT_U8_ARGB, 1, 1, 1), nullptr);
}

TEST(GrdRecord, ReplaceMovesBlocks) {
  GrdPtr g(grd_create(GRD_FMT_U8_ARGB, 2, 2, 1));
  GrdPtr other(grd_create(GRD_FMT_U8_INDEXED, 3, 1, 1));
  ASSERT_TRUE(g && other);
  other->bmap.data[2] = 9;
  other->cmap.data[4] = 200;
  // This is a string literal, so releasing a record must not free err.
  other->err = "some message";
  // The addresses are saved before the call because other loses them; finding the same ones in g
  // shows that the blocks moved and were not copied.
  uint8_t *pixels = other->bmap.data;
  uint8_t *palette = other->cmap.data;
  grd *keep = g.get();
  EXPECT_EQ(grd_replace(g.get(), other.get()), keep);
  EXPECT_EQ(g->bmap.data, pixels);
  EXPECT_EQ(g->cmap.data, palette);
  EXPECT_EQ(g->bmap.fmt, GRD_FMT_U8_INDEXED);
  EXPECT_EQ(g->bmap.w, 3);
  EXPECT_STREQ(g->err, "some message");
  EXPECT_EQ(other->bmap.data, nullptr);
  EXPECT_EQ(other->cmap.data, nullptr);
  EXPECT_EQ(other->bmap.fmt, 0);
  other.reset();  // releases the shell only; g's blocks stay valid
  EXPECT_EQ(g->bmap.data[2], 9);
  EXPECT_EQ(g->cmap.data[4], 200);
  // Replacing a record with itself keeps everything.
  EXPECT_EQ(grd_replace(g.get(), g.get()), keep);
  // Releasing the target's blocks before taking the source's would destroy them here, since both
  // are the same record.
  EXPECT_EQ(g->bmap.data, pixels);
  EXPECT_EQ(g->bmap.data[2], 9);
}

TEST(GrdRecord, Duplicate) {
  GrdPtr idx(make_grd(GRD_FMT_U8_INDEXED, 3, 1, 2, {1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(idx);
  // Makes this palette differ from a fresh all-zero one, so a copy that only set up a new palette
  // would fail.
  idx->cmap.data[5] = 77;
  GrdPtr lum(make_grd(GRD_FMT_U8_LUMINANCE, 1, 1, 1, {8}));
  GrdPtr argb(make_grd(GRD_FMT_U8_ARGB, 1, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
  GrdPtr empty(grd_create(GRD_FMT_U8_ARGB, 0, 0, 0));
  GrdPtr format_only(grd_create(GRD_FMT_U8_ARGB, 4, 0, 1));
  for (const grd *g : {idx.get(), lum.get(), argb.get(), empty.get(), format_only.get()}) {
    GrdPtr copy(grd_duplicate(g));
    ASSERT_TRUE(copy);
    EXPECT_EQ(pixels_of(copy.get()), pixels_of(g));
    EXPECT_EQ(palette_of(copy.get()), palette_of(g));
    // The format is left out of this loop because format_only does not keep its own when copied.
    EXPECT_EQ(copy->bmap.w, g->bmap.w);
    EXPECT_EQ(copy->bmap.d, g->bmap.d);
    // Without a block both pointers are null and therefore equal, so separate storage is checked
    // only where there is some.
    if (g->bmap.data) {
      EXPECT_NE(copy->bmap.data, g->bmap.data);
    }
    if (g->cmap.data) {
      EXPECT_NE(copy->cmap.data, g->cmap.data);
    }
  }
  // The record with a format and no size copies to an empty record.
  GrdPtr copy(grd_duplicate(format_only.get()));
  // The source recorded its width as 0, and creating a record of width 0 also drops the format.
  EXPECT_EQ(copy->bmap.fmt, GRD_FMT_NONE);
  // Freeing a null record must be harmless.
  grd_free(nullptr);
}

}  // namespace
