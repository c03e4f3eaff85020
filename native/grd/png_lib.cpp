// libpng, opened on first use (see lazy_lib.h).
#include <png.h>
#include <cstdlib>

#include "lazy_lib.h"

// Gives the libpng calls named here local definitions that forward to the shared library, so
// callers keep using the ordinary png.h names. Each X entry holds return type, name, typed
// parameters and the bare arguments to pass on: png_get_io_ptr takes (png_const_structrp a0) and
// forwards (a0). The two parenthesised lists must agree in number and order, and the types must
// match png.h, which declares the same functions. png_error stands apart below, but is looked up
// through the same png_lib.
#define PNG_FUNCTIONS(X) \
  X(png_infop, png_create_info_struct, (png_const_structrp a0), (a0)) \
  X(png_structp, png_create_read_struct, (png_const_charp a0, png_voidp a1, png_error_ptr a2, png_error_ptr a3), (a0, a1, a2, a3)) \
  X(png_structp, png_create_write_struct, (png_const_charp a0, png_voidp a1, png_error_ptr a2, png_error_ptr a3), (a0, a1, a2, a3)) \
  X(void, png_destroy_read_struct, (png_structpp a0, png_infopp a1, png_infopp a2), (a0, a1, a2)) \
  X(void, png_destroy_write_struct, (png_structpp a0, png_infopp a1), (a0, a1)) \
  X(png_uint_32, png_get_IHDR, (png_const_structrp a0, png_const_inforp a1, png_uint_32* a2, png_uint_32* a3, int* a4, int* a5, int* a6, int* a7, int* a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \
  X(png_uint_32, png_get_PLTE, (png_const_structrp a0, png_inforp a1, png_colorp* a2, int* a3), (a0, a1, a2, a3)) \
  X(png_voidp, png_get_io_ptr, (png_const_structrp a0), (a0)) \
  X(size_t, png_get_rowbytes, (png_const_structrp a0, png_const_inforp a1), (a0, a1)) \
  X(png_uint_32, png_get_tRNS, (png_const_structrp a0, png_inforp a1, png_bytep* a2, int* a3, png_color_16p* a4), (a0, a1, a2, a3, a4)) \
  X(void, png_init_io, (png_structrp a0, png_FILE_p a1), (a0, a1)) \
  X(void, png_read_end, (png_structrp a0, png_inforp a1), (a0, a1)) \
  X(void, png_read_image, (png_structrp a0, png_bytepp a1), (a0, a1)) \
  X(void, png_read_info, (png_structrp a0, png_inforp a1), (a0, a1)) \
  X(void, png_read_update_info, (png_structrp a0, png_inforp a1), (a0, a1)) \
  X(void, png_set_IHDR, (png_const_structrp a0, png_inforp a1, png_uint_32 a2, png_uint_32 a3, int a4, int a5, int a6, int a7, int a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \
  X(void, png_set_PLTE, (png_structrp a0, png_inforp a1, png_const_colorp a2, int a3), (a0, a1, a2, a3)) \
  X(void, png_set_expand_gray_1_2_4_to_8, (png_structrp a0), (a0)) \
  X(void, png_set_filler, (png_structrp a0, png_uint_32 a1, int a2), (a0, a1, a2)) \
  X(void, png_set_gray_to_rgb, (png_structrp a0), (a0)) \
  X(int, png_set_interlace_handling, (png_structrp a0), (a0)) \
  X(jmp_buf*, png_set_longjmp_fn, (png_structrp a0, png_longjmp_ptr a1, size_t a2), (a0, a1, a2)) \
  X(void, png_set_packing, (png_structrp a0), (a0)) \
  X(void, png_set_read_fn, (png_structrp a0, png_voidp a1, png_rw_ptr a2), (a0, a1, a2)) \
  X(void, png_set_strip_16, (png_structrp a0), (a0)) \
  X(void, png_set_swap_alpha, (png_structrp a0), (a0)) \
  X(void, png_set_tRNS, (png_structrp a0, png_inforp a1, png_const_bytep a2, int a3, png_const_color_16p a4), (a0, a1, a2, a3, a4)) \
  X(void, png_set_write_fn, (png_structrp a0, png_voidp a1, png_rw_ptr a2, png_flush_ptr a3), (a0, a1, a2, a3)) \
  X(void, png_write_end, (png_structrp a0, png_inforp a1), (a0, a1)) \
  X(void, png_write_image, (png_structrp a0, png_bytepp a1), (a0, a1)) \
  X(void, png_write_info, (png_structrp a0, png_const_inforp a1), (a0, a1))

// The number in the file name is libpng's binary interface, the 1.6 series, so the png.h used in
// the build has to be from that series too.
MORVEX_LAZY_LIB(png_lib, "libpng16.so.16", PNG_FUNCTIONS)

// png_error does not return, which a forwarding definition from the list
// cannot say; it is looked up by name once.
extern "C" __attribute__((visibility("hidden"))) void png_error(png_const_structrp png,
                                                                png_const_charp message) {
  // decltype only takes the type from png.h and does not refer to this definition, so the
  // signature follows the header; the quoted name is not checked by the compiler. The static is
  // set before the call below, so a jump out of libpng cannot leave its initialisation half done.
  static const auto real =
      reinterpret_cast<decltype(&::png_error)>(morvex::lazy_symbol(morvex::png_lib, "png_error"));
  // Control may leave here by longjmp, which skips this frame, so no local needing a destructor
  // may be live.
  real(png, message);
  // png.h declares png_error as never returning, so running off the end would be undefined
  // behaviour; abort closes that path for the compiler.
  abort();  // not reached: libpng's png_error jumps out or ends the process
}
