// The load and save entry points: the reader chosen for a block of bytes,
// the JPEG writing entry, which writes nothing, and how a PNG save reaches
// its file.
#include <gtest/gtest.h>

#include <string>

#include "grd_file.h"
#include "grd_fixture.h"
#include "save_way.h"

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

// A save replaces its file by rename only where the new file can stand for
// the old one: the folder takes a new file, the file has no other name, and
// it has the owner and group a new file would get.
TEST(GrdFile, SaveWayByTheTargetsFacts) {
  using grd_target::Facts;
  using grd_target::Way;
  Facts own;  // the saver's own file, one link, in a folder it may write
  own.exists = own.regular = true;
  own.links = 1;
  own.uid = own.euid = 1000;
  own.gid = own.egid = 1000;
  own.folder_writable = true;
  const struct {
    const char *name;
    void (*change)(Facts &);
    Way way;
  } cases[] = {
      {"own file", [](Facts &) {}, Way::replace},
      {"new file", [](Facts &f) { f.exists = f.regular = false; f.links = 0; }, Way::replace},
      {"new file, folder not writable",
       [](Facts &f) { f.exists = f.regular = f.folder_writable = false; }, Way::replace},
      {"folder not writable", [](Facts &f) { f.folder_writable = false; }, Way::in_place},
      {"two links", [](Facts &f) { f.links = 2; }, Way::in_place},
      {"another owner", [](Facts &f) { f.uid = 1001; }, Way::in_place},
      {"root saving a user's file", [](Facts &f) { f.euid = f.egid = 0; }, Way::in_place},
      {"another group", [](Facts &f) { f.gid = 50; }, Way::in_place},
      {"set-group folder, the folder's group",
       [](Facts &f) { f.folder_setgid = true; f.gid = f.folder_gid = 50; }, Way::replace},
      {"set-group folder, another group",
       [](Facts &f) { f.folder_setgid = true; f.folder_gid = 50; }, Way::in_place},
      {"pipe or device", [](Facts &f) { f.regular = false; }, Way::stream},
      {"pipe or device, folder not writable",
       [](Facts &f) { f.regular = f.folder_writable = false; f.links = 3; }, Way::stream},
      {"folder", [](Facts &f) { f.regular = false; f.directory = true; }, Way::replace},
  };
  for (const auto &c : cases) {
    Facts f = own;
    c.change(f);
    EXPECT_EQ(int(grd_target::save_way(f)), int(c.way)) << c.name;
  }
}

}  // namespace
