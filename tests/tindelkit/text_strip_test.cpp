// The text strip: glyph quads scaled from the font's metrics, the
// degenerate joins, the end at a zero byte and the cutting into batches.
#include "text_strip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using morvex::tindelkit::batch_text;
using morvex::tindelkit::CanvasFont;
using morvex::tindelkit::FontChar;
using morvex::tindelkit::FontData;
using morvex::tindelkit::kFloatsPerGlyph;
using morvex::tindelkit::text_length;
using morvex::tindelkit::write_strip;

// The built-in 8x8 font's layout: every glyph a 10 x 10 quad one pixel up
// and left of its position, advancing 8; atlas coordinates from the cell.
FontData builtin_like() {
  FontData f = {};
  f.size = 8;
  for (int code = 0; code < 256; code++) {
    int i = (code < 32 || code > 127) ? 32 : code;
    int c = (i - 32) % 16, r = (i - 32) / 16;
    float tx = 16.0f * c + 8, ty = 16.0f * r + 8;
    f.chars[code] = FontChar{0, 8, -1, -1, 10, 10, (tx - 1) / 256, (ty - 1) / 256,
                             (tx + 9) / 256, (ty + 9) / 256};
  }
  return f;
}

struct Vertex {
  float x, y, z, u, v;
};

std::vector<Vertex> vertices(const std::vector<float> &floats) {
  std::vector<Vertex> out;
  for (size_t i = 0; i + 5 <= floats.size(); i += 5)
    out.push_back({floats[i], floats[i + 1], floats[i + 2], floats[i + 3], floats[i + 4]});
  return out;
}

TEST(TextStrip, GlyphQuadsScaleWithTheCursorAndJoinByDegenerateVertices) {
  FontData f = builtin_like();
  std::vector<float> out(2 * kFloatsPerGlyph);
  const unsigned char text[] = {'A', 'B'};
  // Size 16 on an 8-pixel font: s = 2; add 3 is not scaled.
  float end = write_strip(f, 2.0f, 3.0f, 100, 50, text, 2, out.data());
  EXPECT_FLOAT_EQ(end, 100 + 2 * (16 + 3));
  std::vector<Vertex> v = vertices(out);
  ASSERT_EQ(v.size(), 12u);
  const FontChar &a = f.chars[65];
  struct Want {
    float x, y, u, v;
  } want[6] = {{98, 48, a.u1, a.v1}, {98, 48, a.u1, a.v1}, {118, 48, a.u2, a.v1},
               {98, 68, a.u1, a.v2}, {118, 68, a.u2, a.v2}, {118, 68, a.u2, a.v2}};
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(v[i].x, want[i].x);
    EXPECT_FLOAT_EQ(v[i].y, want[i].y);
    EXPECT_FLOAT_EQ(v[i].z, 0);
    EXPECT_FLOAT_EQ(v[i].u, want[i].u);
    EXPECT_FLOAT_EQ(v[i].v, want[i].v);
  }
  EXPECT_FLOAT_EQ(a.u1, 23.0f / 256);
  EXPECT_FLOAT_EQ(a.v2, 49.0f / 256);
  // The second glyph starts 16 + 3 units on.
  EXPECT_FLOAT_EQ(v[6].x, 98 + 19);
  EXPECT_FLOAT_EQ(v[7].x, 98 + 19);
  EXPECT_FLOAT_EQ(v[6].u, f.chars[66].u1);
}

TEST(TextStrip, TextEndsAtItsFirstZeroByte) {
  struct Case {
    std::string text;
    size_t want;
  } cases[] = {{"", 0}, {"abc", 3}, {std::string("ab\0cd", 5), 2}, {std::string("\0x", 2), 0}};
  for (const Case &c : cases) EXPECT_EQ(text_length(c.text.data(), c.text.size()), c.want);
}

struct Batches {
  std::vector<size_t> sizes;
  std::vector<float> first_x;  // x of each batch's first vertex
  std::vector<float> all;
};

void collect(void *ctx, const float *v, size_t glyphs) {
  Batches *b = static_cast<Batches *>(ctx);
  b->sizes.push_back(glyphs);
  if (glyphs) b->first_x.push_back(v[0]);
  b->all.insert(b->all.end(), v, v + glyphs * kFloatsPerGlyph);
}

TEST(TextStrip, LongTextsAreCutIntoBatchesOfTheBlockAndDrawWhole) {
  FontData f = builtin_like();
  CanvasFont cursor = {&f, 10, 20, 8, 0};
  std::string text(7, 'x');
  std::vector<float> block(3 * kFloatsPerGlyph);
  Batches b;
  float end = batch_text(cursor, text.data(), text.size(), block.data(), 3, collect, &b);
  EXPECT_EQ(b.sizes, (std::vector<size_t>{3, 3, 1}));
  EXPECT_EQ(b.first_x, (std::vector<float>{9, 9 + 24, 9 + 48}));
  EXPECT_FLOAT_EQ(end, 10 + 7 * 8);

  // The same as one strip written in one go.
  std::vector<float> whole(7 * kFloatsPerGlyph);
  write_strip(f, 1, 0, 10, 20, reinterpret_cast<const unsigned char *>(text.data()), 7,
              whole.data());
  EXPECT_EQ(b.all, whole);
}

TEST(TextStrip, AnEmptyTextIsOneBatchOfNoGlyphs) {
  FontData f = builtin_like();
  CanvasFont cursor = {&f, 0, 0, 8, 0};
  std::vector<float> block(kFloatsPerGlyph);
  for (const std::string &text : {std::string(), std::string("\0abc", 4)}) {
    Batches b;
    batch_text(cursor, text.data(), text.size(), block.data(), 1, collect, &b);
    EXPECT_EQ(b.sizes, (std::vector<size_t>{0}));
  }
}

}  // namespace
