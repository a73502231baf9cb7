// Whether the window toolkit can open a display.
#pragma once

// True when Qt runs without a display (QT_QPA_PLATFORM offscreen, minimal or
// a Wayland platform) or the X display named by DISPLAY accepts a
// connection.
bool display_available();
