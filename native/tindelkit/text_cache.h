// Laid-out texts kept for the next time they are drawn: the quads of a
// text with one font, size, extra advance and position, so that a score
// line, a label or a menu drawn every frame is laid out once.  No Lua and
// no GL here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text_strip.h"

namespace morvex {
namespace tindelkit {

// What a text's quads depend on: the font's metrics (named by the
// generation its ink block got when they were last synced), the cursor's
// size, extra advance and position, and the bytes drawn.
struct TextKey {
  uint64_t generation;
  float x, y, size, add;
  const unsigned char *text;
  size_t len;
};

class TextCache {
 public:
  // Texts longer than this are laid out every time; the cache holds at
  // most kMaxBytes of quads and texts.
  static constexpr size_t kMaxLen = 4096;
  static constexpr size_t kMaxBytes = 4u << 20;

  // The quads of the text under `key`, laid out now when they are not
  // kept already (by write_quads with the font, its ink and a scale of
  // key.size / font.size), or null when the text is not one to keep;
  // `*glyphs` gets their count.
  const float *quads(const TextKey &key, const FontData &font, const FontInk *ink,
                     size_t *glyphs);

  // Bytes held in quads and texts.
  size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    bool used = false;
    uint64_t last = 0;  // the lookup that last found or made it
    uint64_t generation = 0;
    uint32_t x = 0, y = 0, size = 0, add = 0;  // the floats' bits
    std::string text;
    std::vector<float> quads;
    size_t glyphs = 0;
  };
  // Two entries a set: two texts that meet in a set are both kept.
  static constexpr size_t kSets = 2048;

  Entry entries_[2 * kSets];
  uint64_t lookups_ = 0;
  size_t bytes_ = 0;
};

// A new generation for a font's metrics, never given before in the process.
uint64_t new_font_generation();

}  // namespace tindelkit
}  // namespace morvex
