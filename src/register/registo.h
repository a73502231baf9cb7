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
// writes the card's new line in place of the old one) and, as it goes, into
// a new register made beside the real one (files.h: owner, group, mode
// and ACL kept, a symbolic link followed); the commit makes both durable
// and renames the new register over the old. A crash at any instant leaves
// the register whole, all old lines or all new lines. A pass commits only
// when it read the register to its end without error: a failing disk never
// passes for a shorter register.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/lines.h"
#include "platform/status.h"

constexpr const char* kFicheiroRegisto = "data_cliente.dat";
// The heading line a register is started with: the list and the day
// close's totals pass over a register's first line, whatever it holds.
constexpr const char* kCabecalhoRegisto = "Estado#Cartao#Saldo#Nome#";
constexpr const char* kFicheiroTemp = "temp_cliente.dat";
// The register file, or the scratch file of a pass, cannot be opened: the
// terminal cannot go on (paragem_do_registo).
constexpr const char* kErroRegisto =
    "\n\n\t\tErro ao abrir ficheiro de configuracao de clientes\n\n\n\t\t\tENTER\n";
// A damaged register, which the terminal cannot go on from: "%ld" is the
// line's number.
constexpr const char* kErroLinhaLonga =
    "\n\n\t\tFicheiro de clientes danificado: linha %ld sem fim\n\n\n\t\t\tENTER\n";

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

// A record line (without its line end): status `estado` ('1' active, '0'
// annulled), card `numero`, balance and name, each followed by "#", then `cauda`
// (what a hand edit left after the old line's name, cauda_registo). The
// balance goes as it is given: texto_euros of the cents, or "0" for a card
// just registered.
std::string linha_registo(char estado, int numero, std::string_view saldo, std::string_view nome,
                          std::string_view cauda = {});

// What follows the name's closing "#" on a record line (empty on every line
// the system writes). A record rewritten by an operation keeps it, so that a
// hand-edited line holding more than one record loses nothing.
std::string_view cauda_registo(std::string_view linha);

// Reads the next line of `f` into *linha without its line end (LF, CR LF or
// a lone CR). Returns false at the end of the file, and on a read error
// (f->error() tells). *sem_fim is set when the line had no line end (the
// last line of a hand-edited file). A line longer than
// LineReader::kMaxLine is damage: f->error() is EFBIG and
// paragem_do_registo() holds kErroLinhaLonga with the line's number.
bool ler_linha(LineReader* f, std::string* linha, bool* sem_fim = nullptr);

// Appends `conteudo` and CR LF to `f`.
void escrever_linha(LineWriter* f, std::string_view conteudo);

// Opens the register for reading into cliente and empties the scratch file
// into temp. Either cannot be opened: the failure, kErroRegisto with the
// errno (also paragem_do_registo()), both streams closed.
Status open_register_pass();

// Closes both streams, then copies every register line into a freshly
// emptied scratch file, leaving temp open for appending after the last line.
// cliente is left closed. The failures the terminal cannot go on from
// (open_register_pass's, a damaged line: paragem_do_registo()) are
// returned; a read error ends the copy short and erro_leitura_passe() tells.
Status copy_register_to_scratch();

// The encoding the register's names are written in, as the last
// copy_register_to_scratch read the register (charset::EncodingSeen): the
// encoding a new customer's name is written in. Windows-1252 before any.
charset::Encoding codificacao_do_registo();

// Makes the scratch file the register, durably (see above), and closes both
// streams. Fails, with the old register in place, when the pass did not
// read the register to its end (code() the read's errno, message() "Erro
// ao ler ficheiro de clientes (erro N)", or the stop of
// paragem_do_registo() when there is one) or a write, fsync or rename
// failed (code() its errno, message() "Erro ao gravar ficheiro de clientes
// (erro N)"); the message is said on standard error (but for a stop, which
// its caller says). Once the rename is made the change is saved and ok is
// returned; a failed fsync of the folder after it is reported on standard
// error and tried again at the next commit.
Status commit_scratch();

// Closes both streams (whichever are open).
void close_register_pass();

// Puts the register module back as a new process finds it: the pass and
// the readers' stream closed, the names' encoding seen forgotten.
void repor_registo();

// Reads the register for the first active record of `numero`, changing
// nothing: *achado whether there is one (into *r). Fails when the register
// could not be opened or read to its end (code() the errno; message() the
// stop of paragem_do_registo() when the terminal cannot go on, else "Erro
// ao ler ficheiro de clientes (erro N)"), *achado then false.
Status procurar_cartao(int numero, Registo* r, bool* achado);

// A pass for one card, as the look-up makes it: opens the pass and copies
// every line before the first active record of `numero` into the scratch
// file. *achado true: *r holds it and texto its line; the caller writes the
// card's new line to temp and finishes with gravar_passe(). *achado false:
// the card has no active record, or the call failed because the register
// could not be opened or read to its end (as procurar_cartao fails). Unless
// the card was found the pass is closed and nothing was changed. The one
// look-up pass of the register: every operation on one card begins with
// it.
Status passe_ate_cartao(int numero, Registo* r, bool* achado);

// Copies the rest of the pass's register into the scratch file and commits
// (commit_scratch, whose failure it returns). Both streams are closed
// afterwards.
Status gravar_passe();

// The read error of the current (or last) pass's register stream: 0 while
// every read succeeded.
int erro_leitura_passe();

// Opens the register for a reader (list, search), from its first line.
// The reader closes it with close(); a failed read shows in error(). Cannot
// be opened: the reader reads nothing, error() holds the errno and
// paragem_do_registo() kErroRegisto.
LineReader* abrir_registo_leitura();

// The failure the terminal cannot go on from that the register met since
// the last pass or reader was opened (open_register_pass,
// copy_register_to_scratch, abrir_registo_leitura): the register or the
// scratch file cannot be opened (kErroRegisto), a damaged line
// (kErroLinhaLonga). Ok when there is none. The register never ends the
// process: it answers the call's failure as a read error, and the layer
// above stops with this message (console::stop).
Status paragem_do_registo();

// A register read that failed with errno `erro`, in the words the console
// says it with: "Erro ao ler ficheiro de clientes (erro N)".
Status falha_leitura_registo(int erro);

// The failure of a register read that ended with errno `erro`: the stop of
// paragem_do_registo() when there is one (its words are the ones shown),
// else falha_leitura_registo(erro).
Status falha_ao_ler_registo(int erro);

// Removes, from the folder where the register really lives, the new
// registers that terminals stopped dead (a crash or a power cut at the
// instant between naming the new file and renaming it over the register)
// left behind: "<register>.novo-<pid>-<n>" whose process no longer runs.
// Each removal is said on the console. A file of a process still running is
// left alone (if its process is elsewhere, its rename then fails and its
// change is refused, never lost).
void limpar_restos();

// Everything a commit needs to write, checked at start-up: the folder
// where the register really lives, the scratch file (or, while it does not
// exist, the working directory). Ok when all can be written, else the
// failed access's errno and the console stop message naming what cannot.
Status falta_para_gravar();
