// flite's cmu_us_slt voice library, opened on first use (see lazy_lib.h);
// it brings the usenglish front end and the cmulex lexicon with it.
#include "slt.h"

#include "lazy_lib.h"

#define FLITE_SLT_FUNCTIONS(X) \
  X(cst_voice *, register_cmu_us_slt, (const char* a0), (a0))

MORVEX_LAZY_LIB(flite_slt_lib, "libflite_cmu_us_slt.so.1", FLITE_SLT_FUNCTIONS)

const cst_cg_db &slt_cg_db() {
  static const cst_cg_db *db = static_cast<const cst_cg_db *>(
      morvex::lazy_symbol(morvex::flite_slt_lib, "cmu_us_slt_cg_db"));
  return *db;
}
