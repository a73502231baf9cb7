// The journal of operations "Diario de operacoes.csv": one line per
// operation the terminal made, only ever appended, beside the register.
//
// A heading line, then one line per operation; fields separated by ";",
// every line ending CR LF, as the list export (a journal saved by an editor
// with CR alone ends its lines so, and the lines added to it too). A field
// holding ";", a double quote, CR or LF is quoted as CSV does (a double
// quote doubled), so a spreadsheet opens it as it is. Columns:
//
//   number; date and time; operation; number referred to; card; name;
//   amount; credited share; balance before; balance after; seal
//
// The seal (selo.h) chains every line to the one before it, so that a
// change made to the file outside the terminal shows. A journal started
// before the seal keeps its heading and its lines as they are; the lines
// added to it are sealed, the chain starting at the first of them.
//
// Money as the register writes it ("12.50"); an absent value is an empty
// field. Numbers go 1, 2, 3, ... and a number is never given twice: the
// next one follows every number the newest lines hold.
//
// How the journal and the register stay one story (kill -9 at any instant):
// an operation's line is appended and fsynced before the register commit
// begins, and the receipt prints only after the commit. Before the line, a
// mark naming the operation ("diario_pendente.dat": its number, where its
// line starts, the bytes it appends and the register file as it was) is
// written and fsynced; it is emptied once the operation is done (committed,
// or its line taken back). A commit that fails takes its line back at once
// (the journal is cut back to where it was). At start-up verificar_diario()
// settles what a stop left, from the mark alone: the line of the operation
// it names goes when the register the operation found is still the same
// file (the commit never happened), or, for an operation that changes no
// register, when the line is not whole. No other line is ever changed or
// removed: a whole last line that lost its line end gets it back, anything
// else is left as it is; a register that does not hold the journal's newest
// change is said ("Registo e diario nao conferem: operacao N"), never
// guessed at. Each event is said on the console.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

constexpr const char* kFicheiroDiario = "Diario de operacoes.csv";
// The mark of the operation under way (see above); empty between operations.
constexpr const char* kFicheiroPendente = "diario_pendente.dat";
constexpr const char* kCabecalhoDiario =
    "Numero;Data e hora;Operacao;Refere;Cartao;Nome;Montante;Creditado;Saldo antes;Saldo depois";
// The heading of a journal started with the seal.
constexpr const char* kCabecalhoDiarioSelado =
    "Numero;Data e hora;Operacao;Refere;Cartao;Nome;Montante;Creditado;Saldo antes;Saldo depois;Selo";

enum class Operacao {
  kCredito,
  kPagamento,
  kAnulacao,
  kRegisto,
  kEstorno,
  kReimpressao,
  kGaveta,
  kFecho,
  kTransferencia,
};

// "CREDITO", "PAGAMENTO", "ANULACAO", "REGISTO", "ESTORNO", "REIMPRESSAO",
// "GAVETA", "FECHO", "TRANSFERENCIA".
const char* nome_operacao(Operacao op);

// One journal line. Money in cents.
struct Movimento {
  long numero = 0;
  std::string quando;  // local "YYYY-MM-DD HH:MM:SS"
  Operacao op = Operacao::kGaveta;
  long refere = 0;  // the operation a reprint or reversal refers to, a transfer's other line; 0 none
  int cartao = 0;   // 0: none
  std::string nome;
  std::optional<std::int64_t> montante;   // purchase (credit) or amount (payment)
  std::optional<std::int64_t> creditado;  // credits only
  std::optional<std::int64_t> antes, depois;
  std::string selo;  // the line's seal (selo.h); "" for a line from before the seal
};

// The line of `m`, without its seal and its line end.
std::string linha_diario(const Movimento& m);

// Reads a journal line (line end stripped) into *m, sealed (its last field
// a seal, into m->selo) or from before the seal (m->selo ""). False for the
// heading and for anything that is not a journal line (a line whose seal
// was cut short among them).
bool ler_movimento(std::string_view linha, Movimento* m);

// `t` as local "YYYY-MM-DD HH:MM:SS".
std::string data_hora(std::time_t t);

// ---- The file ----

// The words for a journal that could not take a line, its write having
// failed with errno `erro`: "Erro ao gravar o diario de operacoes (erro N)",
// as the console and the failed appends say it.
std::string texto_falha_diario(int erro);

// Appends `m` durably, numbered after the journal's last line, stamped
// with the clock's local time and sealed after the newest journal line's
// seal (an unsealed newest line: the chain starts here), the three written
// into *m; its mark written and fsynced first. A journal that does not
// exist is started with its heading (kCabecalhoDiarioSelado);
// a new journal or mark gets the register's group (where the system allows
// it) and permission bits. Ok once the line is on disk (fsynced, and the
// folder fsynced when the file was new). Fails when it could not be
// written, and then the journal is as it was: code() the errno (errno
// holds it too), message() "Erro ao gravar o diario de operacoes (erro
// N)". An operation that changes the register (credit, payment, annulment,
// registration, reversal) keeps its mark until concluir_no_diario() or
// retirar_do_diario(); any other is done once its line is.
Status acrescentar_ao_diario(Movimento* m);

// A transfer's two lines, one per card, appended as acrescentar_ao_diario
// appends one, in a single write under a single mark: `saida` (the card the
// balance leaves) numbered n, `entrada` (the card it goes to) n + 1, each
// referring to the other, both stamped with the same time. Written and
// taken back (retirar_do_diario) together: the journal never holds one
// without the other.
Status acrescentar_par_ao_diario(Movimento* saida, Movimento* entrada);

// Whether acrescentar_ao_diario() seals its lines: always, but for the
// benchmark that measures what the seal costs an operation, which appends
// lines as they were before the seal while it is false.
extern bool diario_selado;

// The register commit of the line just appended was made: its mark is
// emptied.
void concluir_no_diario();

// Takes the line just appended back out, after the operation it announced
// could not be made: the journal is cut back to its size before it and
// fsynced, and the mark emptied. When that fails the cut is kept pending
// (and the mark, for the next start), tried again before the next line is
// appended, and that line is refused while it still fails: a line never
// stands for a change that was not made. Fails while the cut is still
// pending: code() the cut's errno, message() "Erro ao cortar o diario de
// operacoes (erro N)". Ok when there was no line to take back.
Status retirar_do_diario();

// Whether a take-back's cut failed and is still to be made before the next
// line is appended (see retirar_do_diario).
bool corte_pendente_no_diario();

// Forgets what the journal's writing keeps between calls: the line that
// retirar_do_diario() would take back and a cut left pending, as at the
// start of a run, and seals new lines again (diario_selado). Touches no
// file (a mark stays for verificar_diario).
void repor_diario();

// The journal is read from its end in blocks: a small first one (most
// readers want the newest lines only), then large ones.
constexpr std::size_t kPrimeiroBlocoDiario = std::size_t{1} << 14;
constexpr std::size_t kBlocoDiario = std::size_t{1} << 20;

// Visits the journal's lines newest first (the heading and unreadable lines
// passed over) until `visitar` returns false. Reads the file from its end
// in large blocks, so the newest lines cost the same on any journal size.
// False, with errno set, on a read error (the lines visited were good); a
// missing journal has no lines.
bool percorrer_diario(const std::function<bool(const Movimento&)>& visitar);

// The newest `maximo` lines of card `numero`, newest first, into *linhas.
// The lines of other cards are passed over on their card field alone, so a
// look-up costs little more than reading the file from its end. False, with
// errno set, on a read error.
bool historico_do_cartao(int numero, std::size_t maximo, std::vector<Movimento>* linhas);

// The start-up check (see above). Returns the console lines for what it
// found and did, one per event; none when the journal was whole and agrees
// with the register. *desacordo, when given, gets "Registo e diario nao
// conferem: operacao N" when the register does not hold the journal's
// newest change (N its number; also among the lines returned), else "". A
// journal that cannot be read or cut is said on the console and left as it
// is (its operations are refused later, when it cannot be written).
std::vector<std::string> verificar_diario(std::string* desacordo = nullptr);

// Reads the whole journal oldest first: every line goes through the seal
// check into *selos (selo.h), and every journal line is handed to `cada`
// (when given). False with errno on a read error; a missing journal has no
// lines.
struct ResultadoSelos;
bool conferir_selos(ResultadoSelos* selos, const std::function<void(const Movimento&)>& cada = nullptr);

// The start-up's look at the seals: "Diario alterado fora do terminal:
// linha N" for the journal's first line (N counted in the file, the heading
// line 1) whose seal does not match; "" when the chain is whole, or the
// journal cannot be read (said by verificar_diario).
std::string quebra_no_diario();
