// Writes the voice model files of the cmu_us_slt voice from the copy of its
// model vectors that flite's voice library carries:
//   speak_model_files <model_data.bin> <model_data.idx>
// Vectors are stored one after another in frame order.

#include <cstdio>
#include <cstdint>

#include "slt.h"

namespace {

bool write_all(FILE *f, const void *p, size_t n) { return fwrite(p, 1, n, f) == n; }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s model_data.bin model_data.idx\n", argv[0]);
    return 2;
  }
  const cst_cg_db &db = cmu_us_slt_cg_db;
  const size_t channels = size_t(db.num_channels[0]);
  const size_t frames = size_t(db.num_frames[0]);
  const size_t vector_bytes = channels * sizeof(uint16_t);
  if (frames * vector_bytes > UINT32_MAX) {
    fprintf(stderr, "%s: the voice's model vectors do not fit 32-bit offsets\n", argv[0]);
    return 1;
  }
  FILE *bin = fopen(argv[1], "wb");
  FILE *idx = fopen(argv[2], "wb");
  bool ok = bin && idx;
  for (size_t i = 0; ok && i < frames; ++i) {
    uint32_t offset = uint32_t(i * vector_bytes);
    unsigned char le[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16),
                           uint8_t(offset >> 24)};
    ok = write_all(bin, db.model_vectors[0][i], vector_bytes) && write_all(idx, le, 4);
  }
  if (bin && fclose(bin) != 0) ok = false;
  if (idx && fclose(idx) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "%s: cannot write %s and %s\n", argv[0], argv[1], argv[2]);
    remove(argv[1]);
    remove(argv[2]);
    return 1;
  }
  return 0;
}
