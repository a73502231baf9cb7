// Tolvenar: the counter terminal for shop balance cards.
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/toolkit.h"
#include "shell/arranque.h"

namespace tk {
Backend* opencv_backend();
}
namespace keys {
Source* x11_source();
}

int main() {
  tk::use(tk::opencv_backend());
  keys::use(keys::x11_source());
  arrancar(display_available);
}
