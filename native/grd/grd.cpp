// The image record: formats, block allocation, setup, replace and copy.
#include "grd.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Blocks must stay below 2 GiB so that every scan fits the record's 32-bit
// fields.  Sizes come from file headers, so the byte count is computed in
// 64 bits and checked before anything is allocated.
constexpr int64_t kMaxBlockBytes = int64_t(1) << 31;

void clear_info(grd_info *info) { memset(info, 0, sizeof *info); }

}  // namespace

extern "C" {

int grd_bytes_per_pixel(int32_t fmt) {
  switch (fmt) {
    case GRD_FMT_U8_ARGB:
    case GRD_FMT_U8_ARGB_PREMULT:
    case GRD_FMT_U8_RGBA:
    case GRD_FMT_U8_RGBA_PREMULT:
      return 4;
    case GRD_FMT_U16_ARGB_1555:
    case GRD_FMT_U16_RGBA_4444:
    case GRD_FMT_U16_RGBA_4444_PREMULT:
    case GRD_FMT_U16_RGB_565:
      return 2;
    case GRD_FMT_U8_RGB:
      return 3;
    case GRD_FMT_U8_INDEXED:
    case GRD_FMT_U8_LUMINANCE:
    case GRD_FMT_U8_ALPHA:
      return 1;
    default:
      return 0;
  }
}

grd_info *grd_info_alloc(grd_info *info, int32_t fmt, int32_t w, int32_t h, int32_t d) {
  int n = grd_bytes_per_pixel(fmt);
  grd_info_free(info);
  if (n == 0 || w < 0 || h < 0 || d < 0) return nullptr;
  info->fmt = fmt;
  if (w == 0 || h == 0 || d == 0) return info;  // the format alone
  // Each factor is below 2^31, so every partial product below the limit
  // times the next factor still fits in 64 bits.
  int64_t bytes = int64_t(n) * w;
  if (bytes >= kMaxBlockBytes) goto refuse;
  bytes *= h;
  if (bytes >= kMaxBlockBytes) goto refuse;
  bytes *= d;
  if (bytes >= kMaxBlockBytes) goto refuse;
  info->data = static_cast<uint8_t *>(calloc(size_t(bytes), 1));
  if (!info->data) goto refuse;
  info->w = w;
  info->h = h;
  info->d = d;
  info->xscan = n;
  info->yscan = w * n;
  info->zscan = w * h * n;
  return info;
refuse:
  clear_info(info);
  return nullptr;
}

void grd_info_free(grd_info *info) {
  free(info->data);
  clear_info(info);
}

uint8_t *grd_pixel_address(const grd_info *info, int32_t x, int32_t y, int32_t z) {
  return info->data + (std::ptrdiff_t(x) * info->xscan + std::ptrdiff_t(y) * info->yscan +
                       std::ptrdiff_t(z) * info->zscan);
}

grd *grd_setup(grd *g, int32_t fmt, int32_t w, int32_t h, int32_t d) {
  if (!g) return nullptr;
  if (!grd_info_alloc(&g->bmap, fmt, w, h, d)) return nullptr;
  if (fmt == GRD_FMT_U8_INDEXED || fmt == GRD_FMT_U8_LUMINANCE) {
    if (!grd_info_alloc(&g->cmap, GRD_FMT_U8_ARGB, 256, 1, 1)) return nullptr;
    if (fmt == GRD_FMT_U8_LUMINANCE) {
      uint8_t *p = g->cmap.data;
      for (int i = 0; i < 256; i++, p += 4) {
        p[0] = 255;
        p[1] = p[2] = p[3] = uint8_t(i);
      }
    }
  } else {
    grd_info_free(&g->cmap);
  }
  return g;
}

grd *grd_create(int32_t fmt, int32_t w, int32_t h, int32_t d) {
  grd *g = static_cast<grd *>(calloc(1, sizeof(grd)));
  if (!g) return nullptr;
  if (w == 0) return g;
  if (!grd_setup(g, fmt, w, h, d)) {
    grd_free(g);
    return nullptr;
  }
  return g;
}

void grd_free(grd *g) {
  if (!g) return;
  grd_info_free(&g->cmap);
  grd_info_free(&g->bmap);
  free(g);
}

grd *grd_replace(grd *g, grd *other) {
  if (g == other) return g;  // its blocks are its own already
  g->err = other->err;
  grd_info_free(&g->cmap);
  grd_info_free(&g->bmap);
  g->cmap = other->cmap;
  g->bmap = other->bmap;
  clear_info(&other->cmap);
  clear_info(&other->bmap);
  return g;
}

grd *grd_duplicate(const grd *g) {
  if (!g) return nullptr;
  const grd_info &b = g->bmap;
  grd *r = grd_create(b.fmt, b.w, b.h, b.d);
  if (!r) return nullptr;
  if (b.data && r->bmap.data) {
    memcpy(r->bmap.data, b.data,
           size_t(grd_bytes_per_pixel(b.fmt)) * size_t(b.w) * size_t(b.h) * size_t(b.d));
  }
  if (g->cmap.data && r->cmap.data) memcpy(r->cmap.data, g->cmap.data, 1024);
  return r;
}

}  // extern "C"
