// Shared state of the terminal. Everything runs on one thread; the screens
// pass state to one another through these globals. One block per subsystem,
// each global with its meaning, its unit and who writes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <string>

#include "platform/serial.h"

class LeitorLinhas;
class EscritorLinhas;

// ---- Click capture (shell/callbacks.cpp writes; screens read and clear) ----
extern int mouse_x, mouse_y, flag_mouse;                 // "Tolvenar": last left press, picture px
extern int mouse_x_t, mouse_y_t, flag_mouse_t;           // "Teclado Virtual"
extern int mouseXSearch, mouseYSearch, flagMouseSearch;  // "Resultado da procura"

// ---- Pictures and fonts (shell) ----
extern cv::Mat frame;          // picture of the screen on show in "Tolvenar"; texts are drawn into it
extern cv::Mat frame_teclado;  // keyboard picture, loaded once at start-up, never drawn on
extern cv::Mat backup_qwerty;  // keyboard picture with the typed text (keyboard/teclado.cpp)

// A Hershey simplex font: scale and stroke thickness (0 draws as 1).
struct Fonte {
  double escala = 1.0;
  int espessura = 1;
};
extern Fonte font;        // 1.0, thickness 1: numbers, messages, typed text (start-up)
extern Fonte font_mini;   // 0.7, thickness 0: customer name, search text (start-up, search)
extern Fonte font_mini2;  // 0.5, thickness 0: search result lines (search)

// ---- Configuration (shell/config.cpp, read once at start-up) ----
extern int leitura_cartao;            // 1: the menu offers the card-reader entry
extern char nome_com[10];             // printer port name, at most 4 chars read (e.g. "COM1")
extern char nome_velocidade[15];      // text of line 5, from which velocidade is converted
extern int velocidade;                // printer line speed, bits per second
extern float percentagem;             // share of a purchase credited to the card, per cent
extern std::int64_t percentagem_ppm;  // the same share exactly, in millionths of a per cent

// ---- Screen control (shell) ----
extern int sair;          // main loop runs while 0; set by the menu when it returns
extern int sair_escolha;  // menu loop runs while 0; set by exit buttons and the reader mode
extern int salto;         // 1 until the menu's first pass, which acts as the keypad button
extern int modo_leitura;  // 1 card reader, 2 keypad; set by the menu before the card entry

// ---- Numeric entry (transactions) ----
extern char cartao[11];  // characters typed on the keypad on show, NUL-terminated
extern char text[10];    // the copy of cartao that is drawn
extern int ok_cartao;    // reader mode: 0 until a number above 0 was read

// ---- The card being worked on (transactions) ----
extern int numero_cartao;         // card number (entry screen, registration)
extern std::string nome_cliente;  // name of the card's active record, every byte (verification)
extern std::int64_t valor_lido;   // balance of the card's active record, in cents (verification)
extern char texto_valor[32];      // drawing text: balance "%.2f" or card number "%d"

// ---- The register (register/registo.cpp) ----
extern LeitorLinhas* cliente;  // register stream while a pass or a reader has it open
extern EscritorLinhas* temp;   // scratch stream of the look-up pass
extern std::string texto;      // the look-up's current line, line end stripped, any length
extern int flag_atraso;        // 0: the pass commits the scratch file; else the register stays

// ---- The on-screen keyboard (keyboard/teclado.cpp) ----
extern char texto1[200];  // the typed text, at most 169 characters
extern int i;             // length of texto1, where the next character goes
extern int sair2;         // 1 once the confirm key was pressed

// ---- The printer (printer/porta.cpp) ----
extern char buffer[2000];     // print buffer: one NUL-terminated text, sent by send_text
extern serial::Handle hPort;  // printer port; serial::kInvalid after a failed open
extern serial::Settings dcb;  // port settings as last read back and changed
extern long written;          // byte count of the last write to the port; nothing reads it
