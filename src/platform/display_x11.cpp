#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

#include "platform/display.h"

bool display_available() {
  if (const char* qpa = std::getenv("QT_QPA_PLATFORM")) {
    if (std::strncmp(qpa, "offscreen", 9) == 0 || std::strncmp(qpa, "minimal", 7) == 0 ||
        std::strncmp(qpa, "wayland", 7) == 0 || std::strncmp(qpa, "vnc", 3) == 0) {
      return true;
    }
  }
  const char* nome = std::getenv("DISPLAY");
  if (nome == nullptr || *nome == '\0') return false;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XCloseDisplay(d);
  return true;
}
