// A plain transcription of the quantizer, one neuron and one palette entry
// at a time, with none of the library's speed-ups.  The tests check that
// the library's quantizer gives the same bytes on every kernel level.
#pragma once

#include <cstdint>
#include <vector>

struct ReferenceQuant {
  std::vector<uint8_t> palette;  // 1024 bytes, A R G B per entry
  std::vector<uint8_t> indices;  // one per pixel
};

ReferenceQuant reference_quant(const uint8_t *pixels, int32_t count, int n);

// One learning step's search over n neurons (alpha, blue, green, red each)
// for the target {alpha, blue, green, red, weight}, ageing freq and bias.
void reference_contest(int n, double (*network)[4], double *freq, double *bias,
                       const double target[5], int *win, int *bwin);
