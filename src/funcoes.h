// Shared state of the terminal. Everything runs on one thread; the screens
// pass state to one another through these globals. One block per subsystem,
// each global with its meaning, its unit and who writes it. Only what
// several layers share by design is here: state that one module alone reads
// lives in that module, behind that module's own reset.
//
// The globals are one table, TOLVENAR_GLOBAIS below. The declarations here,
// the definitions in funcoes.cpp and repor_globais() are all expanded from
// it, so a global is added in one place, with its start value, and nothing
// that must know every global can miss it. An entry is
//   G(type, name, start)  defined as `type name = start`; a start value with
//                         a comma outside parentheses goes in parentheses
//   A(type, name, size)   an array `type name[size]`, starting all zero
#pragma once

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <string>

#include "platform/serial.h"

class LineReader;
class LineWriter;

// A Hershey simplex font: scale and stroke thickness (0 draws as 1). Here
// rather than with the drawing kit (ui/desenho.h) because the font globals
// below are of this type, and the layers under ui read this header.
struct Fonte {
  double escala = 1.0;
  int espessura = 1;
};

// clang-format off
#define TOLVENAR_GLOBAIS(G, A)                                                                               \
  /* ---- Click capture (ui/callbacks.cpp writes; screens read and clear) ---- */                            \
  G(int, mouse_x, 0)         /* "Tolvenar": last left press, picture px */                                   \
  G(int, mouse_y, 0)                                                                                         \
  G(int, flag_mouse, 0)      /* 1 once that press was made */                                                \
  G(int, mouse_x_t, 0)       /* "Teclado Virtual": the same three */                                         \
  G(int, mouse_y_t, 0)                                                                                       \
  G(int, flag_mouse_t, 0)                                                                                    \
  G(int, mouseXSearch, 0)    /* "Resultado da procura": the same three */                                    \
  G(int, mouseYSearch, 0)                                                                                    \
  G(int, flagMouseSearch, 0)                                                                                 \
                                                                                                             \
  /* ---- Pictures and fonts (shell) ---- */                                                                 \
  G(cv::Mat, frame, cv::Mat())          /* picture of the screen on show in "Tolvenar"; texts are drawn */   \
                                        /* into it */                                                        \
  G(cv::Mat, frame_teclado, cv::Mat())  /* keyboard picture, loaded once at start-up, never drawn on */      \
  G(cv::Mat, backup_qwerty, cv::Mat())  /* keyboard picture with the typed text (screens/qwerty.cpp) */      \
  G(Fonte, font, (Fonte{1.0, 1}))       /* numbers, messages, typed text (start-up) */                       \
  G(Fonte, font_mini, (Fonte{0.7, 0}))  /* customer name, search text (start-up, search) */                  \
  G(Fonte, font_mini2, (Fonte{0.5, 0})) /* search result lines (search) */                                   \
                                                                                                             \
  /* ---- Configuration (shell/config.cpp, read once at start-up) ---- */                                    \
  G(int, leitura_cartao, 0)           /* 1: the menu offers the card-reader entry */                         \
  A(char, nome_com, 10)               /* printer port name, at most 4 chars read (e.g. "COM1") */            \
  A(char, nome_velocidade, 15)        /* text of line 5, from which velocidade is converted */               \
  G(int, velocidade, 0)               /* printer line speed, bits per second */                              \
  G(float, percentagem, 0)            /* share of a purchase credited to the card, per cent */               \
  G(std::int64_t, percentagem_ppm, 0) /* the same share exactly, in millionths of a per cent */              \
                                                                                                             \
  /* ---- Screen control (shell) ---- */                                                                     \
  G(int, sair, 0)         /* main loop runs while 0; set by the menu when it returns */                      \
  G(int, sair_escolha, 0) /* menu loop runs while 0; set by exit buttons and the reader mode */              \
  G(int, salto, 1)        /* 1 until the menu's first pass, which acts as the keypad button */               \
  G(int, modo_leitura, 0) /* 1 card reader, 2 keypad; set by the menu before the card entry */               \
                                                                                                             \
  /* ---- Numeric entry (transactions) ---- */                                                               \
  A(char, cartao, 11)  /* characters typed on the keypad on show, NUL-terminated */                          \
  A(char, text, 10)    /* the copy of cartao that is drawn */                                                \
  G(int, ok_cartao, 0) /* reader mode: 0 until a number above 0 was read */                                  \
                                                                                                             \
  /* ---- The card being worked on (transactions) ---- */                                                    \
  G(int, numero_cartao, 0)         /* card number (entry screen, registration) */                            \
  G(std::string, nome_cliente, "") /* name of the card's active record, every byte (verification) */         \
  G(std::int64_t, valor_lido, 0)   /* balance of the card's active record, in cents (verification) */        \
  A(char, texto_valor, 32)         /* drawing text: balance "%.2f" or card number "%d" */                    \
                                                                                                             \
  /* ---- The register (register/registo.cpp) ---- */                                                        \
  G(LineReader*, cliente, nullptr) /* register stream while a pass or a reader has it open */              \
  G(LineWriter*, temp, nullptr)  /* scratch stream of the look-up pass */                                \
  G(std::string, texto, "")          /* the look-up's current line, line end stripped, any length */         \
  G(int, flag_atraso, 0)             /* 0: the pass commits the scratch file; else the register stays */     \
                                                                                                             \
  /* ---- The on-screen keyboard (screens/qwerty.cpp) ---- */                                                \
  A(char, texto1, 200) /* the typed text, at most 169 characters */                                          \
  G(int, i, 0)         /* length of texto1, where the next character goes */                                 \
  G(int, sair2, 0)     /* 1 once the confirm key was pressed */                                              \
                                                                                                             \
  /* ---- The printer (printer/porta.cpp) ---- */                                                            \
  A(char, buffer, 2000)                        /* print buffer: one NUL-terminated text for send_text */     \
  G(serial::Handle, hPort, serial::kInvalid)   /* printer port; serial::kInvalid after a failed open */      \
  G(serial::Settings, dcb, serial::Settings{}) /* port settings as last read back and changed */             \
  G(long, written, 0)                          /* byte count of the port's last write; nothing reads it */  \
  G(int, pagina_impressora, 3)                 /* ESC t page of names that are not ASCII (configuration) */
// clang-format on

#define TOLVENAR_DECLARAR(tipo, nome, inicio) extern tipo nome;
#define TOLVENAR_DECLARAR_VECTOR(tipo, nome, tamanho) extern tipo nome[tamanho];
TOLVENAR_GLOBAIS(TOLVENAR_DECLARAR, TOLVENAR_DECLARAR_VECTOR)
#undef TOLVENAR_DECLARAR
#undef TOLVENAR_DECLARAR_VECTOR

// Puts every global of the table back to its start value: arrays zeroed,
// pictures released, strings cleared, stream pointers nullptr, hPort
// serial::kInvalid. Closes nothing: a register stream or a printer port
// still open must be closed first, or it is lost.
void repor_globais();
