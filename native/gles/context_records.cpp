#include "context_records.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "gl_arrays.h"

namespace morvex {
namespace gles {

namespace {

std::mutex records_lock;
std::unordered_map<void *, std::unique_ptr<ContextRecord>> records;  // by EGL context
uint64_t next_serial = 1;
std::atomic<uint64_t> dropped{0};

// The record this thread found last, while no record has been dropped since.
struct Found {
  void *context = nullptr;
  uint64_t dropped = 0;
  ContextRecord *record = nullptr;
};
thread_local Found found;

// The context's version as 10 * major + minor, from "OpenGL ES M.m ...";
// 20 when GL's text says otherwise.
int es_version() {
  const char *v = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  if (!v || strncmp(v, "OpenGL ES ", 10) != 0) return 20;
  const char *n = v + 10;
  if (n[0] < '1' || n[0] > '9' || n[1] != '.' || n[2] < '0' || n[2] > '9') return 20;
  return 10 * (n[0] - '0') + (n[2] - '0');
}

// What GL reports of the context's arrays when the binding first meets it:
// a new context has every attribute off and pointing at nothing, but code
// outside the binding may have used it before.  A pointer given outside
// the binding is an address its giver answers for.
void read_arrays(ContextRecord &r) {
  GLint bound = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  r.draw.set_array_buffer(static_cast<uint32_t>(bound));
  for (uint32_t i = 0; i < r.facts.max_attribs; i++) {
    GLint enabled = 0, buffer = 0;
    void *pointer = nullptr;
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
    glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    if (!enabled && !buffer && !pointer) continue;
    AttribRecord a;
    a.pointer = reinterpret_cast<uintptr_t>(pointer);
    a.buffer = static_cast<uint32_t>(buffer);
    a.source = buffer ? Source::kBuffer : pointer ? Source::kAddress : Source::kNone;
    r.draw.set_attrib(i, a);
    r.draw.set_enabled(i, enabled != 0);
  }
}

}  // namespace

ContextFacts read_facts() {
  ContextFacts f;
  GLint most = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &most);
  f.max_attribs = most < 0 ? 0 : static_cast<uint32_t>(most) > kMostAttribs ? kMostAttribs
                                                                            : static_cast<uint32_t>(most);
  const int version = es_version();
  f.es3 = version >= 30;
  if (version >= 31) {
    GLint stride = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIB_STRIDE, &stride);
    f.max_stride = stride;
  }
  return f;
}

ContextRecord *current_record() {
  void *context = gl_arrays::current_context();
  if (!context) context = eglGetCurrentContext();
  if (context == EGL_NO_CONTEXT) return nullptr;
  const uint64_t now = dropped.load(std::memory_order_acquire);
  if (found.context == context && found.dropped == now) return found.record;
  ContextRecord *r;
  bool made = false;
  {
    std::lock_guard<std::mutex> hold(records_lock);
    std::unique_ptr<ContextRecord> &slot = records[context];
    if (!slot) {
      slot.reset(new ContextRecord());
      slot->serial = next_serial++;
      made = true;
    }
    r = slot.get();
  }
  // A context is current on one thread at a time: no other reads it meanwhile.
  if (made) {
    r->facts = read_facts();
    read_arrays(*r);
  }
  found = {context, now, r};
  return r;
}

void forget_context(void *context) {
  std::lock_guard<std::mutex> hold(records_lock);
  auto it = records.find(context);
  if (it == records.end()) return;
  records.erase(it);
  dropped.fetch_add(1, std::memory_order_release);
}

bool record_live(uint64_t serial) {
  std::lock_guard<std::mutex> hold(records_lock);
  for (const auto &entry : records)
    if (entry.second->serial == serial) return true;
  return false;
}

uint64_t records_dropped() { return dropped.load(std::memory_order_acquire); }

}  // namespace gles
}  // namespace morvex
