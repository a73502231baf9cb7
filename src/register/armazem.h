// What a register keeps, whatever holds it (the files beside the terminal
// or a database shared by the shop's counters): the plain types its
// operations take and give back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "register/diario.h"
#include "register/estorno.h"
#include "register/lista.h"
#include "register/transferencia.h"

// A customer's card as the register holds it. Money in cents.
struct Cliente {
  int cartao = 0;
  std::string nome;
  std::int64_t saldo = 0;
};

// How an operation on the register went.
enum class Resposta {
  kOk,
  kNaoEncontrado,  // no active card of that number
  kJaExiste,       // the card is active already
  kAcimaDoMaximo,  // the new balance would pass kSaldoMaximo
  kRecusado,       // a reversal the register forbids (the reason is given apart)
  kSemLigacao,     // the register could not be reached: see the operation's contract
  kErro,           // anything else went wrong: nothing was applied
  kErroLeitura,    // the register file could not be read to its end: nothing was applied
  kErroGravacao,   // the register file could not be written: nothing was applied
  kErroDiario,     // the journal file could not take the line: nothing was applied
};

// The result of a change: the balances before and after as the register
// saw them, and the journal line that records it (its number and its local
// date and time, "YYYY-MM-DD HH:MM:SS"). Only r is meaningful unless r is
// kOk (kAcimaDoMaximo also gives antes, the balance the card has).
struct Feito {
  Resposta r = Resposta::kErro;
  std::int64_t antes = 0, depois = 0;
  long numero = 0;
  std::string quando;
  int erro = 0;      // kErroDiario: the errno of the journal's failed write
  std::string selo;  // the seal of its journal line (selo.h); "" when the register keeps none
};

// What became of a change whose outcome the register could not tell when
// it was made (the link to it broke while its commit was on its way).
enum class Desfecho {
  kNenhum,      // no such change waits
  kGravada,     // it was applied: Anterior::linha is its journal line
  kNaoGravada,  // it was not: Anterior::linha is the line it would have written
  kPorSaber,    // the register still cannot tell; no other change is made meanwhile
};

struct Anterior {
  Desfecho desfecho = Desfecho::kNenhum;
  Movimento linha;
  // A transfer: its other line (linha is the old card's); numero 0 else.
  Movimento par;
};

// The words for `r` on the console and on the screen.
const char* texto_resposta(Resposta r);

// A fresh operation identity: 128 random bits from the kernel as 32
// lower-case hex digits. The counter makes one before it sends a change and
// sends that same one again when it retries it, so that the register
// applies the change at most once. Never returns a repeated value in
// practice; aborts if the kernel gives no random bytes at all.
std::string novo_op_id();

// The register as the screens see it, whatever holds it: the files beside
// the terminal (ArmazemFicheiro) or a database shared by the shop's
// counters (ArmazemPg). The screens never know which one runs.
//
// Every change takes an operation identity made at the counter before it
// is sent (novo_op_id()); a register that is sent the same one twice
// applies it once. The balances a change gives back are the register's own
// (a database computes them from the balance it holds at that instant, not
// from the one on the screen): the receipts print those.
//
// One card at the counter is one operation: consultar() begins it, and one
// change on that card (registar after kNaoEncontrado; creditar, pagar or
// anular after kOk) or terminar() ends it. Nothing else is asked of the
// register in between but historico().
class Armazem {
 public:
  virtual ~Armazem() = default;

  // ---- One card at the counter ----

  // Looks card `cartao` up and begins its operation. kOk: active, *c holds
  // it. kNaoEncontrado: no active card of that number, a registration may
  // follow. kErroLeitura or kErro: it could not be told (no new customer
  // may be taken), the operation is over. kSemLigacao: the register could
  // not be reached, the operation is over.
  virtual Resposta consultar(int cartao, Cliente* c) = 0;

  // Whether `cartao` may be registered now, changing nothing: kOk when it
  // has no active card, kJaExiste when it has, else kErroLeitura, kErro or
  // kSemLigacao.
  virtual Resposta verificar_novo(int cartao) = 0;

  // Registers `cartao` for `nome` (UTF-8, as typed) with balance 0 (depois
  // 0) and journals REGISTO; the register keeps the name in its own
  // encoding (the files: the one their names already use; a database:
  // UTF-8). kJaExiste when the card is active (another counter may have
  // registered it since verificar_novo). Ends the operation.
  virtual Feito registar(const std::string& op_id, int cartao, const std::string& nome) = 0;

  // Credits `creditado` (the share of the purchase `compra`) and journals
  // CREDITO. kAcimaDoMaximo, changing nothing and leaving the operation
  // open, when the new balance would pass kSaldoMaximo (antes: the balance
  // the card has). Any other answer ends the operation.
  virtual Feito creditar(const std::string& op_id, int cartao, std::int64_t compra,
                         std::int64_t creditado) = 0;

  // Takes `montante` from the balance, which stops at 0, and journals
  // PAGAMENTO. Ends the operation.
  virtual Feito pagar(const std::string& op_id, int cartao, std::int64_t montante) = 0;

  // Annuls the card (its balance stays on its record) and journals
  // ANULACAO. Ends the operation.
  virtual Feito anular(const std::string& op_id, int cartao) = 0;

  // Ends the operation consultar() began with no change (cancel), or does
  // nothing when a change ended it already.
  virtual void terminar() = 0;

  // ---- The menu ----

  // The customer list: the list file written and the same list given to
  // `saida` (lista.h; the printed list is recibos/lista_impressa.h).
  // kSemLigacao: the register could not be reached, nothing was written and
  // `saida` heard nothing.
  virtual ResultadoLista listar(SaidaLista& saida) = 0;

  // The active customers whose name (up to its first NUL byte) holds
  // `texto`, accents and capitals aside (charset::holds), "" matching all, in
  // register order (procura.h). False when the register could not be read
  // whole: *achados holds what was found before.
  virtual bool procurar(std::string_view texto, std::vector<Cliente>* achados) = 0;

  // The newest `maximo` journal lines of card `cartao`, newest first. False
  // when the journal could not be read (the lines are then incomplete).
  virtual bool historico(int cartao, std::size_t maximo, std::vector<Movimento>* linhas) = 0;

  // The last credit, payment, annulment or transfer made at this counter
  // (a transfer: either of its two lines) into
  // *original (*achado false when there is none). False when the journal
  // could not be read.
  virtual bool ultimo_recibo(Movimento* original, bool* achado) = 0;

  // The reversal of journal operation `numero` into *estorno: its number,
  // 0 when that operation was never reversed. False when the journal could
  // not be read.
  virtual bool estorno_de(long numero, long* estorno) = 0;

  // Journals a line that changes no balance: REIMPRESSAO of `refere` (its
  // card and name), GAVETA or FECHO (refere nullptr).
  virtual Feito anotar(const std::string& op_id, Operacao op, const Movimento* refere) = 0;

  // The reversal the menu would make now, changing nothing: the last credit
  // or payment made at this counter into *original, and *recusa why it
  // cannot be reversed (kNenhuma when it can). kOk unless the register
  // could not be asked (kSemLigacao, kErro).
  virtual Resposta preparar_estorno(Movimento* original, Recusa* recusa) = 0;

  // Reverses `original` (from preparar_estorno, this counter's last credit
  // or payment): its card's balance moves back by what it moved and
  // ESTORNO is journaled, into *estorno. Refused with kRecusado and
  // *recusa saying why.
  virtual Feito fazer_estorno(const std::string& op_id, const Movimento& original, Recusa* recusa,
                              Movimento* estorno) = 0;

  // Moves card `antigo`'s whole balance to card `novo` in one change: the
  // old card annulled at 0.00, the new card's balance up by what the old
  // one had; journaled as TRANSFERENCIA, one line per card referring to the
  // other, into *saida (the old card's) and *entrada (the new card's).
  // Refused with kRecusado and *recusa saying why, nothing changed. Ends
  // the operation consultar() began, if any.
  virtual Feito transferir(const std::string& op_id, int antigo, int novo, RecusaTransferencia* recusa,
                           Movimento* saida, Movimento* entrada) = 0;

  // The journal line numbered `numero` into *m (*achado false when there
  // is none): a transfer's other line. False when the journal could not be
  // read.
  virtual bool movimento(long numero, Movimento* m, bool* achado) = 0;

  // The day close's period: this counter's journal lines since its last
  // FECHO, oldest first. False when the journal could not be read.
  virtual bool periodo(std::vector<Movimento>* linhas) = 0;

  // This counter's name when the register is shared by the shop's
  // counters (the day close then names it and sums the whole shop too);
  // "" when the register is this counter's alone.
  virtual std::string balcao_partilhado() const = 0;

  // The shop's lines over periodo()'s span: every counter's journal lines
  // made since this counter's last FECHO, other counters' FECHO lines left
  // out, oldest first; so the counter that closes last in the day gets the
  // shop's whole day. None on a register that is this counter's alone.
  // False when the journal could not be read.
  virtual bool periodo_loja(std::vector<Movimento>* linhas) = 0;

  // The total balance of the active cards in cents and how many there are.
  // False when the register could not be read whole.
  virtual bool saldos(std::int64_t* total, long* cartoes) = 0;

  // After a failed read: whether it failed because the register could not
  // be reached (a database server gone), rather than on a read error.
  virtual bool sem_ligacao() const = 0;

  // After a call that failed (or terminar()): the failure the terminal
  // cannot go on from that it met (the register's files cannot be opened, a
  // damaged register), which the layer above stops on with its message
  // (console::stop); ok when there was none. The register itself never ends
  // the process.
  virtual Status paragem() const { return Status(); }

  // ---- A change whose outcome was unknown ----

  // What became of the last change whose outcome was unknown (asking the
  // register when it is not known yet). The same answer, once known, until
  // anterior_contada(). A register that always knows: kNenhum.
  virtual Anterior anterior() { return {}; }

  // The known answer of anterior() has been given (its receipt printed, the
  // employee told): that change is forgotten for good.
  virtual void anterior_contada() {}
};

// Makes `a` (not owned; it outlives its use) the register every later
// armazem_em_uso() gives; nullptr: the files' register again.
void usar_armazem(Armazem* a);

// The register start-up chose with usar_armazem(), or the files' register
// when it chose none.
Armazem& armazem_em_uso();

// Puts the choice back as at start: the files' register in use again, and
// that register as new (no pass standing at a card). A chosen register is
// not closed: its owner closes it. The register's streams (repor_registo)
// are closed first, or a pass is lost.
void repor_armazem();
