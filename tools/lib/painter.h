// The screen pictures, painted from the hit rectangle and text field tables
// of ui/retangulos.h: every key is drawn inside its hit rectangle and every
// text field is left as one plain colour, so the screens' texts and presses
// land where the pictures show them. tools/make_pictures.cpp writes these
// pictures to img/; the painter itself touches no file.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "ui/retangulos.h"

namespace painter {

// The colour (blue, green, red) of every picture around its keys and fields.
extern const cv::Vec3b kBackground;

// A key's body lies this many pixels inside its hit rectangle on every side;
// the hit rectangle's pixels are esq+1..dir and topo+1..fundo.
constexpr int kKeyMargin = 3;

// The body of the key on hit rectangle `r`, in picture pixels.
cv::Rect key_body(const Retangulo& r);

// The plain pixels of a text field: its area with the edge lines included
// (esq..dir, topo..fundo), so it is plain under either edge convention.
cv::Rect plain_area(const Retangulo& area);

// Each picture, 8-bit BGR: the screens are kLarguraEcra x kAlturaEcra, the
// keyboard kLarguraQwerty x kAlturaQwerty.
cv::Mat modo();       // mode menu
cv::Mat teclado();    // card number keypad
cv::Mat cartao();     // card reader prompt
cv::Mat valor();      // amount screen
cv::Mat criar();      // registration keypad
cv::Mat qwerty();     // on-screen keyboard
cv::Mat procura();    // search result window
cv::Mat historico();  // card history window

// Every picture with the name of its file under img/ ("modo.dll", ...).
struct Picture {
  const char* file;
  cv::Mat (*paint)();
};
const std::vector<Picture>& all();

}  // namespace painter
