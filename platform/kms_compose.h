// The console's copy of a scaled element: the element's frame, drawn by
// the GPU into its destination rectangle on a screen-sized buffer that
// the output shows.  It has its own EGL context, so the program's GL state
// is never touched; what was current is current again afterwards.
#pragma once

#include <EGL/egl.h>
#include <gbm.h>

#include <string>

#include "vc_standin.h"

namespace vc_standin {

struct KmsCompose;

// A screen of width x height for frames of EGL display `dpy` (initialised,
// on the GBM device `gbm`); null with the reason in *why.
KmsCompose *kms_compose_open(EGLDisplay dpy, gbm_device *gbm, int width, int height,
                             std::string *why);

// Draws `frame` (a buffer of an element's GBM surface) scaled into `dest`
// on black; the screen's new buffer, locked until kms_compose_release, or
// null when it could not be drawn.
gbm_bo *kms_compose_frame(KmsCompose *c, gbm_bo *frame, const VC_RECT_T &dest);

void kms_compose_release(KmsCompose *c, gbm_bo *screen);

void kms_compose_close(KmsCompose *c);

}  // namespace vc_standin
