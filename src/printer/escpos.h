// The bytes of the printer's ESC/POS commands, as pure functions: no I/O,
// no state. printer/comandos.cpp sends them; tests and the receipt tools
// compare against them.
//
// Arguments outside the values the callers use are mapped as follows:
// - sublinhar: a negative thickness means off whatever the mode; mode 1 with
//   thickness 0 sends the complete "off" command (zero dots is no
//   underline; the printer always expects the parameter byte, so a command
//   without it is never sent); a mode other than 0 and 1 (with a thickness
//   of 0 or more) sends nothing at all.
// - altura: mode above 4 acts as 1 (select the size), negative mode as 0
//   (normal size); modes 2, 3 and 4 send nothing.
// - justificar: anything but 1 (centre) and 2 (right) is left.
#pragma once

#include <string>

namespace escpos {

constexpr char kLF = 0x0A;
constexpr char kESC = 0x1B;
constexpr char kGS = 0x1D;

std::string bytes_enter(int numero);                       // numero x 0A; "" if numero <= 0
std::string bytes_cut();                                   // 1B 69 (partial cut)
std::string bytes_sublinhar(int numero_linhas, int modo);  // 1B 2D 30|31|32, or ""
std::string bytes_justificar(int modo);                    // 1B 61 30|31|32
std::string bytes_altura(int tamanho, int modo);           // 1D 21 00|01|22|33|44, or ""
std::string bytes_gaveta();                                // 1B 70 00 28 30
std::string bytes_pagina(int n);                           // 1B 74 n: character code page n

// The GS ! size byte for a size step: 0 or less 00 (1x1), 1 01 (1 wide, 2
// high), 2 22 (3x3), 3 33 (4x4), 4 or more 44 (5x5).
char size_byte(int tamanho);

}  // namespace escpos
