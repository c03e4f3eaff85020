// libgbm, opened on first use (see lazy_lib.h) by the console back end.
#include <gbm.h>

#include "lazy_lib.h"

// Supplies the libgbm calls that make a device and its surfaces, lock and release their buffers,
// and read the layout a framebuffer needs: format, size, modifier and, per plane, handle, stride
// and offset. Rows have the form return type, name, typed parameters, bare arguments.
#define GBM_FUNCTIONS(X) \
  X(struct gbm_device *, gbm_create_device, (int a0), (a0)) \
  X(void, gbm_device_destroy, (struct gbm_device* a0), (a0)) \
  X(uint32_t, gbm_bo_get_format, (struct gbm_bo* a0), (a0)) \
  X(union gbm_bo_handle, gbm_bo_get_handle_for_plane, (struct gbm_bo* a0, int a1), (a0, a1)) \
  X(uint32_t, gbm_bo_get_height, (struct gbm_bo* a0), (a0)) \
  X(uint64_t, gbm_bo_get_modifier, (struct gbm_bo* a0), (a0)) \
  X(uint32_t, gbm_bo_get_offset, (struct gbm_bo* a0, int a1), (a0, a1)) \
  X(int, gbm_bo_get_plane_count, (struct gbm_bo* a0), (a0)) \
  X(uint32_t, gbm_bo_get_stride_for_plane, (struct gbm_bo* a0, int a1), (a0, a1)) \
  X(void *, gbm_bo_get_user_data, (struct gbm_bo* a0), (a0)) \
  X(uint32_t, gbm_bo_get_width, (struct gbm_bo* a0), (a0)) \
  X(void, gbm_bo_set_user_data, (struct gbm_bo* a0, void* a1, void (*a2)(struct gbm_bo*, void*)), (a0, a1, a2)) \
  X(struct gbm_surface *, gbm_surface_create, (struct gbm_device* a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4), (a0, a1, a2, a3, a4)) \
  X(void, gbm_surface_destroy, (struct gbm_surface* a0), (a0)) \
  X(struct gbm_bo *, gbm_surface_lock_front_buffer, (struct gbm_surface* a0), (a0)) \
  X(void, gbm_surface_release_buffer, (struct gbm_surface* a0, struct gbm_bo* a1), (a0, a1))

// A row whose types drift from gbm.h would pass wrong arguments or clash with the header's
// declaration, so list and header change together.
MORVEX_LAZY_LIB(gbm_lib, "libgbm.so.1", GBM_FUNCTIONS)
