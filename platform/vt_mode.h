// The terminal beneath a console program.  While a window holds the
// console's display, the Linux virtual console the program was started
// from is put in graphics mode, so the kernel draws no text or cursor over
// the picture, and its keyboard is turned off, so the keys typed for the
// program reach it through the input devices only and never the shell
// waiting beneath it.  Where the program's terminal is no virtual console
// (an ssh session, a pipe, an X terminal) nothing is changed.
//
// The virtual console is the controlling terminal (/dev/tty) when that is
// one, or else standard input.
#pragma once

namespace vc_standin {

// Takes the virtual console, if there is one: its display and keyboard
// modes as found are kept for vt_give_back.  Does nothing while it is
// taken.  A console that is found but cannot be changed (the program is
// neither the terminal's own nor allowed to configure terminals) is named
// once on standard error.
void vt_take();

// Puts the modes found back.  Does nothing when the console is not taken,
// or in a process forked from the one that took it.  Safe in a signal
// handler.
void vt_give_back();

}  // namespace vc_standin
