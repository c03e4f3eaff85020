// Stand-in GL queries for the query-room test: each fills all 16 values
// from instrumented code; every other function comes from the real library
// this one links.
#include <GLES2/gl2.h>

namespace {

// Must stay equal to the room the binding gives: a smaller value would let a short buffer pass
// unnoticed.
constexpr int kRoom = 16;

// Values count up from 100, so the test can tell from "100 101 102" both how many values the
// binding returned and that they kept their order. These small whole numbers are exact as GLfloat
// too.
template <typename T>
void fill(T *params) {
  for (int i = 0; i < kRoom; i++) params[i] = static_cast<T>(100 + i);
}

}  // namespace

extern "C" {
// The pname is ignored here and in the queries below, so even a query with a single answer writes
// all 16 values.
GL_APICALL void GL_APIENTRY glGetTexParameteriv(GLenum, GLenum, GLint *params) { fill(params); }
GL_APICALL void GL_APIENTRY glGetProgramiv(GLuint, GLenum, GLint *params) { fill(params); }
GL_APICALL void GL_APIENTRY glGetShaderiv(GLuint, GLenum, GLint *params) { fill(params); }
GL_APICALL void GL_APIENTRY glGetBufferParameteriv(GLenum, GLenum, GLint *params) {
  fill(params);
}
GL_APICALL void GL_APIENTRY glGetRenderbufferParameteriv(GLenum, GLenum, GLint *params) {
  fill(params);
}
GL_APICALL void GL_APIENTRY glGetFramebufferAttachmentParameteriv(GLenum, GLenum, GLenum,
                                                                   GLint *params) {
  fill(params);
}
GL_APICALL void GL_APIENTRY glGetVertexAttribiv(GLuint, GLenum, GLint *params) { fill(params); }
GL_APICALL void GL_APIENTRY glGetVertexAttribfv(GLuint, GLenum, GLfloat *params) {
  fill(params);
}
GL_APICALL void GL_APIENTRY glGetUniformiv(GLuint, GLint, GLint *params) { fill(params); }
GL_APICALL void GL_APIENTRY glGetUniformfv(GLuint, GLint, GLfloat *params) { fill(params); }
GL_APICALL void GL_APIENTRY glGetIntegerv(GLenum, GLint *params) { fill(params); }
}
