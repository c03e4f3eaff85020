// Showing a software renderer's frames from a thread of their own.
//
// A swap that reads the frame itself makes the drawing thread wait for the
// renderer to finish the frame and then copy it, about a third of what an
// empty frame costs that thread.  With a frame thread the window's surface
// is two pbuffers of one size: the script draws into one while the thread
// reads the other, through a context of its own, into the shared image and
// puts that on the window.  A swap only marks the end of the frame with a
// fence, hands its pbuffer to the thread and makes the other one current
// in the script's context; it waits only while the thread is still on the
// frame before.  So a frame is on the window once the renderer has drawn
// it and the thread has copied it, not yet when the swap returns, and what
// the default framebuffer holds after a swap is a frame before the last.
#pragma once

#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>

namespace vc_standin {

class FrameThread;

// Stopping a frame thread waits for the frame being shown, then ends the
// thread and releases its context and the second pbuffer.  Neither pbuffer
// may be current anywhere then.
struct FrameThreadStop {
  void operator()(FrameThread *t) const;
};
using FrameThreadPtr = std::unique_ptr<FrameThread, FrameThreadStop>;

// What the thread puts each frame on, through two shared images in turn
// (each of width x height 32-bit words), so that the server copies one out
// while the next frame is read into the other.
struct FrameTarget {
  Display *x;
  Window window;
  GC gc;
  XImage *images[2];
  int width, height;
};

// A frame thread for a window whose first pbuffer is `surface`, or null
// when EGL cannot give one (no fence syncs, no second pbuffer or context).
// The caller's current context is the script's, drawing into `surface`.
FrameThreadPtr frame_thread_start(EGLDisplay dpy, EGLConfig config,
                                  EGLSurface surface, const FrameTarget &target);

// The pbuffer the script draws into now; the second pbuffer (the first is
// the window's surface).
EGLSurface frame_thread_drawing(const FrameThread &t);
EGLSurface frame_thread_second(const FrameThread &t);

// Waits until every frame handed over has been sent to the server.
void frame_thread_wait(FrameThread &t);

// Ends the current frame: the drawing pbuffer must be current on this
// thread.  False when the other pbuffer could not be made current, and
// then nothing was handed over: the caller shows the frame itself.
bool frame_thread_swap(FrameThread &t);

}  // namespace vc_standin
