// The configuration file "data_config.dat": seven lines, values at the start
// of their line (label; card-reader switch; port name; label; speed; label;
// credit percentage), and two optional ones: the register's PostgreSQL
// server (line 8: a libpq "keyword=value ..." text or a "postgresql://"
// URI; absent or empty: the register files beside the terminal) and this
// counter's name in the shared journal (line 9; absent or empty: the host
// name). Line 8 is taken as a server only when it is one: a shop's older
// configuration may hold a note there, or have its reads shifted onto it
// by a line of another length; those run on the files as before. Line 10:
// the printer's code page for names beyond ASCII ("PC860", "WPC1252" or
// "PC858"; absent or empty: PC860).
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
  // Whether ligacao names the register's server (linha_de_servidor); when
  // it is not empty and does not, why not, for the console.
  bool servidor = false;
  std::string nao_servidor;
  std::string pagina;  // line 10, whole
};

// Whether `linha`, a configuration's line 8, names a PostgreSQL server: a
// "postgresql://" or "postgres://" URI, or "keyword=value" words whose
// keywords libpq knows; or a text plainly meant as one (it has "host=" or
// "dbname="), which the connection then refuses as malformed. Otherwise
// false, with why in `porque` (never the text itself, which could hold a
// password).
bool linha_de_servidor(const std::string& linha, std::string* porque);

// Reads the file's bytes as the terminal always has: a Windows line end
// reads as one line end, and the reads go in this fixed sequence: a line
// (label); a line, its leading integer the card-reader switch; four
// characters of the port name (fewer if the line ends first, and then the
// line end goes with them); the rest of that line; a line (label); up to
// seven characters, the speed's text; a line (label); a line, its leading
// number the percentage. A line read takes at most 199 characters, so an
// over-long line shifts every later read. Then the next two lines whole,
// without their line ends, any length: ligacao and balcao, with servidor
// and nao_servidor from linha_de_servidor. Reads past the end of the file
// leave their values 0 and the texts empty. Line 10 whole too: pagina.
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

// How a counter's name was read.
enum class LeituraNome {
  kUtf8,         // UTF-8 already (plain ASCII too): as it is
  kWindows1252,  // not UTF-8, read as Windows-1252 (an older editor's
                 // "balc\xe3o") and converted
  kIlegivel,     // neither: bytes Windows-1252 does not define, or a NUL
};

// `nome` in UTF-8, the database's encoding, into *utf8 (empty when
// kIlegivel).
LeituraNome nome_em_utf8(const std::string& nome, std::string* utf8);

// Console messages of line 9: it was converted (followed by the name
// read), or it cannot be used (a stop).
constexpr const char* kMsgLinha9Convertida = "Linha 9 de data_config.dat lida como Windows-1252: ";
constexpr const char* kErroLinha9 =
    "\n\n\t\tLinha 9 de data_config.dat ilegivel (nome do balcao)\n\n\n\t\t\tENTER\n";

// Overwrites line 8 in *c (it may hold a password) and empties it, once
// the register no longer needs it.
void esquecer_ligacao(Configuracao* c);
