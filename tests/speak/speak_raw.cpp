// Writes the samples flite makes for a text with the cmu_us_slt voice as
// the library ships it (model vectors built in), in the machine's byte
// order, to standard output:
//   speak_raw <mean|-> <stddev|-> <stretch|-> <text>
// A "-" leaves that voice feature as the voice registers it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "slt.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s mean stddev stretch text\n", argv[0]);
    return 2;
  }
  flite_init();
  cst_voice *voice = register_cmu_us_slt(nullptr);
  const char *features[] = {"int_f0_target_mean", "int_f0_target_stddev", "duration_stretch"};
  for (int i = 0; i < 3; ++i)
    if (strcmp(argv[1 + i], "-") != 0)
      flite_feat_set_float(voice->features, features[i], float(atof(argv[1 + i])));
  cst_wave *wave = flite_text_to_wave(argv[4], voice);
  if (!wave) return 1;
  size_t n = size_t(wave->num_samples);
  bool ok = fwrite(wave->samples, sizeof(short), n, stdout) == n;
  delete_wave(wave);
  return ok ? 0 : 1;
}
