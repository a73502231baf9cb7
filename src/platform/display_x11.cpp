#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/x_connection.h"

namespace {

const char* qt_platform() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  return qpa != nullptr ? qpa : "";
}

Display* g_connection = nullptr;
bool g_tried = false;

}  // namespace

bool toolkit_needs_no_display() {
  const char* qpa = qt_platform();
  return std::strncmp(qpa, "offscreen", 9) == 0 || std::strncmp(qpa, "minimal", 7) == 0 ||
         std::strncmp(qpa, "wayland", 7) == 0 || std::strncmp(qpa, "vnc", 3) == 0;
}

bool toolkit_on_x() {
  const char* qpa = qt_platform();
  return *qpa == '\0' || std::strncmp(qpa, "xcb", 3) == 0;
}

Display* x_connection() {
  // One try: a display that did not answer at the start-up check is not
  // asked again at every card.
  if (!g_tried) {
    g_tried = true;
    const char* nome = std::getenv("DISPLAY");
    if (nome != nullptr && *nome != '\0') g_connection = XOpenDisplay(nullptr);
  }
  return g_connection;
}

bool display_available() {
  if (toolkit_needs_no_display()) return true;
  // The connection stays open: the card reader's keys come through it.
  return x_connection() != nullptr;
}
