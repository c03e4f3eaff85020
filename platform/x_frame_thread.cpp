#include "x_frame_thread.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "display_choice.h"

#ifndef GL_PACK_REVERSE_ROW_ORDER_ANGLE
#define GL_PACK_REVERSE_ROW_ORDER_ANGLE 0x93A4
#endif

namespace vc_standin {

class FrameThread {
 public:
  EGLDisplay dpy;
  FrameTarget target;
  EGLSurface buffers[2];
  int drawing = 0;  // the buffer the script draws into
  EGLContext reader = EGL_NO_CONTEXT;
  PFNEGLCREATESYNCKHRPROC create_sync = nullptr;
  PFNEGLCLIENTWAITSYNCKHRPROC wait_sync = nullptr;
  PFNEGLDESTROYSYNCKHRPROC destroy_sync = nullptr;

  std::mutex lock;
  std::condition_variable work, idle;
  bool job = false;      // a frame is handed over and not yet read
  bool putting = false;  // a frame read and not yet sent to the server
  EGLSurface job_buffer = EGL_NO_SURFACE;
  EGLSyncKHR job_fence = EGL_NO_SYNC_KHR;
  bool quit = false;
  std::thread thread;

  void run();

 private:
  // Copies the frame out of `buffer` into the image; false when the buffer
  // could not be made current.
  bool read_frame(EGLSurface buffer, EGLSyncKHR fence);
  void put_frame();

  bool rows_top_first_ = false;  // set in the reader's context once
  int next_ = 0;                 // the image the next frame goes into
  bool put_pending_ = false;     // the server may not yet have read the image
};

void FrameThread::run() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    work.wait(hold, [this] { return job || quit; });
    if (!job) break;
    EGLSurface buffer = job_buffer;
    EGLSyncKHR fence = job_fence;
    hold.unlock();
    bool read = read_frame(buffer, fence);
    hold.lock();
    // The buffer is the script's again at its next swap; the put runs
    // while that frame is drawn.
    job = false;
    putting = read;
    idle.notify_all();
    if (read) {
      hold.unlock();
      put_frame();
      hold.lock();
      putting = false;
      idle.notify_all();
    }
  }
  hold.unlock();
  // EGL's record of this thread goes with it.
  eglReleaseThread();
}

bool FrameThread::read_frame(EGLSurface buffer, EGLSyncKHR fence) {
  const FrameTarget &t = target;
  bool read = eglMakeCurrent(dpy, buffer, buffer, reader);
  if (read) {
    // The frame is in the buffer once the renderer has passed the fence.
    wait_sync(dpy, fence, 0, EGL_FOREVER_KHR);
    if (!rows_top_first_) {
      glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
      rows_top_first_ = true;
    }
    // This image was last put two frames ago, and the server had read it
    // before the last frame's put went out (put_frame).
    glReadPixels(0, 0, t.width, t.height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, t.images[next_]->data);
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  destroy_sync(dpy, fence);
  return read;
}

void FrameThread::put_frame() {
  const FrameTarget &t = target;
  // The other image's put, sent a frame ago, is done when this one goes.
  XSync(t.x, False);
  XShmPutImage(t.x, t.window, t.gc, t.images[next_], 0, 0, 0, 0,
               static_cast<unsigned>(t.width), static_cast<unsigned>(t.height), False);
  // The server starts on the frame now, not at the next request.
  XFlush(t.x);
  next_ = 1 - next_;
}

namespace {

// At exit a frame thread may be inside the renderer.  Each finishes the
// frame it holds first: this handler is registered once the renderer is
// loaded, so it runs before the renderer's own exit handlers.
struct Live {
  std::mutex lock;
  std::vector<FrameThread *> threads;
};

Live &live() {
  static Live *l = new Live;  // still there while exit handlers run
  return *l;
}

void finish_at_exit() {
  Live &l = live();
  std::lock_guard<std::mutex> hold(l.lock);
  for (FrameThread *t : l.threads) frame_thread_wait(*t);
}

}  // namespace

FrameThreadPtr frame_thread_start(EGLDisplay dpy, EGLConfig config, EGLSurface surface,
                                  const FrameTarget &target) {
  const char *extensions = eglQueryString(dpy, EGL_EXTENSIONS);
  if (!extensions || !has_word(extensions, "EGL_KHR_fence_sync")) return nullptr;
  std::unique_ptr<FrameThread> t(new FrameThread);
  t->create_sync = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
  t->wait_sync =
      reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
  t->destroy_sync =
      reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
  if (!t->create_sync || !t->wait_sync || !t->destroy_sync) return nullptr;
  t->dpy = dpy;
  t->target = target;
  t->buffers[0] = surface;
  const EGLint size[] = {EGL_WIDTH, target.width, EGL_HEIGHT, target.height, EGL_NONE};
  t->buffers[1] = eglCreatePbufferSurface(dpy, config, size);
  if (t->buffers[1] == EGL_NO_SURFACE) return nullptr;
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  t->reader = eglCreateContext(dpy, config, EGL_NO_CONTEXT, version);
  if (t->reader == EGL_NO_CONTEXT) {
    eglDestroySurface(dpy, t->buffers[1]);
    return nullptr;
  }
  FrameThread *raw = t.release();
  raw->thread = std::thread([raw] { raw->run(); });
  static std::once_flag registered;
  std::call_once(registered, [] { atexit(finish_at_exit); });
  Live &l = live();
  std::lock_guard<std::mutex> hold(l.lock);
  l.threads.push_back(raw);
  return FrameThreadPtr(raw);
}

EGLSurface frame_thread_drawing(const FrameThread &t) { return t.buffers[t.drawing]; }

EGLSurface frame_thread_second(const FrameThread &t) { return t.buffers[1]; }

void frame_thread_wait(FrameThread &t) {
  std::unique_lock<std::mutex> hold(t.lock);
  t.idle.wait(hold, [&t] { return !t.job && !t.putting; });
}

bool frame_thread_swap(FrameThread &t) {
  EGLContext context = eglGetCurrentContext();
  // The fence's own flush sends the frame to the renderer.
  EGLSyncKHR fence = t.create_sync(t.dpy, EGL_SYNC_FENCE_KHR, nullptr);
  if (fence == EGL_NO_SYNC_KHR) return false;
  std::unique_lock<std::mutex> hold(t.lock);
  // The thread lets go of the other buffer once it has shown its frame.
  t.idle.wait(hold, [&t] { return !t.job; });
  const int next = 1 - t.drawing;
  if (!eglMakeCurrent(t.dpy, t.buffers[next], t.buffers[next], context)) {
    t.destroy_sync(t.dpy, fence);
    return false;
  }
  t.job = true;
  t.job_buffer = t.buffers[t.drawing];
  t.job_fence = fence;
  t.drawing = next;
  t.work.notify_one();
  return true;
}

void FrameThreadStop::operator()(FrameThread *t) const {
  {
    Live &l = live();
    std::lock_guard<std::mutex> hold(l.lock);
    for (size_t i = 0; i < l.threads.size(); i++)
      if (l.threads[i] == t) l.threads.erase(l.threads.begin() + static_cast<long>(i));
  }
  {
    std::lock_guard<std::mutex> hold(t->lock);
    t->quit = true;
  }
  t->work.notify_one();
  t->thread.join();
  eglDestroyContext(t->dpy, t->reader);
  eglDestroySurface(t->dpy, t->buffers[1]);
  delete t;
}

}  // namespace vc_standin
