-- An OpenGL ES context for tests, with no window: Mesa's surfaceless EGL
-- platform, a pbuffer surface and a client-version-2 context, made current
-- on the calling thread.  Reached through LuaJIT's ffi, so it needs nothing
-- of the system's own window code.
--
--   local glcontext = require "glcontext"
--   local ctx = glcontext.open{ width = 64, height = 64 }  -- raises on failure
--   local bytes = glcontext.floats{ -1, -1, 1, -1 }         -- packed 32-bit floats
--   local rgba = glcontext.read_pixels(0, 0, 2, 2)         -- bytes, bottom row first
--   ctx:close()
--
-- close() leaves the EGL display initialised: terminating it unloads the
-- driver, and the leak checker then reports what the driver still held as
-- leaks of an unknown module.
--
-- Software rendering (llvmpipe) is forced so results do not depend on the
-- machine's GPU.

local ffi = require "ffi"

ffi.cdef [[
typedef void *morvex_test_EGLDisplay;
typedef void *morvex_test_EGLConfig;
typedef void *morvex_test_EGLSurface;
typedef void *morvex_test_EGLContext;
typedef int32_t morvex_test_EGLint;
void *eglGetProcAddress(const char *name);
unsigned int eglInitialize(morvex_test_EGLDisplay, morvex_test_EGLint *, morvex_test_EGLint *);
unsigned int eglTerminate(morvex_test_EGLDisplay);
unsigned int eglBindAPI(unsigned int);
unsigned int eglChooseConfig(morvex_test_EGLDisplay, const morvex_test_EGLint *,
                             morvex_test_EGLConfig *, morvex_test_EGLint, morvex_test_EGLint *);
morvex_test_EGLSurface eglCreatePbufferSurface(morvex_test_EGLDisplay, morvex_test_EGLConfig,
                                               const morvex_test_EGLint *);
morvex_test_EGLContext eglCreateContext(morvex_test_EGLDisplay, morvex_test_EGLConfig,
                                        morvex_test_EGLContext, const morvex_test_EGLint *);
unsigned int eglMakeCurrent(morvex_test_EGLDisplay, morvex_test_EGLSurface,
                            morvex_test_EGLSurface, morvex_test_EGLContext);
unsigned int eglDestroySurface(morvex_test_EGLDisplay, morvex_test_EGLSurface);
unsigned int eglDestroyContext(morvex_test_EGLDisplay, morvex_test_EGLContext);
unsigned int eglReleaseThread(void);
morvex_test_EGLint eglGetError(void);
void glReadPixels(int x, int y, int width, int height, unsigned int format,
                  unsigned int type, void *pixels);
int setenv(const char *name, const char *value, int overwrite);
]]

local EGL_SUCCESS = 0x3000
local EGL_NONE = 0x3038
local EGL_PLATFORM_SURFACELESS_MESA = 0x31DD
local EGL_OPENGL_ES_API = 0x30A0

local M = {}

local egl

local function egl_fail(what)
  error(string.format("%s failed (EGL error 0x%04x)", what, egl.eglGetError()), 3)
end

local function attribs(list)
  list[#list + 1] = EGL_NONE
  return ffi.new("morvex_test_EGLint[?]", #list, list)
end

local Context = {}
Context.__index = Context

function Context:close()
  if not self.display then return end
  egl.eglMakeCurrent(self.display, nil, nil, nil)
  egl.eglDestroySurface(self.display, self.surface)
  egl.eglDestroyContext(self.display, self.context)
  self.display = nil
end

-- Opens a context with a width x height RGBA8 pbuffer (64 x 64 by default),
-- with 24 depth and 8 stencil bits, and makes it current.
function M.open(opts)
  opts = opts or {}
  local width, height = opts.width or 64, opts.height or 64
  ffi.C.setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1)
  egl = egl or ffi.load("libEGL.so.1")
  local get_display = egl.eglGetProcAddress("eglGetPlatformDisplayEXT")
  if get_display == nil then error("EGL has no eglGetPlatformDisplayEXT", 2) end
  get_display = ffi.cast("morvex_test_EGLDisplay (*)(unsigned int, void *, const intptr_t *)",
                         get_display)
  local display = get_display(EGL_PLATFORM_SURFACELESS_MESA, nil, nil)
  if display == nil then egl_fail("eglGetPlatformDisplayEXT") end
  if egl.eglInitialize(display, nil, nil) == 0 then egl_fail("eglInitialize") end
  if egl.eglBindAPI(EGL_OPENGL_ES_API) == 0 then egl_fail("eglBindAPI") end
  local config, count = ffi.new("morvex_test_EGLConfig[1]"), ffi.new("morvex_test_EGLint[1]")
  local wanted = attribs {
    0x3033, 0x0001, -- SURFACE_TYPE: PBUFFER_BIT
    0x3040, 0x0004, -- RENDERABLE_TYPE: OPENGL_ES2_BIT
    0x3024, 8, 0x3023, 8, 0x3022, 8, 0x3021, 8, -- RED, GREEN, BLUE, ALPHA
    0x3025, 24, 0x3026, 8, -- DEPTH, STENCIL
  }
  if egl.eglChooseConfig(display, wanted, config, 1, count) == 0 or count[0] < 1 then
    egl_fail("eglChooseConfig")
  end
  local surface = egl.eglCreatePbufferSurface(display, config[0],
    attribs { 0x3057, width, 0x3056, height }) -- WIDTH, HEIGHT
  if surface == nil then egl_fail("eglCreatePbufferSurface") end
  local context = egl.eglCreateContext(display, config[0], nil,
    attribs { 0x3098, 2 }) -- CONTEXT_CLIENT_VERSION
  if context == nil then egl_fail("eglCreateContext") end
  if egl.eglMakeCurrent(display, surface, surface, context) == 0 then
    egl_fail("eglMakeCurrent")
  end
  return setmetatable({
    display = display, surface = surface, context = context,
    width = width, height = height,
  }, Context)
end

-- The RGBA bytes of a w x h block of the current framebuffer as a string,
-- rows from the bottom up, read straight through GL (not through the
-- binding under test).  Like any code that reaches GL without the binding,
-- it first draws the text the framework's batcher holds back.
function M.read_pixels(x, y, w, h)
  local batcher = package.loaded["morvex.tindelkit.core"]
  if batcher then batcher.flush() end
  local bytes = ffi.new("uint8_t[?]", w * h * 4)
  ffi.C.glReadPixels(x, y, w, h, 0x1908, 0x1401, bytes) -- RGBA, UNSIGNED_BYTE
  return ffi.string(bytes, w * h * 4)
end

-- The bytes of a list of numbers stored as 32-bit floats (vertex data).
function M.floats(list)
  return ffi.string(ffi.new("float[?]", #list, list), 4 * #list)
end

-- The pixel at (x, y) as four numbers.
function M.pixel(x, y)
  return M.read_pixels(x, y, 1, 1):byte(1, 4)
end

return M
