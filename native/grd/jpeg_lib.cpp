// libjpeg, opened on first use (see lazy_lib.h).
#include <cstdio>
#include <jpeglib.h>

#include "lazy_lib.h"

// A row gives return type, name, parameters and arguments. jpeg_create_decompress is a macro over
// jpeg_CreateDecompress, so the latter is listed.
#define JPEG_FUNCTIONS(X) \
  X(void, jpeg_CreateDecompress, (j_decompress_ptr a0, int a1, size_t a2), (a0, a1, a2)) \
  X(void, jpeg_destroy_decompress, (j_decompress_ptr a0), (a0)) \
  X(boolean, jpeg_finish_decompress, (j_decompress_ptr a0), (a0)) \
  X(int, jpeg_read_header, (j_decompress_ptr a0, boolean a1), (a0, a1)) \
  X(JDIMENSION, jpeg_read_scanlines, (j_decompress_ptr a0, JSAMPARRAY a1, JDIMENSION a2), (a0, a1, a2)) \
  X(boolean, jpeg_resync_to_restart, (j_decompress_ptr a0, int a1), (a0, a1)) \
  X(boolean, jpeg_start_decompress, (j_decompress_ptr a0), (a0)) \
  X(struct jpeg_error_mgr *, jpeg_std_error, (struct jpeg_error_mgr* a0), (a0)) \
  X(void, jpeg_stdio_src, (j_decompress_ptr a0, FILE* a1), (a0, a1))

// The jpeglib.h compiled against must match this library's ABI: jpeg_CreateDecompress checks the
// version and struct size passed, and a mismatch ends as "jpg header fail".
MORVEX_LAZY_LIB(jpeg_lib, "libjpeg.so.62", JPEG_FUNCTIONS)
