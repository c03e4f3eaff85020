// libcrypt, opened on first use (see lazy_lib.h).
#include <crypt.h>

#include "lazy_lib.h"

#define CRYPT_FUNCTIONS(X) \
  X(char *, crypt, (const char* a0, const char* a1), (a0, a1))

MORVEX_LAZY_LIB(crypt_lib, "libcrypt.so.1", CRYPT_FUNCTIONS)
