// The customer register "data_cliente.dat" and its scratch copy
// "temp_cliente.dat".
//
// One record per line: status ("1" active, "0" annulled), card number,
// balance and name, each followed by "#". Lines that do not start with "1"
// are records for no reader and every rewrite copies them unchanged. Every
// line the system writes ends with CR LF; readers accept LF alone. A line
// may be any length: it is always one line.
//
// A look-up pass copies the register into the scratch file (the amount entry
// writes the card's new line in place of the old one), then commits: the
// scratch file is made durable, the new register is written to a sibling
// temporary file, made durable and renamed over the register. A crash at any
// instant leaves the register whole, all old lines or all new lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

constexpr const char* kFicheiroRegisto = "data_cliente.dat";
constexpr const char* kFicheiroTemp = "temp_cliente.dat";
constexpr const char* kErroRegisto =
    "\n\n\t\tErro ao abrir ficheiro de configuracao de clientes\n\n\n\t\t\tENTER\n";

// A line split by the register's line rule.
struct Registo {
  bool ativo = false;          // first character is "1"; nothing else is read otherwise
  std::string cartao_texto;    // card field as it stands
  bool cartao_valido = false;  // the field's atoi value is within 1..2^31-1
  int cartao = 0;              // that value (0 when not valid)
  std::string saldo_texto;     // balance field as it stands
  std::int64_t saldo = 0;      // its value in cents (ler_centimos)
  std::string nome;            // name field as it stands
};

// Splits `linha` (line end already stripped). Position 0 is the status;
// position 1 is passed over; then card, balance and name, each up to the
// next "#" or the end of the line. Never reads past the line. Returns
// r->ativo.
bool parse_record(std::string_view linha, Registo* r);

// Reads the next line of `f` into *linha without its line end (LF, or CR LF),
// whatever its length. Returns false at the end of the file. *sem_fim is set
// when the line had no line end (the last line of a hand-edited file).
bool ler_linha(FILE* f, std::string* linha, bool* sem_fim = nullptr);

// Appends `conteudo` and CR LF to `f`.
void escrever_linha(FILE* f, std::string_view conteudo);

// Opens the register for reading into cliente and empties the scratch file
// into temp. Either cannot be opened: the register error stop (console
// message, wait for Enter, exit status 1).
void open_register_pass();

// Closes both streams, then copies every register line into a freshly
// emptied scratch file, leaving temp open for appending after the last line.
// cliente is left closed.
void copy_register_to_scratch();

// Makes the scratch file the register, durably (see above), and closes both
// streams. Returns false when a write, fsync or rename failed: the old
// register stays in place and the failure is reported on standard error.
bool commit_scratch();

// Closes both streams (whichever are open).
void close_register_pass();

// Opens the register "r" for a reader (list, search). Cannot be opened: the
// register error stop.
FILE* abrir_registo_leitura();
