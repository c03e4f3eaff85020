// The stages of the palette quantizer, for callers that run them one by one
// (grd_quant_copy in grd.h runs them all).  They share one set of tables per
// thread: run init, learn, colormap, palette and then map for every pixel,
// in that order, one quantization at a time on a thread.
#pragma once

#include <cstdint>

extern "C" {

// Stores the picture (4 bytes a pixel, read as A, R, G, B), its length in
// bytes, the network size n (2 to 256) and gamma, and sets up the network.
void quant_init(const uint8_t *picture, int32_t length, int n, double gamma);

// Trains the network on the picture, one sample per `factor` pixels.
void quant_learn(int factor);

// Builds the colour map (premultiplied, as the network learns) and sorts the
// network and the map by the palette's green.
void quant_colormap(void);

// Writes the n palette entries (A, R, G, B bytes, straight colour) into `out`.
void quant_palette(uint8_t *out);

// The index of the colour-map entry nearest the pixel (straight A, R, G, B,
// compared premultiplied).
int quant_map(int a, int r, int g, int b);

// Maps `count` pixels (4 bytes each) to indices in `out`; the same as
// quant_map for each, faster.
void quant_map_pixels(const uint8_t *pixels, int64_t count, uint8_t *out);

// The step in bytes by which learning walks through a picture of `length`
// bytes: 4 times the first of the primes 499, 491, 487 that does not divide
// the length (4 x 503 when all three do), so the samples spread over the
// whole picture.
int32_t quant_step(int32_t length);

// Which inner loops the stages use: 0 portable, 1 AVX2, 2 AVX-512.  A level
// the processor lacks falls back to the best one below it.  Returns the
// level now in use; a negative argument only asks.
int quant_kernel_level(int level);

}  // extern "C"
