// OpenGL ES 2.0, opened on first use (see lazy_lib.h) from the library
// gl_sonames.h names.
// The declarations' default visibility would conflict with the hidden
// definitions here.
#define GL_APICALL
#include <GLES2/gl2.h>

#include "gl_sonames.h"
#include "lazy_lib.h"

// Each entry gives the return type, the name, the parenthesised parameter list and the same
// parameters as call arguments; a function without parameters gives `()` twice. The list is
// expanded three times, into index constants, name strings and forwarding functions, so an entry's
// place here is its slot number everywhere: glActiveTexture is 0, glAttachShader 1,
// glBindAttribLocation 2. Entries can be added or moved freely, since all three expansions follow.
// Every name listed must exist in the opened library: a single missing one makes the whole open
// fail. All entries but the last need the trailing backslash, and a `//` comment between them
// would swallow the rest of the list.
#define GLES2_FUNCTIONS(X) \
  X(void, glActiveTexture, (GLenum a0), (a0)) \
  X(void, glAttachShader, (GLuint a0, GLuint a1), (a0, a1)) \
  X(void, glBindAttribLocation, (GLuint a0, GLuint a1, const GLchar* a2), (a0, a1, a2)) \
  X(void, glBindBuffer, (GLenum a0, GLuint a1), (a0, a1)) \
  X(void, glBindFramebuffer, (GLenum a0, GLuint a1), (a0, a1)) \
  X(void, glBindRenderbuffer, (GLenum a0, GLuint a1), (a0, a1)) \
  X(void, glBindTexture, (GLenum a0, GLuint a1), (a0, a1)) \
  X(void, glBlendColor, (GLfloat a0, GLfloat a1, GLfloat a2, GLfloat a3), (a0, a1, a2, a3)) \
  X(void, glBlendEquation, (GLenum a0), (a0)) \
  X(void, glBlendEquationSeparate, (GLenum a0, GLenum a1), (a0, a1)) \
  X(void, glBlendFunc, (GLenum a0, GLenum a1), (a0, a1)) \
  X(void, glBlendFuncSeparate, (GLenum a0, GLenum a1, GLenum a2, GLenum a3), (a0, a1, a2, a3)) \
  X(void, glBufferData, (GLenum a0, GLsizeiptr a1, const void* a2, GLenum a3), (a0, a1, a2, a3)) \
  X(void, glBufferSubData, (GLenum a0, GLintptr a1, GLsizeiptr a2, const void* a3), (a0, a1, a2, a3)) \
  X(GLenum, glCheckFramebufferStatus, (GLenum a0), (a0)) \
  X(void, glClear, (GLbitfield a0), (a0)) \
  X(void, glClearColor, (GLfloat a0, GLfloat a1, GLfloat a2, GLfloat a3), (a0, a1, a2, a3)) \
  X(void, glClearDepthf, (GLfloat a0), (a0)) \
  X(void, glClearStencil, (GLint a0), (a0)) \
  X(void, glColorMask, (GLboolean a0, GLboolean a1, GLboolean a2, GLboolean a3), (a0, a1, a2, a3)) \
  X(void, glCompileShader, (GLuint a0), (a0)) \
  X(void, glCompressedTexImage2D, (GLenum a0, GLint a1, GLenum a2, GLsizei a3, GLsizei a4, GLint a5, GLsizei a6, const void* a7), (a0, a1, a2, a3, a4, a5, a6, a7)) \
  X(void, glCompressedTexSubImage2D, (GLenum a0, GLint a1, GLint a2, GLint a3, GLsizei a4, GLsizei a5, GLenum a6, GLsizei a7, const void* a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \
  X(void, glCopyTexImage2D, (GLenum a0, GLint a1, GLenum a2, GLint a3, GLint a4, GLsizei a5, GLsizei a6, GLint a7), (a0, a1, a2, a3, a4, a5, a6, a7)) \
  X(void, glCopyTexSubImage2D, (GLenum a0, GLint a1, GLint a2, GLint a3, GLint a4, GLint a5, GLsizei a6, GLsizei a7), (a0, a1, a2, a3, a4, a5, a6, a7)) \
  X(GLuint, glCreateProgram, (), ()) \
  X(GLuint, glCreateShader, (GLenum a0), (a0)) \
  X(void, glCullFace, (GLenum a0), (a0)) \
  X(void, glDeleteBuffers, (GLsizei a0, const GLuint* a1), (a0, a1)) \
  X(void, glDeleteFramebuffers, (GLsizei a0, const GLuint* a1), (a0, a1)) \
  X(void, glDeleteProgram, (GLuint a0), (a0)) \
  X(void, glDeleteRenderbuffers, (GLsizei a0, const GLuint* a1), (a0, a1)) \
  X(void, glDeleteShader, (GLuint a0), (a0)) \
  X(void, glDeleteTextures, (GLsizei a0, const GLuint* a1), (a0, a1)) \
  X(void, glDepthFunc, (GLenum a0), (a0)) \
  X(void, glDepthMask, (GLboolean a0), (a0)) \
  X(void, glDepthRangef, (GLfloat a0, GLfloat a1), (a0, a1)) \
  X(void, glDetachShader, (GLuint a0, GLuint a1), (a0, a1)) \
  X(void, glDisable, (GLenum a0), (a0)) \
  X(void, glDisableVertexAttribArray, (GLuint a0), (a0)) \
  X(void, glDrawArrays, (GLenum a0, GLint a1, GLsizei a2), (a0, a1, a2)) \
  X(void, glDrawElements, (GLenum a0, GLsizei a1, GLenum a2, const void* a3), (a0, a1, a2, a3)) \
  X(void, glEnable, (GLenum a0), (a0)) \
  X(void, glEnableVertexAttribArray, (GLuint a0), (a0)) \
  X(void, glFinish, (), ()) \
  X(void, glFlush, (), ()) \
  X(void, glFramebufferRenderbuffer, (GLenum a0, GLenum a1, GLenum a2, GLuint a3), (a0, a1, a2, a3)) \
  X(void, glFramebufferTexture2D, (GLenum a0, GLenum a1, GLenum a2, GLuint a3, GLint a4), (a0, a1, a2, a3, a4)) \
  X(void, glFrontFace, (GLenum a0), (a0)) \
  X(void, glGenBuffers, (GLsizei a0, GLuint* a1), (a0, a1)) \
  X(void, glGenFramebuffers, (GLsizei a0, GLuint* a1), (a0, a1)) \
  X(void, glGenRenderbuffers, (GLsizei a0, GLuint* a1), (a0, a1)) \
  X(void, glGenTextures, (GLsizei a0, GLuint* a1), (a0, a1)) \
  X(void, glGenerateMipmap, (GLenum a0), (a0)) \
  X(void, glGetActiveAttrib, (GLuint a0, GLuint a1, GLsizei a2, GLsizei* a3, GLint* a4, GLenum* a5, GLchar* a6), (a0, a1, a2, a3, a4, a5, a6)) \
  X(void, glGetActiveUniform, (GLuint a0, GLuint a1, GLsizei a2, GLsizei* a3, GLint* a4, GLenum* a5, GLchar* a6), (a0, a1, a2, a3, a4, a5, a6)) \
  X(void, glGetAttachedShaders, (GLuint a0, GLsizei a1, GLsizei* a2, GLuint* a3), (a0, a1, a2, a3)) \
  X(GLint, glGetAttribLocation, (GLuint a0, const GLchar* a1), (a0, a1)) \
  X(void, glGetBufferParameteriv, (GLenum a0, GLenum a1, GLint* a2), (a0, a1, a2)) \
  X(GLenum, glGetError, (), ()) \
  X(void, glGetFramebufferAttachmentParameteriv, (GLenum a0, GLenum a1, GLenum a2, GLint* a3), (a0, a1, a2, a3)) \
  X(void, glGetIntegerv, (GLenum a0, GLint* a1), (a0, a1)) \
  X(void, glGetProgramInfoLog, (GLuint a0, GLsizei a1, GLsizei* a2, GLchar* a3), (a0, a1, a2, a3)) \
  X(void, glGetProgramiv, (GLuint a0, GLenum a1, GLint* a2), (a0, a1, a2)) \
  X(void, glGetRenderbufferParameteriv, (GLenum a0, GLenum a1, GLint* a2), (a0, a1, a2)) \
  X(void, glGetShaderInfoLog, (GLuint a0, GLsizei a1, GLsizei* a2, GLchar* a3), (a0, a1, a2, a3)) \
  X(void, glGetShaderPrecisionFormat, (GLenum a0, GLenum a1, GLint* a2, GLint* a3), (a0, a1, a2, a3)) \
  X(void, glGetShaderSource, (GLuint a0, GLsizei a1, GLsizei* a2, GLchar* a3), (a0, a1, a2, a3)) \
  X(void, glGetShaderiv, (GLuint a0, GLenum a1, GLint* a2), (a0, a1, a2)) \
  X(const GLubyte *, glGetString, (GLenum a0), (a0)) \
  X(void, glGetTexParameteriv, (GLenum a0, GLenum a1, GLint* a2), (a0, a1, a2)) \
  X(GLint, glGetUniformLocation, (GLuint a0, const GLchar* a1), (a0, a1)) \
  X(void, glGetUniformfv, (GLuint a0, GLint a1, GLfloat* a2), (a0, a1, a2)) \
  X(void, glGetUniformiv, (GLuint a0, GLint a1, GLint* a2), (a0, a1, a2)) \
  X(void, glGetVertexAttribPointerv, (GLuint a0, GLenum a1, void** a2), (a0, a1, a2)) \
  X(void, glGetVertexAttribfv, (GLuint a0, GLenum a1, GLfloat* a2), (a0, a1, a2)) \
  X(void, glGetVertexAttribiv, (GLuint a0, GLenum a1, GLint* a2), (a0, a1, a2)) \
  X(void, glHint, (GLenum a0, GLenum a1), (a0, a1)) \
  X(GLboolean, glIsBuffer, (GLuint a0), (a0)) \
  X(GLboolean, glIsEnabled, (GLenum a0), (a0)) \
  X(GLboolean, glIsFramebuffer, (GLuint a0), (a0)) \
  X(GLboolean, glIsProgram, (GLuint a0), (a0)) \
  X(GLboolean, glIsRenderbuffer, (GLuint a0), (a0)) \
  X(GLboolean, glIsShader, (GLuint a0), (a0)) \
  X(GLboolean, glIsTexture, (GLuint a0), (a0)) \
  X(void, glLineWidth, (GLfloat a0), (a0)) \
  X(void, glLinkProgram, (GLuint a0), (a0)) \
  X(void, glPixelStorei, (GLenum a0, GLint a1), (a0, a1)) \
  X(void, glPolygonOffset, (GLfloat a0, GLfloat a1), (a0, a1)) \
  X(void, glReadPixels, (GLint a0, GLint a1, GLsizei a2, GLsizei a3, GLenum a4, GLenum a5, void* a6), (a0, a1, a2, a3, a4, a5, a6)) \
  X(void, glReleaseShaderCompiler, (), ()) \
  X(void, glRenderbufferStorage, (GLenum a0, GLenum a1, GLsizei a2, GLsizei a3), (a0, a1, a2, a3)) \
  X(void, glSampleCoverage, (GLfloat a0, GLboolean a1), (a0, a1)) \
  X(void, glScissor, (GLint a0, GLint a1, GLsizei a2, GLsizei a3), (a0, a1, a2, a3)) \
  X(void, glShaderBinary, (GLsizei a0, const GLuint* a1, GLenum a2, const void* a3, GLsizei a4), (a0, a1, a2, a3, a4)) \
  X(void, glShaderSource, (GLuint a0, GLsizei a1, const GLchar* const* a2, const GLint* a3), (a0, a1, a2, a3)) \
  X(void, glStencilFunc, (GLenum a0, GLint a1, GLuint a2), (a0, a1, a2)) \
  X(void, glStencilFuncSeparate, (GLenum a0, GLenum a1, GLint a2, GLuint a3), (a0, a1, a2, a3)) \
  X(void, glStencilOp, (GLenum a0, GLenum a1, GLenum a2), (a0, a1, a2)) \
  X(void, glStencilOpSeparate, (GLenum a0, GLenum a1, GLenum a2, GLenum a3), (a0, a1, a2, a3)) \
  X(void, glTexImage2D, (GLenum a0, GLint a1, GLint a2, GLsizei a3, GLsizei a4, GLint a5, GLenum a6, GLenum a7, const void* a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \
  X(void, glTexParameteri, (GLenum a0, GLenum a1, GLint a2), (a0, a1, a2)) \
  X(void, glTexSubImage2D, (GLenum a0, GLint a1, GLint a2, GLint a3, GLsizei a4, GLsizei a5, GLenum a6, GLenum a7, const void* a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \
  X(void, glUniform1fv, (GLint a0, GLsizei a1, const GLfloat* a2), (a0, a1, a2)) \
  X(void, glUniform1iv, (GLint a0, GLsizei a1, const GLint* a2), (a0, a1, a2)) \
  X(void, glUniform2fv, (GLint a0, GLsizei a1, const GLfloat* a2), (a0, a1, a2)) \
  X(void, glUniform2iv, (GLint a0, GLsizei a1, const GLint* a2), (a0, a1, a2)) \
  X(void, glUniform3fv, (GLint a0, GLsizei a1, const GLfloat* a2), (a0, a1, a2)) \
  X(void, glUniform3iv, (GLint a0, GLsizei a1, const GLint* a2), (a0, a1, a2)) \
  X(void, glUniform4fv, (GLint a0, GLsizei a1, const GLfloat* a2), (a0, a1, a2)) \
  X(void, glUniform4iv, (GLint a0, GLsizei a1, const GLint* a2), (a0, a1, a2)) \
  X(void, glUniformMatrix2fv, (GLint a0, GLsizei a1, GLboolean a2, const GLfloat* a3), (a0, a1, a2, a3)) \
  X(void, glUniformMatrix3fv, (GLint a0, GLsizei a1, GLboolean a2, const GLfloat* a3), (a0, a1, a2, a3)) \
  X(void, glUniformMatrix4fv, (GLint a0, GLsizei a1, GLboolean a2, const GLfloat* a3), (a0, a1, a2, a3)) \
  X(void, glUseProgram, (GLuint a0), (a0)) \
  X(void, glValidateProgram, (GLuint a0), (a0)) \
  X(void, glVertexAttrib1fv, (GLuint a0, const GLfloat* a1), (a0, a1)) \
  X(void, glVertexAttrib2fv, (GLuint a0, const GLfloat* a1), (a0, a1)) \
  X(void, glVertexAttrib3fv, (GLuint a0, const GLfloat* a1), (a0, a1)) \
  X(void, glVertexAttrib4fv, (GLuint a0, const GLfloat* a1), (a0, a1)) \
  X(void, glVertexAttribPointer, (GLuint a0, GLint a1, GLenum a2, GLboolean a3, GLsizei a4, const void* a5), (a0, a1, a2, a3, a4, a5)) \
  X(void, glViewport, (GLint a0, GLint a1, GLsizei a2, GLsizei a3), (a0, a1, a2, a3))

// Defines `morvex::gles2_lib` in state 0 (not tried) and, at global scope, one hidden C function
// per entry. A call such as glClear(mask) goes to lazy_fn with the constant lazy_index_glClear,
// which opens the library if its state is not 1, then casts that slot to the type of `::glClear`
// and calls it with the same argument. The cast takes its type from the GL header's declaration,
// and a listed signature that disagrees with that declaration does not compile. If the library
// cannot be opened, such a call ends the process instead of returning. The macro's helper names
// are fixed, so a second use in this file would clash.
MORVEX_LAZY_LIB(gles2_lib, MORVEX_GLES2_SONAME, GLES2_FUNCTIONS)
