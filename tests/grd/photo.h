// A photo-like test picture made at run time: smooth colour fields of a few
// octaves of value noise, some hard-edged discs, fine grain, and an alpha
// gradient from transparent at the left to opaque at the right.  Bytes are
// A, R, G, B per pixel.  The same seed gives the same picture everywhere.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> make_photo(int w, int h, uint32_t seed) {
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Lattices of random values for three octaves of each colour channel.
  const int cells[3] = {4, 11, 29};
  std::vector<double> lattice[3][3];
  for (int o = 0; o < 3; o++)
    for (int c = 0; c < 3; c++) {
      lattice[o][c].resize((cells[o] + 1) * (cells[o] + 1));
      for (double &v : lattice[o][c]) v = double(next() % 1000) / 999.0;
    }
  auto noise = [&](int o, int c, double u, double v) {
    const int n = cells[o];
    double x = u * n, y = v * n;
    int i = int(x), j = int(y);
    if (i >= n) i = n - 1;
    if (j >= n) j = n - 1;
    double fx = x - i, fy = y - j;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const std::vector<double> &l = lattice[o][c];
    double a = l[j * (n + 1) + i], b = l[j * (n + 1) + i + 1];
    double d = l[(j + 1) * (n + 1) + i], e = l[(j + 1) * (n + 1) + i + 1];
    return (a + (b - a) * fx) * (1 - fy) + (d + (e - d) * fx) * fy;
  };
  struct Disc {
    double x, y, r;
    int col[3];
  };
  std::vector<Disc> discs(7);
  for (Disc &d : discs) {
    d.x = double(next() % 1000) / 1000;
    d.y = double(next() % 1000) / 1000;
    d.r = 0.03 + double(next() % 100) / 1000;
    for (int &c : d.col) c = int(next() % 256);
  }
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      double col[3];
      for (int c = 0; c < 3; c++)
        col[c] = 255 * (0.55 * noise(0, c, u, v) + 0.3 * noise(1, c, u, v) + 0.15 * noise(2, c, u, v));
      for (const Disc &d : discs) {
        double dx = u - d.x, dy = v - d.y;
        if (dx * dx + dy * dy < d.r * d.r)
          for (int c = 0; c < 3; c++) col[c] = 0.3 * col[c] + 0.7 * d.col[c];
      }
      uint8_t *p = &px[(size_t(y) * w + x) * 4];
      const int grain = int(next() % 9) - 4;
      for (int c = 0; c < 3; c++) {
        int k = int(col[c]) + grain;
        p[1 + c] = uint8_t(k < 0 ? 0 : k > 255 ? 255 : k);
      }
      int a = w > 1 ? (255 * x) / (w - 1) : 255;
      p[0] = uint8_t(a);
    }
  }
  return px;
}
