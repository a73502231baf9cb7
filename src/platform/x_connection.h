// The terminal's own connection to the X display its window toolkit draws
// on: the display check opens it, the key source watches the main window
// through it. Linked into the terminal alone (display_x11.cpp), like every
// source that includes this header.
#pragma once

#include <X11/Xlib.h>

// True when QT_QPA_PLATFORM makes Qt draw on no display at all (offscreen,
// minimal, a Wayland platform, vnc).
bool toolkit_needs_no_display();

// True when the toolkit draws on the X display named by DISPLAY: Qt's
// platform is left to its default or is xcb.
bool toolkit_on_x();

// The connection, opened on the first call and kept for the life of the
// process; nullptr when DISPLAY names no display that answers. Opening it
// tells nothing about where the toolkit draws: see toolkit_on_x().
Display* x_connection();
