// VertexAttribPointer as the GL binding records it, against Mesa itself:
// every call the binding takes GL to accept for certain must be accepted,
// with the pointer, size, type and stride GL then reports, and every
// ARRAY_BUFFER binding must be the name given.  The context is the newest
// Mesa makes (3.x), or the version MESA_GLES_VERSION_OVERRIDE names (the
// suite runs it at 2.0 too), asked for its facts the way the binding asks.
// Calls the binding is not certain of it leaves to GL's own answer, so
// they may go either way.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "context_records.h"
#include "draw_state.h"

namespace {

using morvex::gles::ContextFacts;

EGLDisplay display = EGL_NO_DISPLAY;
ContextFacts facts;

[[noreturn]] void fail(const char *what) {
  fprintf(stderr, "%s\n", what);
  abort();
}

void open_context() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("LP_NUM_THREADS", "0", 1);
  display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) fail("no EGL display");
  const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                         EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  if (!eglChooseConfig(display, want, &config, 1, &count) || count < 1) fail("no EGL config");
  const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, size);
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
    fail("no EGL context");
  facts = morvex::gles::read_facts();
}

// Candidate types: every one the binding may take, some only an extension
// adds, and some GL has for other calls.
const uint32_t kTypes[] = {
    0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1405, 0x1406, 0x140B, 0x140C,  // BYTE .. FIXED
    0x8D9F, 0x8368,                                                          // packed 2_10_10_10
    0x8D61, 0x8DF6, 0x8DF7,  // HALF_FLOAT_OES, the OES packed 10_10_10_2 pair
    0x140A, 0x1407, 0x0000, 0x1908,  // DOUBLE, a GL_2_BYTES-like value, 0, RGBA
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (display == EGL_NO_DISPLAY) open_context();
  while (glGetError() != GL_NO_ERROR) {
  }
  for (size_t i = 0; i + 6 <= size; i += 6) {
    const uint8_t *op = data + i;
    if (op[0] & 2) {
      // A buffer binding: whatever the name, GL binds it.
      const GLuint name = op[1] | (op[2] << 8);
      glBindBuffer(GL_ARRAY_BUFFER, op[0] & 4 ? 0 : name);
      GLint bound = -1;
      glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
      if (static_cast<GLuint>(bound) != (op[0] & 4 ? 0 : name)) fail("ARRAY_BUFFER not bound as given");
      continue;
    }
    const int32_t index = static_cast<int32_t>(op[1] % 72) - 4;
    const int32_t components = static_cast<int32_t>(op[2] % 8) - 2;
    const uint32_t type = kTypes[op[3] % (sizeof kTypes / sizeof kTypes[0])];
    const int32_t stride = (static_cast<int32_t>(op[4] | (op[5] << 8)) % 4300) - 100;
    const GLboolean normalized = op[0] >> 3;  // any flag GL takes
    // An address never drawn from; with a buffer bound, an offset into it.
    const void *pointer = reinterpret_cast<const void *>(static_cast<uintptr_t>(0x1000 + 4 * i));
    const bool taken = morvex::gles::attrib_pointer_taken(facts, index, components, type, stride);
    glVertexAttribPointer(static_cast<GLuint>(index), components, type, normalized, stride, pointer);
    const GLenum error = glGetError();
    if (!taken) continue;
    if (error != GL_NO_ERROR) fail("GL refused a call the binding takes as certain");
    void *got = nullptr;
    GLint got_size = 0, got_type = 0, got_stride = -1;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &got);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &got_size);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &got_type);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &got_stride);
    if (got != pointer || got_size != components || static_cast<uint32_t>(got_type) != type ||
        got_stride != stride)
      fail("GL holds another array than the one the binding records");
  }
  return 0;
}
