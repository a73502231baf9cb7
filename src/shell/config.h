// The configuration file "data_config.dat": seven lines, values at the start
// of their line (label; card-reader switch; port name; label; speed; label;
// credit percentage).
#pragma once

#include <cstdint>
#include <string>

constexpr const char* kFicheiroConfig = "data_config.dat";
constexpr const char* kErroConfig = "\n\n\t\tErro ao abrir ficheiro de configuracao\n\n\n\t\t\tENTER\n";

struct Configuracao {
  int leitura_cartao = 0;
  char nome_com[10] = {};
  char nome_velocidade[15] = {};
  int velocidade = 0;
  float percentagem = 0;
  std::int64_t percentagem_ppm = 0;  // the same share, exact, in millionths of a per cent
};

// Reads the file's bytes as the terminal always has: a Windows line end
// reads as one line end, and the reads go in this fixed sequence: a line
// (label); a line, its leading integer the card-reader switch; four
// characters of the port name (fewer if the line ends first, and then the
// line end goes with them); the rest of that line; a line (label); up to
// seven characters, the speed's text; a line (label); a line, its leading
// number the percentage. A line read takes at most 199 characters, so an
// over-long line shifts every later read. Reads past the end of the file
// leave their values 0 and the port name empty.
Configuracao ler_configuracao(const std::string& bytes);

// Opens data_config.dat for reading and update and applies it to the
// configuration globals. Cannot be opened: the console error stop.
void carregar_configuracao();
