// flite, opened on first use (see lazy_lib.h).
#include "slt.h"

#include "lazy_lib.h"

#define FLITE_FUNCTIONS(X) \
  X(void, delete_wave, (cst_wave* a0), (a0)) \
  X(void, flite_feat_set_float, (cst_features* a0, const char* a1, float a2), (a0, a1, a2)) \
  X(int, flite_init, (), ()) \
  X(cst_wave *, flite_text_to_wave, (const char* a0, cst_voice* a1), (a0, a1))

MORVEX_LAZY_LIB(flite_lib, "libflite.so.1", FLITE_FUNCTIONS)

jmp_buf *&flite_errjmp() {
  // Looked up on the first call only; what is kept is the address of the library's variable, not
  // its value.
  static jmp_buf **where =
      static_cast<jmp_buf **>(morvex::lazy_symbol(morvex::flite_lib, "cst_errjmp"));
  // Returned by reference, so an assignment by the caller changes flite's own jump pointer.
  return *where;
}
