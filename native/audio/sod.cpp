/*
 * Allocates the zeroed sound record and frees it with its samples.
 */
#include "sod.h"

#include <cstdlib>

namespace morvex {

sod *sod_create() { return static_cast<sod *>(calloc(1, sizeof(sod))); }

void sod_destroy(sod *s) {
  if (!s) return;
  free(s->data);
  free(s);
}

}  // namespace morvex
