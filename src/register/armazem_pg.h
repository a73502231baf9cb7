// The register and the journal in a PostgreSQL database shared by the
// shop's counters (docs/base_de_dados.md describes the tables).
//
// Every change is one transaction in which the database computes the new
// balance from the balance it holds, writes the journal line in the same
// transaction and gives back the balances before and after as it saw them:
// two counters changing one card at once never lose either change, and a
// counter that dies at any instant leaves nothing half made.
//
// At most once: every change carries an operation identity made at the
// counter before it is sent (novo_op_id()). The journal holds each identity
// once; a change sent again with an identity already applied applies
// nothing and gives back what the first one gave. So a change whose answer
// was lost with the connection is simply sent again.
//
// The journal's numbers are one sequence for the whole shop with no gaps
// among committed lines: the transaction takes the next number from a
// one-row counter, which also orders every change of the shop one after the
// other. Each line records the counter's name and the counter's wall clock
// (platform/clock.h) as the file journal writes it.
//
// It is the terminal's register when the configuration names a server
// (Armazem): a look-up begins nothing on the server (each change is whole
// in itself), and "this counter" is the name given to abrir().
//
// Not thread-safe: one object per thread (each holds its own connection).
#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "register/armazem.h"
#include "register/diario.h"
#include "register/estorno.h"

class ArmazemPg : public Armazem {
 public:
  // The schema version this program writes; abrir() refuses a newer one.
  static constexpr int kVersao = 3;

  // Connects with `ligacao` (libpq's "keyword=value ..." or a
  // "postgresql://" URI; the PG* variables, the password file and sslmode
  // work as libpq makes them work; "" takes everything from them) as counter
  // `balcao`, then makes the schema if the database has none, brings an
  // older one up to kVersao, and refuses a newer one. nullptr on failure,
  // with *erro set to one console line naming the server's host and port
  // and never the password: a malformed text, a server that cannot be
  // reached, a refused password, a schema newer than this program.
  static std::unique_ptr<ArmazemPg> abrir(const std::string& ligacao, const std::string& balcao,
                                          std::string* erro);

  ~ArmazemPg() override;
  ArmazemPg(const ArmazemPg&) = delete;
  ArmazemPg& operator=(const ArmazemPg&) = delete;

  // ---- Changes ----
  //
  // Each returns what the database did. kSemLigacao: the server could not
  // be reached, even after one new connection and one resend; the change
  // was not applied, except when the link broke while the commit itself was
  // on its way (then it may have been): sending the same op_id again later
  // tells which, and never applies it twice. kErro: nothing was applied.

  // Registers card `cartao` (1 and above) for `nome` (no "#", CR or LF)
  // with balance 0, appended to the register as the file register appends
  // it, and journals REGISTO. kJaExiste when the card is active (the
  // database's unique index on active cards refuses it).
  Feito registar(const std::string& op_id, int cartao, const std::string& nome) override;

  // Adds `creditado` (the share of the purchase `compra`, parte_creditada)
  // to the card's balance and journals CREDITO. kAcimaDoMaximo, changing
  // nothing, when the new balance would pass kSaldoMaximo; kNaoEncontrado
  // when the card is not active.
  Feito creditar(const std::string& op_id, int cartao, std::int64_t compra, std::int64_t creditado) override;

  // Takes `montante` from the card's balance, which stops at 0 (the
  // shortfall is neither recorded nor returned), and journals PAGAMENTO.
  Feito pagar(const std::string& op_id, int cartao, std::int64_t montante) override;

  // Annuls the card (its record keeps its balance) and journals ANULACAO.
  Feito anular(const std::string& op_id, int cartao) override;

  // Reverses the last credit or payment made at this counter, as
  // estorno.h does with the files: its card's balance moves back by what
  // it moved, and ESTORNO (referring to it) is journaled. Refused with
  // kRecusado and *recusa saying why (kSemOperacao, kJaEstornada,
  // kCartaoAnulado, kSaldoGasto, kAcimaDoMaximo); *recusa is kNenhuma
  // otherwise. *original (when given) gets the line reversed or refused.
  Feito estornar(const std::string& op_id, Recusa* recusa, Movimento* original = nullptr);

  // Journals a line that changes no balance: REIMPRESSAO (refere: the line
  // reprinted), GAVETA or FECHO; card 0 for none. The name is the referred
  // line's, else the card's. kErro for any other operation.
  Feito anotar(const std::string& op_id, Operacao op, long refere, int cartao);

  // ---- Reads ----
  //
  // Each is false when the database could not be read (ultimo_erro() says
  // why); the output is then incomplete.

  // The active card `cartao` into *c: kOk, kNaoEncontrado, kSemLigacao or
  // kErro.
  Resposta consultar(int cartao, Cliente* c) override;

  // Every active customer, in register order (the order of registration).
  bool clientes(std::vector<Cliente>* lista);

  // What procurar_nomes() finds in the same register: the active records
  // (the cards, and any later imported record of a number already seen,
  // which the file search lists too) whose name (up to its first NUL byte, which is how it is given back)
  // holds `texto` as one run of bytes, capitals distinct, "" matching all,
  // in register order.
  bool procurar(std::string_view texto, std::vector<Cliente>* achados) override;

  // Every journal line, oldest first.
  bool diario(std::vector<Movimento>* linhas);

  // The newest `maximo` lines of card `cartao`, newest first, as
  // historico_do_cartao() gives them.
  bool historico(int cartao, std::size_t maximo, std::vector<Movimento>* linhas) override;

  // The day close's period, oldest first: the lines made at this counter
  // since its last FECHO (so_este_balcao), or the shop's lines since the
  // last FECHO of any counter.
  bool periodo(bool so_este_balcao, std::vector<Movimento>* linhas);

  // ---- The terminal's register (Armazem) ----

  // kOk when `cartao` has no active card, kJaExiste when it has.
  Resposta verificar_novo(int cartao) override;
  // Nothing: every change is whole in itself.
  void terminar() override {}
  // The list from clientes(), each card as the file register shows it: a
  // line not changed since it was imported or registered with its fields
  // as they stand ("0" for a new card's balance), else the number and
  // texto_euros of the balance. Nothing written or printed when the
  // database could not be read (kSemLigacao, kErroLeitura).
  ResultadoLista imprimir_lista() override;
  // This counter's last credit, payment or annulment.
  bool ultimo_recibo(Movimento* original, bool* achado) override;
  Feito anotar(const std::string& op_id, Operacao op, const Movimento* refere) override;
  // estornar() tried inside a transaction that is rolled back: what it
  // would reverse and why it would refuse, with nothing changed.
  Resposta preparar_estorno(Movimento* original, Recusa* recusa) override;
  // estornar(): this counter's last credit or payment, which is `original`
  // unless this counter's name made another change in between (two
  // terminals given one name). *estorno gets the ESTORNO line written.
  Feito fazer_estorno(const std::string& op_id, const Movimento& original, Recusa* recusa,
                      Movimento* estorno) override;
  // periodo(true, ...): this counter's lines since its last FECHO.
  bool periodo(std::vector<Movimento>* linhas) override;
  // The name from line 9 of the configuration.
  std::string balcao_partilhado() const override { return balcao_; }
  bool periodo_loja(std::vector<Movimento>* linhas) override;
  // The sum and count of the active cards' balances.
  bool saldos(std::int64_t* total, long* cartoes) override;
  // Whether the connection is down (after a failed read or change).
  bool sem_ligacao() const override;

  // ---- Files ----

  // Reads the register file `registo_path` (and the journal file
  // `diario_path`, unless it is "") into a database that holds no card and
  // no journal line yet, keeping every line's place and exact bytes, so
  // that exportar() gives the same files back byte for byte until a change
  // is made. Imported journal lines count as this counter's. All or
  // nothing: false with *erro (one console line) changes nothing.
  bool importar(const std::string& registo_path, const std::string& diario_path, std::string* erro);

  // Writes the register and the journal as the files the terminal keeps:
  // the lines imported and not changed since, byte for byte; the others as
  // the file register and the file journal write them (and, once the
  // register has changed, every register line ending CR LF, as each
  // rewrite of the file does). Each file is replaced durably (files.h: a
  // new file written, fsynced and renamed over the old, then the folder
  // fsynced). False with *erro when either could not be read or written.
  bool exportar(const std::string& registo_path, const std::string& diario_path, std::string* erro);

  // The last failure, as one line without the password ("" after success).
  const std::string& ultimo_erro() const { return erro_; }

  // For tests: called inside a change's transaction after each statement,
  // with its step: 1 the journal number taken, 2 the op_id looked up, 3 the
  // card changed (or read), 4 the journal line written, before the commit.
  // nullptr (the default) in the terminal.
  static void (*gancho)(int passo);

  // A statement's parameter (defined with the statements).
  struct Valor;

 private:
  enum class Passo { kFeito, kLigacao, kErro };
  using Resultado = std::unique_ptr<PGresult, void (*)(PGresult*)>;

  ArmazemPg(PGconn* c, std::string balcao);

  // One statement with its parameters (never pasted into the SQL text).
  Resultado executar(const char* sql, const std::vector<Valor>& valores);
  // Runs `sql` and checks it gave `esperado`; on failure records the error
  // and tells whether the connection is gone.
  Passo correr(const char* sql, const std::vector<Valor>& valores, ExecStatusType esperado, Resultado* r);
  // A new connection in place of a broken one. False when the server is
  // still out of reach.
  bool religar();
  // Runs one change: `mudanca` fills the journal line (or refuses) inside
  // the transaction; resent once with the same op_id over a new connection
  // when the first one broke.
  Feito mudar(const std::string& op_id, bool muda_registo,
              const std::function<Passo(Movimento* m, Feito* f)>& mudanca);
  Passo tentar(const std::string& op_id, bool muda_registo,
               const std::function<Passo(Movimento* m, Feito* f)>& mudanca, Feito* f);
  // Runs a read; resent once over a new connection when the first broke.
  bool ler(const std::function<Passo()>& leitura);
  bool ler_movimentos(const char* sql, const std::vector<Valor>& valores, std::vector<Movimento>* linhas);
  std::string onde() const;

  PGconn* ligacao_;
  std::string balcao_;
  std::string erro_;
  // A change made as a trial only: rolled back once it is known what it
  // would do.
  bool ensaio_ = false;
  // The journal line the last change wrote (or found written already).
  Movimento escrito_;
};
