/*
 * Draws one GBM buffer, scaled into a rectangle on black, into a screen-sized buffer fit for
 * scanout. Opening builds a GBM surface, an EGL surface and context on it, and a small
 * textured-quad program; each frame is then wrapped as an EGL image, drawn and swapped, and the
 * resulting front buffer handed to the caller. That buffer has to come back through the release
 * call before the surface can draw into it again. The caller's own EGL context is put back after
 * each use of this one.
 */
#include "display.h"
#include "kms_compose.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <vector>

namespace vc_standin {

// Value-initialised when opened, so a null or zero member means not yet made; closing relies on
// this to undo a partly built state.
struct KmsCompose {
  EGLDisplay dpy;
  gbm_surface *screen;
  EGLSurface surface;
  EGLContext context;
  int width, height;
  GLuint program, texture;
  GLint position, coord;
  PFNEGLCREATEIMAGEKHRPROC create_image;
  PFNEGLDESTROYIMAGEKHRPROC destroy_image;
  PFNGLEGLIMAGETARGETTEXTURE2DOESPROC image_texture;
};

namespace {

// Positions arrive already in clip space, so no matrix is needed.
const char kVertex[] =
    "attribute vec2 position;\n"
    "attribute vec2 coord;\n"
    "varying vec2 v_coord;\n"
    "void main() { v_coord = coord; gl_Position = vec4(position, 0.0, 1.0); }\n";
// The frame's alpha is dropped and 1 written, so translucent frames still cover the black.
const char kFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D frame;\n"
    "varying vec2 v_coord;\n"
    "void main() { gl_FragColor = vec4(texture2D(frame, v_coord).rgb, 1.0); }\n";

// What was current on this thread, made current again when it goes.
struct KeepCurrent {
  EGLDisplay display = eglGetCurrentDisplay();
  EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface read = eglGetCurrentSurface(EGL_READ);
  EGLContext context = eglGetCurrentContext();
  // Used for letting go when nothing was current before: the saved display is then EGL_NO_DISPLAY,
  // which eglMakeCurrent may refuse.
  EGLDisplay ours;

  explicit KeepCurrent(EGLDisplay dpy) : ours(dpy) {}
  ~KeepCurrent() {
    if (context != EGL_NO_CONTEXT)
      eglMakeCurrent(display, draw, read, context);
    else
      eglMakeCurrent(ours, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
};

// Returns 0 on a failed compile, a name GL never gives to a shader.
GLuint shader(GLenum type, const char *text) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// The program and texture, made with the screen's context current.
bool make_gl(KmsCompose *c) {
  GLuint vs = shader(GL_VERTEX_SHADER, kVertex), fs = shader(GL_FRAGMENT_SHADER, kFragment);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return false;
  }
  c->program = glCreateProgram();
  glAttachShader(c->program, vs);
  glAttachShader(c->program, fs);
  glLinkProgram(c->program);
  // Attached shaders are only marked here and go when the program is deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(c->program, GL_LINK_STATUS, &ok);
  // The program stays in the struct on failure, and kms_compose_close deletes it.
  if (!ok) return false;
  c->position = glGetAttribLocation(c->program, "position");
  c->coord = glGetAttribLocation(c->program, "coord");
  glUseProgram(c->program);  // its sampler reads unit 0, as uniforms start at 0
  glGenTextures(1, &c->texture);
  glBindTexture(GL_TEXTURE_2D, c->texture);
  // The default minifying filter wants mipmaps, which this texture lacks. Clamping is needed too,
  // as ES 2 samples sizes that are not powers of two only that way.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return c->position >= 0 && c->coord >= 0;
}

// An XRGB8888 window configuration for the screen.
EGLConfig screen_config(EGLDisplay dpy) {
  // The sizes are minimums, so deeper formats or ones with alpha can match as well; the loop below
  // takes only a configuration whose native visual is exactly the screen surface's format.
  const EGLint want[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                         EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                         EGL_NONE};
  EGLint n = 0;
  // The first call only counts, to size the vector for the second.
  if (!eglChooseConfig(dpy, want, nullptr, 0, &n) || n <= 0) return nullptr;
  std::vector<EGLConfig> configs(static_cast<size_t>(n));
  if (!eglChooseConfig(dpy, want, configs.data(), n, &n)) return nullptr;
  for (EGLint i = 0; i < n; i++) {
    EGLint visual = 0;
    if (eglGetConfigAttrib(dpy, configs[static_cast<size_t>(i)], EGL_NATIVE_VISUAL_ID, &visual) &&
        static_cast<uint32_t>(visual) == GBM_FORMAT_XRGB8888)
      return configs[static_cast<size_t>(i)];
  }
  return nullptr;
}

}  // namespace

// Returns null with the reason in why, after undoing whatever was made. On success the caller owns
// the result and ends it with kms_compose_close.
KmsCompose *kms_compose_open(EGLDisplay dpy, gbm_device *gbm, int width, int height,
                             std::string *why) {
  auto *c = new KmsCompose{};
  c->dpy = dpy;
  c->width = width;
  c->height = height;
  c->create_image = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
  c->destroy_image =
      reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR"));
  c->image_texture = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
      eglGetProcAddress("glEGLImageTargetTexture2DOES"));
  EGLConfig config = screen_config(dpy);
  if (!c->create_image || !c->destroy_image || !c->image_texture) {
    *why = "EGL cannot show one buffer in another (no EGL images)";
  } else if (!config) {
    *why = "no 8-bit RGB window configuration for the screen";
  } else {
    c->screen = gbm_surface_create(gbm, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                   GBM_FORMAT_XRGB8888, GBM_BO_USE_SCANOUT | GBM_BO_USE_RENDERING);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    c->context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, version);
    c->surface = c->screen ? eglCreatePlatformWindowSurface(dpy, config, c->screen, nullptr)
                           : EGL_NO_SURFACE;
    if (c->surface != EGL_NO_SURFACE && c->context != EGL_NO_CONTEXT) {
      KeepCurrent keep(dpy);
      // Program, texture binding and filters stay set in this context, so frames need not set them
      // again.
      if (eglMakeCurrent(dpy, c->surface, c->surface, c->context) && make_gl(c)) return c;
    }
    *why = "the screen's buffers cannot be drawn";
  }
  kms_compose_close(c);
  return nullptr;
}

// Returns a locked buffer that the caller gives back with kms_compose_release, or null if any step
// fails. The frame itself stays the caller's.
gbm_bo *kms_compose_frame(KmsCompose *c, gbm_bo *frame, const VC_RECT_T &dest) {
  EGLImageKHR image = c->create_image(c->dpy, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR,
                                      static_cast<EGLClientBuffer>(frame), nullptr);
  if (image == EGL_NO_IMAGE_KHR) return nullptr;
  gbm_bo *screen = nullptr;
  {
    KeepCurrent keep(c->dpy);
    if (eglMakeCurrent(c->dpy, c->surface, c->surface, c->context)) {
      glBindTexture(GL_TEXTURE_2D, c->texture);
      c->image_texture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(image));
      glViewport(0, 0, c->width, c->height);
      glClearColor(0, 0, 0, 1);
      // Blackens what lies outside the rectangle, and leftovers from an earlier frame in a reused
      // buffer.
      glClear(GL_COLOR_BUFFER_BIT);
      // The rectangle is in display pixels from the top left; the frame's
      // first row in memory is its top row.
      float w = static_cast<float>(c->width), h = static_cast<float>(c->height);
      // Pixels become the range -1 to 1, with y turned over. On a 1920x1080 screen, a 960x540
      // rectangle at 480,270 gives x0 = 480/1920*2-1 = -0.5, x1 = 0.5, y0 = 1-270/1080*2 = 0.5 and
      // y1 = -0.5.
      float x0 = static_cast<float>(dest.x) / w * 2 - 1;
      float x1 = static_cast<float>(dest.x + dest.width) / w * 2 - 1;
      float y0 = 1 - static_cast<float>(dest.y) / h * 2;
      float y1 = 1 - static_cast<float>(dest.y + dest.height) / h * 2;
      // Strip order: top left, top right, bottom left, bottom right.
      const GLfloat position[] = {x0, y0, x1, y0, x0, y1, x1, y1};
      const GLfloat coord[] = {0, 0, 1, 0, 0, 1, 1, 1};
      // With no buffer object bound, GL reads these arrays at the draw call, so they must live
      // until then.
      glVertexAttribPointer(static_cast<GLuint>(c->position), 2, GL_FLOAT, GL_FALSE, 0, position);
      glVertexAttribPointer(static_cast<GLuint>(c->coord), 2, GL_FLOAT, GL_FALSE, 0, coord);
      glEnableVertexAttribArray(static_cast<GLuint>(c->position));
      glEnableVertexAttribArray(static_cast<GLuint>(c->coord));
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      // The front buffer may be locked only after a successful swap, once for each.
      if (eglSwapBuffers(c->dpy, c->surface)) screen = gbm_surface_lock_front_buffer(c->screen);
    }
  }
  // Reached on failed draws too, so no image outlives its frame.
  c->destroy_image(c->dpy, image);
  return screen;
}

// Call once the display no longer shows the buffer, since later frames may be drawn into it.
void kms_compose_release(KmsCompose *c, gbm_bo *screen) {
  gbm_surface_release_buffer(c->screen, screen);
}

// Also takes a half-built state from a failed open. The display and GBM device are left to the
// caller.
void kms_compose_close(KmsCompose *c) {
  // GL objects can be deleted only while their context is current.
  if (c->program || c->texture) {
    KeepCurrent keep(c->dpy);
    if (eglMakeCurrent(c->dpy, c->surface, c->surface, c->context)) {
      if (c->texture) glDeleteTextures(1, &c->texture);
      if (c->program) glDeleteProgram(c->program);
    }
  }
  // The EGL surface goes before the GBM surface it was built on.
  if (c->surface != EGL_NO_SURFACE) eglDestroySurface(c->dpy, c->surface);
  if (c->context != EGL_NO_CONTEXT) eglDestroyContext(c->dpy, c->context);
  if (c->screen) gbm_surface_destroy(c->screen);
  delete c;
}

}  // namespace vc_standin
