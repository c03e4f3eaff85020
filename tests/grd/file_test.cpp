// The load and save entry points: the reader chosen for a block of bytes,
// and the JPEG writing entry, which writes nothing.
#include <gtest/gtest.h>

#include <string>

#include "grd_file.h"
#include "grd_fixture.h"

namespace {

TEST(GrdFile, LoadDataPicksTheReaderByBytesOneToThree) {
  // Bytes 1 to 3 "PNG" in at least four bytes go to the PNG reader, whatever
  // byte 0 is; anything else goes to the JPEG reader.
  const struct {
    std::string bytes;
    const char *err;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n", "png init io fail"},
      {"xPNG and then no PNG at all", "png init io fail"},
      {"PNG and more", "jpg header fail"},
      {"xPN", "jpg header fail"},
      {"xPNG", "png init io fail"},
      {"", "jpg header fail"},
  };
  for (const auto &c : cases) {
    GrdPtr g(grd_load_data(c.bytes.data(), c.bytes.size()));
    ASSERT_TRUE(g) << c.bytes;
    EXPECT_STREQ(g->err, c.err) << c.bytes;
    EXPECT_EQ(g->bmap.fmt, GRD_FMT_NONE) << c.bytes;
  }
}

TEST(GrdFile, JpegSaveIsDisabled) {
  GrdPtr g(make_grd(GRD_FMT_U8_ARGB, 1, 1, 1, {255, 1, 2, 3}));
  grd_jpg_save(g.get());
  EXPECT_STREQ(g->err, "jpg save disabled");
  EXPECT_EQ(pixels_of(g.get()), std::vector<uint8_t>({255, 1, 2, 3}));
}

}  // namespace
