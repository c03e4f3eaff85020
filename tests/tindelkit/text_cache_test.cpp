// Laid-out texts kept for the next draw: a text found again gives the very
// quads a fresh layout gives, and anything its quads depend on (the font's
// metrics, size, extra advance, position, the bytes) makes it laid out
// anew; texts past the length or the byte bound are not kept.
#include "text_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using morvex::tindelkit::FontChar;
using morvex::tindelkit::FontData;
using morvex::tindelkit::FontInk;
using morvex::tindelkit::kFloatsPerGlyph;
using morvex::tindelkit::new_font_generation;
using morvex::tindelkit::TextCache;
using morvex::tindelkit::TextKey;
using morvex::tindelkit::write_quads;

// Every glyph 8 units wide at its own atlas cell; the space has no ink.
struct Font {
  FontData data = {};
  FontInk ink = {};
  Font() {
    data.size = 8;
    for (int code = 0; code < 256; code++) {
      float u = (code % 16) / 16.0f, v = (code / 16) / 16.0f;
      data.chars[code] = FontChar{0, 8, -1, -1, 10, 10, u, v, u + 1 / 16.0f, v + 1 / 16.0f};
      ink.ink[code] = code != 32;
    }
    ink.generation = new_font_generation();
  }
};

const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

TextKey key_of(const Font &f, const std::string &text, float x = 10, float y = 20, float size = 16,
               float add = 0) {
  return TextKey{f.ink.generation, x, y, size, add, bytes(text), text.size()};
}

// The quads a fresh layout gives.
std::vector<float> layout(const Font &f, const TextKey &k) {
  std::vector<float> out(k.len * kFloatsPerGlyph);
  float pen = k.x;
  size_t n = 0;
  write_quads(f.data, &f.ink, k.size / f.data.size, k.add, &pen, k.y, k.text, k.len, out.data(),
              k.len, &n);
  out.resize(n * kFloatsPerGlyph);
  return out;
}

std::vector<float> cached(TextCache &c, const Font &f, const TextKey &k) {
  size_t n = 0;
  const float *q = c.quads(k, f.data, &f.ink, &n);
  EXPECT_NE(q, nullptr);
  return q ? std::vector<float>(q, q + n * kFloatsPerGlyph) : std::vector<float>();
}

TEST(TextCache, ATextFoundAgainHasTheQuadsOfAFreshLayout) {
  auto cache = std::make_unique<TextCache>();
  Font f;
  const std::string text = "score 100";
  const TextKey k = key_of(f, text, 10.25f, 20.5f, 12, 1.5f);
  size_t n = 0;
  const float *first = cache->quads(k, f.data, &f.ink, &n);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(n, 8u);  // the space gets no quad
  const float *again = cache->quads(k, f.data, &f.ink, &n);
  EXPECT_EQ(again, first) << "kept, not laid out again";
  const std::vector<float> want = layout(f, k);
  ASSERT_EQ(n * kFloatsPerGlyph, want.size());
  EXPECT_EQ(memcmp(again, want.data(), want.size() * sizeof(float)), 0);
}

// Each change of what the quads depend on gives the layout of the change.
TEST(TextCache, WhatTheQuadsDependOnMakesANewLayout) {
  auto cache = std::make_unique<TextCache>();
  Font f;
  std::string text = "hello";
  cached(*cache, f, key_of(f, text));
  const struct {
    const char *name;
    float x, y, size, add;
  } changes[] = {
      {"x", 11, 20, 16, 0}, {"y", 10, 21, 16, 0}, {"size", 10, 20, 8, 0},
      {"add", 10, 20, 16, 2}, {"-0 for 0", 10, 20, 16, -0.0f},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(c.name);
    const TextKey k = key_of(f, text, c.x, c.y, c.size, c.add);
    EXPECT_EQ(cached(*cache, f, k), layout(f, k));
  }

  // The same bytes at the same address with other contents (a string freed
  // and another made in its place).
  text[1] = 'a';
  EXPECT_EQ(cached(*cache, f, key_of(f, text)), layout(f, key_of(f, text)));

  // The font's metrics synced again: a new generation.
  f.data.chars[int('h')].x = 3;
  f.ink.generation = new_font_generation();
  EXPECT_EQ(cached(*cache, f, key_of(f, text)), layout(f, key_of(f, text)));
}

TEST(TextCache, ManyTextsAreKeptAndComeBackWhole) {
  auto cache = std::make_unique<TextCache>();
  Font f;
  std::vector<std::string> texts;
  for (int i = 0; i < 1500; i++) texts.push_back("line " + std::to_string(i));
  for (int round = 0; round < 2; round++) {
    for (size_t i = 0; i < texts.size(); i++) {
      const TextKey k = key_of(f, texts[i], 3, static_cast<float>(i));
      ASSERT_EQ(cached(*cache, f, k), layout(f, k)) << texts[i];
    }
  }
}

TEST(TextCache, TextsPastTheBoundsAreNotKept) {
  auto cache = std::make_unique<TextCache>();
  Font f;
  size_t n = 0;
  const std::string empty, longest(TextCache::kMaxLen, 'x'), too_long(TextCache::kMaxLen + 1, 'x');
  EXPECT_EQ(cache->quads(key_of(f, empty), f.data, &f.ink, &n), nullptr);
  EXPECT_EQ(cache->quads(key_of(f, too_long), f.data, &f.ink, &n), nullptr);
  EXPECT_NE(cache->quads(key_of(f, longest), f.data, &f.ink, &n), nullptr);
  EXPECT_EQ(n, TextCache::kMaxLen);

  // Long texts at ever new places fill the bound and are then laid out by
  // the caller; the cache holds no more than its bound.
  size_t refused = 0;
  for (int i = 0; i < 200; i++) {
    if (!cache->quads(key_of(f, longest, 0, static_cast<float>(i)), f.data, &f.ink, &n)) refused++;
    EXPECT_LE(cache->bytes(), TextCache::kMaxBytes);
  }
  EXPECT_GT(refused, 0u);
}

}  // namespace
