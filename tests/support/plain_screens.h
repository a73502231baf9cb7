// Test support: plain screen pictures, one uniform colour per screen, so a
// flow test can tell by a pixel which screen is on show and compare overlay
// texts against the same text drawn on a fresh copy.
#pragma once

#include <opencv2/core.hpp>
#include <string>

// Writes img/modo.dll ... img/search.dll (PNG data) into the working
// directory: 640x480 each, the keyboard 490x430, each of its own colour.
void write_plain_pictures();

// The picture file whose colour fills `img` at (1, 1) ("modo", "teclado",
// "cartao", "valor", "criar", "qwerty", "search", "historico"), or "?" .
std::string screen_of(const cv::Mat& img);

// The plain picture of a screen, as write_plain_pictures writes it.
cv::Mat plain_picture(const std::string& screen);
