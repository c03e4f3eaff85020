// The text quads: glyph quads scaled from the font's metrics, glyphs
// without ink or area left out, the end at a zero byte, a full block
// ending the write where the caller must draw, and the quad indices.
#include "text_strip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using morvex::tindelkit::FontChar;
using morvex::tindelkit::FontData;
using morvex::tindelkit::FontInk;
using morvex::tindelkit::kFloatsPerGlyph;
using morvex::tindelkit::kIndicesPerGlyph;
using morvex::tindelkit::text_length;
using morvex::tindelkit::write_quad_indices;
using morvex::tindelkit::write_quads;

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
  float x, y, u, v;
};

std::vector<Vertex> vertices(const std::vector<float> &floats, size_t quads) {
  std::vector<Vertex> out;
  for (size_t i = 0; i < quads * kFloatsPerGlyph; i += 4)
    out.push_back({floats[i], floats[i + 1], floats[i + 2], floats[i + 3]});
  return out;
}

const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

TEST(TextQuads, GlyphQuadsScaleWithTheCursor) {
  FontData f = builtin_like();
  std::vector<float> out(2 * kFloatsPerGlyph);
  // Size 16 on an 8-pixel font: s = 2; add 3 is not scaled.
  float x = 100;
  size_t quads = 0;
  EXPECT_EQ(write_quads(f, nullptr, 2.0f, 3.0f, &x, 50, bytes("AB"), 2, out.data(), 2, &quads),
            2u);
  EXPECT_EQ(quads, 2u);
  EXPECT_FLOAT_EQ(x, 100 + 2 * (16 + 3));
  std::vector<Vertex> v = vertices(out, 2);
  const FontChar &a = f.chars[65];
  const Vertex want[4] = {{98, 48, a.u1, a.v1}, {118, 48, a.u2, a.v1},
                          {98, 68, a.u1, a.v2}, {118, 68, a.u2, a.v2}};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(v[i].x, want[i].x);
    EXPECT_FLOAT_EQ(v[i].y, want[i].y);
    EXPECT_FLOAT_EQ(v[i].u, want[i].u);
    EXPECT_FLOAT_EQ(v[i].v, want[i].v);
  }
  EXPECT_FLOAT_EQ(a.u1, 23.0f / 256);
  EXPECT_FLOAT_EQ(a.v2, 49.0f / 256);
  // The second glyph starts 16 + 3 units on.
  EXPECT_FLOAT_EQ(v[4].x, 98 + 19);
  EXPECT_FLOAT_EQ(v[4].u, f.chars[66].u1);
}

TEST(TextQuads, GlyphsWithoutInkOrAreaOnlyAdvance) {
  FontData f = builtin_like();
  f.chars[int('-')].w = 0;  // a glyph of no width
  FontInk ink;
  for (uint8_t &i : ink.ink) i = 1;
  ink.ink[32] = 0;
  for (int code = 0; code < 32; code++) ink.ink[code] = 0;  // copies of the space
  std::vector<float> out(8 * kFloatsPerGlyph);
  float x = 0;
  size_t quads = 0;
  const std::string text = "a b-\tc";
  EXPECT_EQ(write_quads(f, &ink, 1, 0, &x, 0, bytes(text), text.size(), out.data(), 8, &quads),
            text.size());
  EXPECT_EQ(quads, 3u);  // a, b, c
  EXPECT_FLOAT_EQ(x, 8.0f * text.size());
  std::vector<Vertex> v = vertices(out, 3);
  EXPECT_FLOAT_EQ(v[0].x, -1);
  EXPECT_FLOAT_EQ(v[4].x, 2 * 8 - 1);
  EXPECT_FLOAT_EQ(v[8].x, 5 * 8 - 1);

  // Without ink flags every glyph with an area gets its quad.
  x = 0;
  quads = 0;
  write_quads(f, nullptr, 1, 0, &x, 0, bytes(text), text.size(), out.data(), 8, &quads);
  EXPECT_EQ(quads, text.size() - 1);
}

TEST(TextQuads, AFullBlockEndsTheWriteAtTheGlyphThatDidNotFit) {
  FontData f = builtin_like();
  const std::string text(7, 'x');
  std::vector<float> block(3 * kFloatsPerGlyph), all;
  std::vector<size_t> sizes;
  float x = 10;
  size_t done = 0;
  while (done < text.size()) {
    size_t quads = 0;
    done += write_quads(f, nullptr, 1, 0, &x, 20, bytes(text) + done, text.size() - done,
                        block.data(), 3, &quads);
    sizes.push_back(quads);
    all.insert(all.end(), block.begin(), block.begin() + quads * kFloatsPerGlyph);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 3, 1}));
  EXPECT_FLOAT_EQ(x, 10 + 7 * 8);

  // The same as the quads written in one go.
  std::vector<float> whole(7 * kFloatsPerGlyph);
  float x2 = 10;
  size_t quads = 0;
  write_quads(f, nullptr, 1, 0, &x2, 20, bytes(text), 7, whole.data(), 7, &quads);
  EXPECT_EQ(all, whole);

  // Quads already in the block are kept: the next ones follow them.
  std::vector<float> two(2 * kFloatsPerGlyph);
  float x3 = 0;
  quads = 1;
  EXPECT_EQ(write_quads(f, nullptr, 1, 0, &x3, 0, bytes("yz"), 2, two.data(), 1, &quads), 1u);
  EXPECT_EQ(quads, 2u);
  EXPECT_FLOAT_EQ(two[kFloatsPerGlyph + 2], f.chars[int('y')].u1);
}

TEST(TextQuads, TextEndsAtItsFirstZeroByte) {
  struct Case {
    std::string text;
    size_t want;
  } cases[] = {{"", 0}, {"abc", 3}, {std::string("ab\0cd", 5), 2}, {std::string("\0x", 2), 0}};
  for (const Case &c : cases) EXPECT_EQ(text_length(c.text.data(), c.text.size()), c.want);
}

TEST(TextQuads, IndicesMakeTwoTrianglesAQuadWoundAsAStrip) {
  std::vector<uint16_t> out(2 * kIndicesPerGlyph);
  write_quad_indices(out.data(), 2);
  // Top-left 0, top-right 1, bottom-left 2, bottom-right 3.
  EXPECT_EQ(out, (std::vector<uint16_t>{1, 0, 2, 1, 2, 3, 5, 4, 6, 5, 6, 7}));
}

}  // namespace
