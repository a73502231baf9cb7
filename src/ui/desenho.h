// Drawing on screen pictures: loading them, overlay texts and lines, in the
// fonts and colours every screen shares. Each helper records the change with
// tk::mark_changed so the picture is shown again.
#pragma once

#include <opencv2/core.hpp>

#include "funcoes.h"

// Overlay colours, blue-green-red.
const cv::Scalar kLaranja(75, 160, 240, 0);        // typed numbers and amounts
const cv::Scalar kVermelhoClaro(75, 75, 255, 0);   // list message, search text
const cv::Scalar kPreto(0, 0, 0, 0);               // names, typed text, result lines
const cv::Scalar kVermelho(0, 0, 255, 0);          // warnings

// Sets a font as the screens initialise it (Hershey simplex, anti-aliased).
void iniciar_fonte(Fonte* f, double escala, int espessura);

// Loads a picture file in colour into `destino`, replacing what it held.
// Returns false (and leaves `destino` empty) when the file is missing or is
// no picture.
bool carregar(cv::Mat& destino, const char* caminho);

// Draws `s` with its baseline starting at (x, y).
void escrever(cv::Mat& img, const char* s, int x, int y, const Fonte& f, const cv::Scalar& cor);

// Draws a line (thickness 1, 8-connected).
void linha(cv::Mat& img, cv::Point a, cv::Point b, const cv::Scalar& cor);
