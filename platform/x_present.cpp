#include "x_present.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "display_choice.h"
#include "lazy_lib.h"
#include "x_frame_thread.h"

#ifndef GL_PIXEL_PACK_BUFFER
#define GL_PIXEL_PACK_BUFFER 0x88EB
#define GL_PIXEL_PACK_BUFFER_BINDING 0x88ED
#define GL_PACK_ROW_LENGTH 0x0D02
#define GL_PACK_SKIP_ROWS 0x0D03
#define GL_PACK_SKIP_PIXELS 0x0D04
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#define GL_READ_FRAMEBUFFER_BINDING 0x8CAA
#endif
#ifndef GL_PACK_REVERSE_ROW_ORDER_ANGLE
#define GL_PACK_REVERSE_ROW_ORDER_ANGLE 0x93A4
#endif

namespace vc_standin {

struct ShmImage {
  XImage *image;
  XShmSegmentInfo shm;
  bool attached;
};

struct XPresent {
  Display *x;
  Window window;
  int width, height;
  EGLDisplay dpy;
  EGLConfig config;
  EGLSurface surface;               // the window's surface to the core, its first pbuffer
  SyncErrors sync_errors;
  ShmImage frame;                   // what the swap reads into and puts
  ShmImage second;                  // the frame thread's other image, once it runs
  GC gc;
  std::vector<unsigned char> rows;  // an RGBA read, bottom row first
  bool gl_asked;                     // false until the first swap asks GL
  bool bgra;                        // GL reads BGRA, the image's order, into it
  bool top_first;                   // GL can write the rows top first, as X wants them
  bool es3;                         // pack buffers, row lengths, read framebuffers
  bool put_pending;                 // the server may not yet have read the last frame
  bool thread_asked;                // false until a frame thread was tried
  FrameThreadPtr frames;            // null: the swap shows each frame itself
};

namespace {

bool little_endian() {
  const uint16_t one = 1;
  unsigned char first;
  memcpy(&first, &one, 1);
  return first == 1;
}

// A visual whose 32-bit pixels are 0x00RRGGBB words, as BGRA bytes here.
bool visual_ok(Display *x) {
  int screen = DefaultScreen(x);
  Visual *v = DefaultVisual(x, screen);
  return v->c_class == TrueColor && v->red_mask == 0xff0000 && v->green_mask == 0xff00 &&
         v->blue_mask == 0xff && (DefaultDepth(x, screen) == 24 || DefaultDepth(x, screen) == 32);
}

void free_image(Display *x, ShmImage *m) {
  if (m->attached) {
    XShmDetach(x, &m->shm);
    XSync(x, False);
  }
  if (m->shm.shmaddr && m->shm.shmaddr != reinterpret_cast<char *>(-1)) shmdt(m->shm.shmaddr);
  if (m->image) {
    m->image->data = nullptr;  // the shared segment, detached above
    XDestroyImage(m->image);
  }
  *m = ShmImage{};
}

// A shared image of w x h in 32-bit BGRA words, attached to the server;
// false (and nothing kept) when the server cannot reach it.
bool make_image(Display *x, int width, int height, SyncErrors sync_errors, ShmImage *m) {
  *m = ShmImage{};
  int screen = DefaultScreen(x);
  m->image = XShmCreateImage(x, DefaultVisual(x, screen), static_cast<unsigned>(DefaultDepth(x, screen)),
                             ZPixmap, nullptr, &m->shm, static_cast<unsigned>(width),
                             static_cast<unsigned>(height));
  if (!m->image || m->image->bits_per_pixel != 32 || m->image->byte_order != LSBFirst) {
    free_image(x, m);
    return false;
  }
  size_t bytes = static_cast<size_t>(m->image->bytes_per_line) * static_cast<size_t>(height);
  m->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (m->shm.shmid < 0) {
    free_image(x, m);
    return false;
  }
  m->shm.shmaddr = m->image->data = static_cast<char *>(shmat(m->shm.shmid, nullptr, 0));
  m->shm.readOnly = False;
  // Once both sides are attached the segment needs no name: it goes when
  // the last of them lets go, even if the process ends on a signal.
  m->attached = m->shm.shmaddr != reinterpret_cast<char *>(-1) && XShmAttach(x, &m->shm);
  bool ok = m->attached && sync_errors(x) == 0;
  shmctl(m->shm.shmid, IPC_RMID, nullptr);
  if (!ok) free_image(x, m);  // a server on another machine cannot reach the segment
  return ok;
}

// The pack state a read of the whole frame sets, saved to be restored.
struct PackState {
  GLint framebuffer = 0, read_framebuffer = 0, alignment = 4;  // one of the two is used
  GLint pack_buffer = 0, row_length = 0, skip_rows = 0, skip_pixels = 0;
  GLint reverse = 0;  // the row order a script left, where GL has the choice

  PackState(bool es3, bool top_first) {
    if (es3) {
      glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
      glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
      glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
      glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
      glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_pixels);
      if (read_framebuffer) glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      if (pack_buffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      if (row_length) glPixelStorei(GL_PACK_ROW_LENGTH, 0);
      if (skip_rows) glPixelStorei(GL_PACK_SKIP_ROWS, 0);
      if (skip_pixels) glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    } else {
      glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
      if (framebuffer) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (alignment != 4) glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (top_first) {
      glGetIntegerv(GL_PACK_REVERSE_ROW_ORDER_ANGLE, &reverse);
      if (!reverse) glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
    }
    es3_ = es3;
    top_first_ = top_first;
  }

  ~PackState() {
    if (top_first_ && !reverse) glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
    if (alignment != 4) glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    if (es3_) {
      if (read_framebuffer) glBindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer);
      if (pack_buffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer);
      if (row_length) glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
      if (skip_rows) glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
      if (skip_pixels) glPixelStorei(GL_PACK_SKIP_PIXELS, skip_pixels);
    } else if (framebuffer) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
  }

  bool es3_, top_first_;
};

}  // namespace

bool x_present_possible(Display *x, SyncErrors sync_errors) {
  if (!little_endian() || morvex::lazy_open(morvex::xext_lib) || !XShmQueryExtension(x) ||
      !visual_ok(x))
    return false;
  // A server on another machine has the extension but cannot reach a
  // segment of this one: a small one is tried.
  XShmSegmentInfo shm{};
  shm.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  if (shm.shmid < 0) return false;
  shm.shmaddr = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  bool mapped = shm.shmaddr != reinterpret_cast<char *>(-1);
  bool ok = mapped && XShmAttach(x, &shm) && sync_errors(x) == 0;
  if (ok) {
    XShmDetach(x, &shm);
    XSync(x, False);
  }
  shmctl(shm.shmid, IPC_RMID, nullptr);
  if (mapped) shmdt(shm.shmaddr);
  return ok;
}

XPresent *x_present_create(Display *x, Window window, int width, int height, EGLDisplay dpy,
                           EGLConfig config, SyncErrors sync_errors) {
  EGLint types = 0;
  if (!eglGetConfigAttrib(dpy, config, EGL_SURFACE_TYPE, &types) || !(types & EGL_PBUFFER_BIT))
    return nullptr;
  if (!little_endian() || morvex::lazy_open(morvex::xext_lib) || !XShmQueryExtension(x) ||
      !visual_ok(x))
    return nullptr;

  XPresent *p = new XPresent{};
  p->x = x;
  p->window = window;
  p->width = width;
  p->height = height;
  p->dpy = dpy;
  p->config = config;
  p->sync_errors = sync_errors;
  if (!make_image(x, width, height, sync_errors, &p->frame)) {
    delete p;
    return nullptr;
  }
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  p->surface = eglCreatePbufferSurface(dpy, config, size);
  if (p->surface == EGL_NO_SURFACE) {
    free_image(x, &p->frame);
    delete p;
    return nullptr;
  }
  p->gc = XCreateGC(x, window, 0, nullptr);
  return p;
}

EGLSurface x_present_surface(const XPresent *p) { return p->surface; }

EGLSurface x_present_drawing(const XPresent *p) {
  return p->frames ? frame_thread_drawing(*p->frames) : p->surface;
}

bool x_present_owns(const XPresent *p, EGLSurface surface) {
  return surface == p->surface || (p->frames && surface == frame_thread_second(*p->frames));
}

void x_present_wait(XPresent *p) {
  if (p->frames) frame_thread_wait(*p->frames);
  XSync(p->x, False);
}

void x_present_swap(XPresent *p) {
  if (!p->gl_asked) {
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    p->bgra = ext && has_word(ext, "GL_EXT_read_format_bgra") &&
              p->frame.image->bytes_per_line == p->width * 4;
    p->top_first = p->bgra && has_word(ext, "GL_ANGLE_pack_reverse_row_order");
    p->es3 = version && strncmp(version, "OpenGL ES ", 10) == 0 && version[10] >= '3';
    p->gl_asked = true;
  }
  // The segment is written again only once the server has read the last
  // frame out of it; that copy ran while this frame was drawn.
  if (p->put_pending) {
    XSync(p->x, False);
    p->put_pending = false;
  }
  if (p->top_first && !p->thread_asked) {
    p->thread_asked = true;
    if (make_image(p->x, p->width, p->height, p->sync_errors, &p->second)) {
      const FrameTarget target = {p->x, p->window, p->gc, {p->frame.image, p->second.image},
                                  p->width, p->height};
      p->frames = frame_thread_start(p->dpy, p->config, p->surface, target);
      if (!p->frames) free_image(p->x, &p->second);
    }
  }
  if (p->frames) {
    if (frame_thread_swap(*p->frames)) return;
    // This frame is shown here: the thread's last read and put are done
    // with the images first.
    frame_thread_wait(*p->frames);
    XSync(p->x, False);
  }
  if (p->bgra) {
    // GL's rows, in the image's byte order, go straight into the shared
    // image: the frame is copied once on this side.  Where GL can write
    // them top first the server takes the image in one put; otherwise it
    // turns them the right way up as it copies them out, a row a request.
    {
      PackState pack(p->es3, p->top_first);
      glReadPixels(0, 0, p->width, p->height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, p->frame.image->data);
    }
    if (p->top_first) {
      XShmPutImage(p->x, p->window, p->gc, p->frame.image, 0, 0, 0, 0, static_cast<unsigned>(p->width),
                   static_cast<unsigned>(p->height), False);
    } else {
      for (int y = 0; y < p->height; y++)
        XShmPutImage(p->x, p->window, p->gc, p->frame.image, 0, p->height - 1 - y, 0, y,
                     static_cast<unsigned>(p->width), 1, False);
    }
  } else {
    const size_t row = static_cast<size_t>(p->width) * 4;
    p->rows.resize(row * static_cast<size_t>(p->height));
    {
      PackState pack(p->es3, false);
      glReadPixels(0, 0, p->width, p->height, GL_RGBA, GL_UNSIGNED_BYTE, p->rows.data());
    }
    // X rows go top down; RGBA bytes become the visual's BGRA.
    for (int y = 0; y < p->height; y++) {
      const unsigned char *src = p->rows.data() + row * static_cast<size_t>(p->height - 1 - y);
      unsigned char *dst = reinterpret_cast<unsigned char *>(p->frame.image->data) +
                           static_cast<size_t>(p->frame.image->bytes_per_line) * static_cast<size_t>(y);
      for (size_t i = 0; i < row; i += 4) {
        dst[i] = src[i + 2];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i];
        dst[i + 3] = src[i + 3];
      }
    }
    XShmPutImage(p->x, p->window, p->gc, p->frame.image, 0, 0, 0, 0, static_cast<unsigned>(p->width),
                 static_cast<unsigned>(p->height), False);
  }
  // The server starts on the frame now, not at the next request.
  XFlush(p->x);
  p->put_pending = true;
}

void x_present_destroy(XPresent *p) {
  p->frames.reset();
  eglDestroySurface(p->dpy, p->surface);
  XFreeGC(p->x, p->gc);
  free_image(p->x, &p->second);
  free_image(p->x, &p->frame);
  delete p;
}

}  // namespace vc_standin
