// Helpers for the image library's tests: owned records, and their pixel and
// palette bytes as vectors.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "grd.h"

struct GrdFree {
  void operator()(grd *g) const { grd_free(g); }
};
using GrdPtr = std::unique_ptr<grd, GrdFree>;

inline size_t pixel_bytes(const grd *g) {
  const grd_info &b = g->bmap;
  return size_t(b.xscan) * size_t(b.w) * size_t(b.h) * size_t(b.d);
}

// A new record; `bytes`, when given, must fill its pixel block exactly.
inline GrdPtr make_grd(int32_t fmt, int32_t w, int32_t h, int32_t d,
                       const std::vector<uint8_t> &bytes = {}) {
  GrdPtr g(grd_create(fmt, w, h, d));
  if (g && !bytes.empty()) {
    if (bytes.size() != pixel_bytes(g.get())) return nullptr;
    memcpy(g->bmap.data, bytes.data(), bytes.size());
  }
  return g;
}

inline std::vector<uint8_t> pixels_of(const grd *g) {
  const uint8_t *p = g->bmap.data;
  return p ? std::vector<uint8_t>(p, p + pixel_bytes(g)) : std::vector<uint8_t>();
}

inline std::vector<uint8_t> palette_of(const grd *g) {
  const uint8_t *p = g->cmap.data;
  return p ? std::vector<uint8_t>(p, p + 1024) : std::vector<uint8_t>();
}

typedef std::vector<uint8_t> Bytes;
