#include "text_cache.h"

#include <atomic>
#include <cstring>

namespace morvex {
namespace tindelkit {

namespace {

uint32_t bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// The slot of a key: its text's address stands for its bytes (a script's
// strings are interned, so a text drawn again usually sits where it did);
// a text found at a slot is compared byte for byte all the same.
size_t slot_of(const TextKey &k, uint32_t x, uint32_t y, size_t slots) {
  uint64_t h = reinterpret_cast<uintptr_t>(k.text);
  h ^= (static_cast<uint64_t>(k.len) << 32) ^ k.generation;
  h ^= (static_cast<uint64_t>(x) << 17) ^ (static_cast<uint64_t>(y) << 41) ^ y;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 40) % slots;
}

}  // namespace

uint64_t new_font_generation() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

const float *TextCache::quads(const TextKey &key, const FontData &font, const FontInk *ink,
                              size_t *glyphs) {
  if (key.len == 0 || key.len > kMaxLen) return nullptr;
  const uint32_t x = bits(key.x), y = bits(key.y), size = bits(key.size), add = bits(key.add);
  Entry *set = &entries_[2 * slot_of(key, x, y, kSets)];
  const uint64_t now = ++lookups_;
  for (int way = 0; way < 2; way++) {
    Entry &e = set[way];
    if (e.used && e.generation == key.generation && e.x == x && e.y == y && e.size == size &&
        e.add == add && e.text.size() == key.len &&
        memcmp(e.text.data(), key.text, key.len) == 0) {
      e.last = now;
      *glyphs = e.glyphs;
      return e.quads.data();
    }
  }

  // The entry of the set found or made the longest ago makes way.
  Entry &e = set[0].last <= set[1].last ? set[0] : set[1];

  const size_t held = e.used ? e.text.capacity() + e.quads.capacity() * sizeof(float) : 0;
  const size_t want = key.len + key.len * kFloatsPerGlyph * sizeof(float);
  if (bytes_ - held + want > kMaxBytes) return nullptr;
  bytes_ -= held;
  e.used = false;
  e.text.assign(reinterpret_cast<const char *>(key.text), key.len);
  e.quads.resize(key.len * kFloatsPerGlyph);
  float pen = key.x;
  size_t n = 0;
  write_quads(font, ink, key.size / font.size, key.add, &pen, key.y, key.text, key.len,
              e.quads.data(), key.len, &n);
  e.generation = key.generation;
  e.x = x, e.y = y, e.size = size, e.add = add;
  e.glyphs = n;
  e.used = true;
  e.last = now;
  bytes_ += e.text.capacity() + e.quads.capacity() * sizeof(float);
  *glyphs = n;
  return e.quads.data();
}

}  // namespace tindelkit
}  // namespace morvex
