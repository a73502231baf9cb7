// Drawing on screen pictures: loading them, overlay texts and lines, in the
// fonts and colours every screen shares. Each helper records the change with
// tk::mark_changed so the picture is shown again.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "funcoes.h"
#include "ui/retangulos.h"

// Overlay colours, blue-green-red.
const cv::Scalar kLaranja(75, 160, 240, 0);       // typed numbers and amounts
const cv::Scalar kVermelhoClaro(75, 75, 255, 0);  // list message, search text
const cv::Scalar kPreto(0, 0, 0, 0);              // names, typed text, result lines
const cv::Scalar kVermelho(0, 0, 255, 0);         // warnings

// Sets a font as the screens initialise it (Hershey simplex, anti-aliased).
void iniciar_fonte(Fonte* f, double escala, int espessura);

// Loads a picture file in colour into `destino`, replacing what it held.
// Returns false (and leaves `destino` empty) when the file is missing or is
// no picture.
bool carregar(cv::Mat& destino, const char* caminho);

// Forgets every picture carregar() decoded: the next load of each decodes
// its file again.
void esquecer_imagens_lidas();

// Draws `s` with its baseline starting at (x, y). A text of ASCII alone is
// drawn exactly as it always was. A text with other characters (its bytes
// read by the names' rule, platform/charset.h) is drawn in the same font as
// its base letters with each accent drawn over its letter (the cedilla
// under), so Á, Ã, Ç, Ñ... keep the look, size and width of today's text;
// a character with no base letter (an undefined or control byte, another
// alphabet) is drawn as one replacement mark, a question mark in a box.
void escrever(cv::Mat& img, const char* s, int x, int y, const Fonte& f, const cv::Scalar& cor);

// escrever in any Hershey face `face` (anti-aliased, stroke `esp`), for the
// picture painter's labels.
void escrever_hershey(cv::Mat& img, const std::string& s, cv::Point o, int face, double escala, int esp,
                      const cv::Scalar& cor);

// cv::getTextSize of what escrever_hershey draws for `s`: the text itself
// when it is ASCII, else its base letters (the accents add no width).
cv::Size medir_hershey(const std::string& s, int face, double escala, int esp, int* base);

// ---- Texts in their fields ----
//
// A text drawn in a field (ui/retangulos.h) keeps its baseline origin, colour
// and face; one too long for the field at its font's scale is drawn smaller.
// How much smaller it may get: kFracaoMinima of its font's own scale. At
// 0.6 the small font (0.7, names and the search text) goes down to 0.42,
// the size of the smallest print the screen pictures already carry (the
// hints under the keys, 0.42 to 0.45), with capitals 11 pixels high; a
// smaller share would give letters the counter cannot read at a glance. The
// big font (1.0, numbers and messages) keeps the same share: 0.6, capitals
// 15 pixels high. The longest numbers need no less than that: a 9-digit card
// in the keypad's number box fits from 0.63 down, a balance of 999999.99
// from 0.71 down (tests pin both), so a number is never cut.
constexpr double kFracaoMinima = 0.6;

// What a text too long for its field may give up besides size.
enum class Corte {
  kNenhum,       // numbers and messages: made smaller, never cut
  kReticencias,  // names and typed texts: ended with "..." when too long
                 // even at the minimum scale
};

// How a text is drawn in its field.
struct Ajuste {
  double escala;      // font scale it is drawn at
  std::string texto;  // what is drawn: the text, or its beginning and "..."
};

// The smallest scale a text in font `f` is drawn at in a field:
// kFracaoMinima of f.escala.
double escala_minima(const Fonte& f);

// Whether `s`, drawn in Hershey simplex at `escala` with stroke `espessura`
// (0 counts as 1, as escrever draws it) and its baseline starting at (x, y),
// stays inside `area`, edge lines included: the box cv::getTextSize gives
// (of its base letters, for a text beyond ASCII),
// from x to x + width and from y - height to y + baseline, lies within
// esq..dir and topo..fundo.
bool cabe(const std::string& s, double escala, int espessura, int x, int y, const Retangulo& area);

// How `s` in font `f` is drawn in field `c`. A text that fits at f.escala is
// drawn as it is. Else at the largest scale at which it fits, when that is
// no less than escala_minima(f). A text that does not fit even at the
// minimum is drawn at the minimum: with `corte` kReticencias as its longest
// beginning that fits followed by "..." (trailing spaces of that beginning
// dropped; the empty text when not even "..." fits), with kNenhum whole.
// A text beyond ASCII is fitted and given back as UTF-8 (platform/charset.h's
// to_utf8), cut between characters.
Ajuste ajustar(const std::string& s, const Fonte& f, const CampoTexto& c, Corte corte);

// Draws `s` in field `c` as ajustar says, with escrever: at c.x, c.y in
// colour `cor`, at the fitted scale and f's thickness. A text that fits is
// drawn exactly as escrever(img, s, c.x, c.y, f, cor) draws it. Returns the
// fitting used.
Ajuste escrever_no_campo(cv::Mat& img, const char* s, const CampoTexto& c, const Fonte& f,
                         const cv::Scalar& cor, Corte corte);

// The colour of field `area` in `img`, read at its top left corner, where
// no text drawn at the field's origin ever reaches. Black when the corner
// is outside the picture.
cv::Vec3b cor_do_campo(const cv::Mat& img, const Retangulo& area);

// Paints the plain pixels of field `area` (esq..dir, topo..fundo, clipped
// to the picture) in `cor`, wiping every text drawn there.
void limpar_campo(cv::Mat& img, const Retangulo& area, const cv::Vec3b& cor);

// Draws a line (thickness 1, 8-connected).
void linha(cv::Mat& img, cv::Point a, cv::Point b, const cv::Scalar& cor);

struct Botao;

// What a full-screen window shows when its picture cannot be loaded: a white
// screen the size of the screen pictures with its close button `fechar`
// outlined and labelled (font_mini2), so the window can still be closed
// (showing an empty picture would abort the toolkit).
void fundo_substituto(cv::Mat& img, const Botao& fechar);
