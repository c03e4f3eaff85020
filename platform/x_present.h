// Showing a software renderer's frames on an X server through shared
// memory.
//
// EGL's own X11 path for a software renderer sends every frame through the
// X connection, which for a 640 x 480 window costs about half a
// millisecond a frame more than copying it through a MIT-SHM image.  So a
// window surface of the X back end is then a pbuffer, and each swap reads
// the pbuffer's pixels into a shared image and puts that on the window.
// Where the server offers no MIT-SHM, its default visual is not 32-bit
// TrueColor in this machine's byte order, or the configuration has no
// pbuffers, the stand-in keeps EGL's window surface.
//
// Mesa copies a frame out as it is only when the read's format is the
// frame's own: BGRA bytes from a frame with an 8-bit alpha channel.  A
// frame without alpha (the usual configuration) is converted pixel by
// pixel, at about three times the cost; so the X back end offers a
// configuration with alpha first (copy_config_rank, display_choice.h).
//
// Where GL can write the rows top first and EGL has fence syncs, the read
// and the put are done by a frame thread (x_frame_thread.h) while the
// script draws the next frame into a second pbuffer.
#pragma once

#include <EGL/egl.h>
#include <X11/Xlib.h>

namespace vc_standin {

struct XPresent;

// Returns the X error a sync of `x` reports (0 for none).
using SyncErrors = int (*)(Display *x);

// Whether `x`'s server and visual can take a shared image at all (a
// segment of this machine's is tried).
bool x_present_possible(Display *x, SyncErrors sync_errors);

// A pbuffer of w x h for `window` with its shared image, or null when this
// display or configuration cannot have one.
XPresent *x_present_create(Display *x, Window window, int width, int height, EGLDisplay dpy,
                           EGLConfig config, SyncErrors sync_errors);

// The window's surface as the core knows it.
EGLSurface x_present_surface(const XPresent *p);

// The pbuffer the script draws into now: the window's surface, or with a
// frame thread (x_frame_thread.h) whichever of its two is not being shown.
// Making the window's surface current makes this one current.
EGLSurface x_present_drawing(const XPresent *p);

// Whether `surface` is one of the window's pbuffers.
bool x_present_owns(const XPresent *p, EGLSurface surface);

// Waits until every frame swapped so far is on the window.
void x_present_wait(XPresent *p);

// Puts the pbuffer's frame on the window, or hands it to the frame thread
// to put there; the drawing pbuffer must be the current draw surface.
// GL's state is left as it was.
void x_present_swap(XPresent *p);

// Releases the image and the pbuffer.
void x_present_destroy(XPresent *p);

}  // namespace vc_standin
