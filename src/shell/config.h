// The configuration file "data_config.dat": seven lines, values at the start
// of their line (label; card-reader switch; port name; label; speed; label;
// credit percentage), and two optional ones: the register's PostgreSQL
// server (line 8: a libpq "keyword=value ..." text or a "postgresql://"
// URI; absent or empty: the register files beside the terminal) and this
// counter's name in the shared journal (line 9; absent or empty: the host
// name), and the printer's code page for names beyond ASCII (line 10:
// "PC860", "WPC1252" or "PC858"; absent or empty: PC860).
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
  // Line 8, whole: may hold a password, so it is never shown anywhere.
  std::string ligacao;
  std::string balcao;  // line 9, whole
  std::string pagina;  // line 10, whole
};

// Reads the file's bytes as the terminal always has: a Windows line end
// reads as one line end, and the reads go in this fixed sequence: a line
// (label); a line, its leading integer the card-reader switch; four
// characters of the port name (fewer if the line ends first, and then the
// line end goes with them); the rest of that line; a line (label); up to
// seven characters, the speed's text; a line (label); a line, its leading
// number the percentage. A line read takes at most 199 characters, so an
// over-long line shifts every later read. Then the next two lines whole,
// without their line ends, any length: ligacao and balcao. Reads past the
// end of the file leave their values 0 and the texts empty. Line 10 whole
// too: pagina.
Configuracao ler_configuracao(const std::string& bytes);

// Opens data_config.dat for reading and update and applies it to the
// configuration globals; returns it. Cannot be opened: the console error
// stop. A line 10 that names no page offered is said on standard error
// ("Pagina de codigo desconhecida na linha 10: usada PC860") and PC860 is
// used.
Configuracao carregar_configuracao();

// This counter's name in the journal: line 9, else the host name (else
// "balcao" when the system gives none).
std::string nome_do_balcao(const Configuracao& c);
