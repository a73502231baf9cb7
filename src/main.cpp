// Tolvenar: the counter terminal for shop balance cards.
#include "platform/display.h"
#include "platform/toolkit.h"
#include "shell/arranque.h"

namespace tk {
Backend* opencv_backend();
}

int main() {
  tk::use(tk::opencv_backend());
  arrancar(display_available);
}
