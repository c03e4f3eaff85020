// The Raspberry Pi window: one EGL window surface with an OpenGL ES 2.0
// context on a display element of display 0, plus the few system services
// the window layer needs on the Pi (joystick reads, a poll of standard
// input, a clock, a sleep, ioctl).  No Lua here: lua_raspi.cpp binds it.
#pragma once

#include <cstdint>
#include <string>

#include "videocore.h"

struct raspi_window {
  EGLDisplay display;  // initialised default display; 0 once released
  EGLSurface surface;
  EGLContext context;
  EGL_DISPMANX_WINDOW_T native_window;
  uint32_t display_width, display_height;
  int32_t width, height;  // the drawing surface
  // One per joystick 0..3: 0 not yet opened, -1 the open failed (for good).
  int32_t joystick_fds[4];
  // Display 0 as opened for the element; DISPMANX_NO_HANDLE once closed.
  DISPMANX_DISPLAY_HANDLE_T dispman;
};

// Options of create; a value left unset keeps the default.
struct raspi_options {
  int32_t r = 4, g = 4, b = 4, a = 0, depth = 1, x = 0, y = 0;
  bool has_width = false, has_height = false, has_dest_width = false, has_dest_height = false;
  int32_t width = 0, height = 0, dest_width = 0, dest_height = 0;
};

// Makes the window in a zero-filled record.  Returns null on success, else
// a message naming the failing step, with whatever was made released.
const char *raspi_window_create(raspi_window *w, const raspi_options &opts,
                                std::string *message);

// Releases the EGL objects, removes the display element, closes display 0
// and the joystick descriptors.  Safe on a record already released.
void raspi_window_destroy(raspi_window *w);

// Makes the window's context current on the calling thread; false when EGL
// refused (with the message in *message).
bool raspi_window_context(raspi_window *w, std::string *message);

void raspi_window_swap(raspi_window *w);

// Size of display 0.  Leaves the default display initialised while a window
// holds it.  False (with a message) when there is no display to measure.
bool raspi_screen(uint32_t *width, uint32_t *height, std::string *message);

// One 8-byte joystick record of joystick n (clamped to 0..3) into out; true
// when a whole record was read.
bool raspi_joystick_read(raspi_window *w, int32_t n, char out[8]);

// Sleeps the whole duration, resuming after signals; a negative or NaN
// duration returns at once.
void raspi_sleep(double seconds);

double raspi_time();

// One character of standard input (0..255) when the descriptor has input
// waiting, else -1.
int raspi_getc();

int raspi_ioctl(int32_t fd, int32_t request, int32_t arg);

// A Linux input path ("/dev/input/js0" ...) with the input root setting put
// in front: the environment variable MORVEX_INPUT_ROOT, which tests point at
// a folder of their own.  Unset (or empty), the path as it is.
std::string raspi_input_path(const char *path);
