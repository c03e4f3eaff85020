// libdrm, opened on first use (see lazy_lib.h) by the console back end.
#include <xf86drm.h>
#include <xf86drmMode.h>

#include "lazy_lib.h"

// Supplies the libdrm calls through which a console back end reads connectors, encoders and CRTCs,
// registers framebuffers and flips pages. Each row gives a return type, a name, the typed
// parameters and the same parameters as bare arguments, so one list can both declare a function
// and pass its call on. The lists stand in parentheses because their commas would otherwise split
// the macro's arguments.
#define DRM_FUNCTIONS(X) \
  X(int, drmGetCap, (int a0, uint64_t a1, uint64_t* a2), (a0, a1, a2)) \
  X(int, drmDropMaster, (int a0), (a0)) \
  X(int, drmHandleEvent, (int a0, drmEventContextPtr a1), (a0, a1)) \
  X(int, drmIsMaster, (int a0), (a0)) \
  X(int, drmSetMaster, (int a0), (a0)) \
  X(int, drmModeAddFB2, (int a0, uint32_t a1, uint32_t a2, uint32_t a3, const uint32_t a4[4], const uint32_t a5[4], const uint32_t a6[4], uint32_t* a7, uint32_t a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \
  X(int, drmModeAddFB2WithModifiers, (int a0, uint32_t a1, uint32_t a2, uint32_t a3, const uint32_t a4[4], const uint32_t a5[4], const uint32_t a6[4], const uint64_t a7[4], uint32_t* a8, uint32_t a9), (a0, a1, a2, a3, a4, a5, a6, a7, a8, a9)) \
  X(void, drmModeFreeConnector, (drmModeConnectorPtr a0), (a0)) \
  X(void, drmModeFreeCrtc, (drmModeCrtcPtr a0), (a0)) \
  X(void, drmModeFreeEncoder, (drmModeEncoderPtr a0), (a0)) \
  X(void, drmModeFreeResources, (drmModeResPtr a0), (a0)) \
  X(drmModeConnectorPtr, drmModeGetConnector, (int a0, uint32_t a1), (a0, a1)) \
  X(drmModeCrtcPtr, drmModeGetCrtc, (int a0, uint32_t a1), (a0, a1)) \
  X(drmModeEncoderPtr, drmModeGetEncoder, (int a0, uint32_t a1), (a0, a1)) \
  X(drmModeResPtr, drmModeGetResources, (int a0), (a0)) \
  X(int, drmModePageFlip, (int a0, uint32_t a1, uint32_t a2, uint32_t a3, void* a4), (a0, a1, a2, a3, a4)) \
  X(int, drmModeRmFB, (int a0, uint32_t a1), (a0, a1)) \
  X(int, drmModeSetCrtc, (int a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t* a5, int a6, drmModeModeInfoPtr a7), (a0, a1, a2, a3, a4, a5, a6, a7))

// The name carries the ABI number, 2, which the signatures above have to fit; it is the runtime
// library's name, not the development link libdrm.so.
MORVEX_LAZY_LIB(drm_lib, "libdrm.so.2", DRM_FUNCTIONS)
