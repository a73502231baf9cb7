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
// Deadlines: no call waits for the server longer than one operation's wait
// (pg_ligacao.h: 5 s unless line 8 gives connect_timeout), the connection
// and every statement of the operation together; past it the operation
// answers kSemLigacao and the next one connects again. The files' import
// and export (armazem_pg_transporte.h) have no such bound.
//
// A change whose commit was sent and never answered may or may not have
// been applied. Its identity and the journal line it would write are kept
// (in the file given to guardar_pendentes_em(), durably, so that a restart
// keeps them too) until the server tells which: before any other call, the
// server is asked whether that identity is in the journal, under the
// shop's lock (so the old transaction, if still alive, has ended first).
// Until it is known no other change or read is made; once it is known,
// anterior() gives it.
//
// Not thread-safe: one object per thread (each holds its own connection).
#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "register/armazem.h"
#include "register/diario.h"
#include "register/estorno.h"

class ArmazemPg : public Armazem {
 public:
  // The schema version this program writes; abrir() refuses a newer one.
  static constexpr int kVersao = 5;

  // Connects with `ligacao` (libpq's "keyword=value ..." or a
  // "postgresql://" URI; the PG* variables, the password file and sslmode
  // work as libpq makes them work; "" takes everything from them) as counter
  // `balcao`, then makes the schema if the database has none, brings an
  // older one up to kVersao, and refuses a newer one. nullptr on failure,
  // with *erro set to one console line naming the server's host, port,
  // database and user (libpq's parsed options, never the text itself) and
  // the server's own words as they are: a malformed text, a server that
  // cannot be reached (within the wait), a refused password, a schema
  // newer than this program. `ligacao` is not kept: libpq keeps the
  // password, when the text has one, inside the connection.
  static std::unique_ptr<ArmazemPg> abrir(const std::string& ligacao, const std::string& balcao,
                                          std::string* erro);

  ~ArmazemPg() override;
  ArmazemPg(const ArmazemPg&) = delete;
  ArmazemPg& operator=(const ArmazemPg&) = delete;

  // ---- Changes ----
  //
  // Each returns what the database did. kSemLigacao: the server could not
  // be reached within the wait, even after one new connection and one
  // resend; the change was not applied, except when the link broke while
  // the commit itself was on its way (then it may have been): it is then
  // kept until the server tells which (anterior()), and never applied
  // twice. Also kSemLigacao, changing nothing, while an earlier change is
  // still in doubt. kErro: nothing was applied.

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
  ResultadoLista listar(SaidaLista& saida) override;
  // This counter's last credit, payment, annulment or transfer.
  bool ultimo_recibo(Movimento* original, bool* achado) override;
  // The ESTORNO line that refers to `numero`, whichever counter made it.
  bool estorno_de(long numero, long* estorno) override;
  Feito anotar(const std::string& op_id, Operacao op, const Movimento* refere) override;
  // estornar() tried inside a transaction that is rolled back: what it
  // would reverse and why it would refuse, with nothing changed.
  Resposta preparar_estorno(Movimento* original, Recusa* recusa) override;
  // estornar(): this counter's last credit or payment, which is `original`
  // unless this counter's name made another change in between (two
  // terminals given one name). *estorno gets the ESTORNO line written.
  Feito fazer_estorno(const std::string& op_id, const Movimento& original, Recusa* recusa,
                      Movimento* estorno) override;
  // One transaction: both cards changed by relative updates under the
  // shop's lock, the two journal lines numbered one after the other; the
  // old card's line carries the op_id. At most once, as every change.
  Feito transferir(const std::string& op_id, int antigo, int novo, RecusaTransferencia* recusa,
                   Movimento* saida, Movimento* entrada) override;
  bool movimento(long numero, Movimento* m, bool* achado) override;
  // periodo(true, ...): this counter's lines since its last FECHO.
  bool periodo(std::vector<Movimento>* linhas) override;
  // The name from line 9 of the configuration.
  std::string balcao_partilhado() const override { return balcao_; }
  bool periodo_loja(std::vector<Movimento>* linhas) override;
  // The sum and count of the active cards' balances.
  bool saldos(std::int64_t* total, long* cartoes) override;
  // Whether the connection is down (after a failed read or change).
  bool sem_ligacao() const override;
  // The change in doubt, asked of the server when not known yet.
  Anterior anterior() override;
  // Forgets the change whose outcome anterior() gave, and its file.
  void anterior_contada() override;

  // ---- The terminal ----

  // Keeps a change in doubt in file `caminho` (replaced durably; removed
  // once anterior_contada()), and takes up the one a previous run left
  // there. False with *erro when that file cannot be read as one.
  bool guardar_pendentes_em(const std::string& caminho, std::string* erro);

  // Where every failed call writes its one line (the server's own words),
  // e.g. stderr; nullptr (the default): nowhere.
  void dizer_erros_em(std::FILE* consola) { consola_ = consola; }

  // The database and its host as the connection holds them, for the
  // console: "DB em HOST" (HOST the socket's folder on a Unix socket).
  // Never the connection text, the user or the password.
  std::string servidor() const;

  // The last failure, as one line without the password ("" after success).
  const std::string& ultimo_erro() const { return erro_; }

  // For tests: called inside a change's transaction after each statement,
  // with its step: 1 the journal number taken, 2 the op_id looked up, 3 the
  // card changed (or read), 4 the journal line written, before the commit.
  // nullptr (the default) in the terminal.
  static void (*gancho)(int passo);

  // A statement's parameter (defined in armazem_pg_comum.h).
  struct Valor;

 private:
  enum class Passo { kFeito, kLigacao, kErro };
  using Resultado = std::unique_ptr<PGresult, void (*)(PGresult*)>;
  // How far one try of a change went.
  struct Tentativa {
    bool visto = false;   // its op_id was looked up, under the shop's lock
    bool commit = false;  // its COMMIT was sent
    Movimento linha;      // the journal line it would write
    Movimento par;        // a transfer's second line (numero 0: none)
  };
  // A change in doubt.
  struct Pendente {
    std::string op_id;
    Movimento linha;
    Movimento par;  // a transfer's second line (numero 0: none)
  };

  // The files' import and export and the check of the books
  // (armazem_pg_transporte.h) run their statements through the steps below.
  friend class TransportePg;

  ArmazemPg(PGconn* c, std::string balcao, long long espera_ms);

  // The session's notices cut to warnings, then, inside one transaction
  // under the schema's lock (armazem_pg_esquema.cpp): makes the schema when
  // the database has none, brings an older one up to kVersao, refuses a
  // newer one. False with *porque saying why (the place not said).
  bool preparar_esquema(std::string* porque);

  // The deadline of an operation starting now (or none).
  void comecar(bool sem_prazo = false);
  // Whether the connection can be used (not broken, no deadline missed).
  bool ligado() const;
  // One statement with its parameters (never pasted into the SQL text),
  // within the operation's deadline.
  Resultado executar(const char* sql, const std::vector<Valor>& valores);
  // A fixed text of several statements, checked to succeed.
  Passo correr_texto(const char* sql);
  // Why the last statement failed: the server's words, or the wait.
  std::string porque(const PGresult* r) const;
  // Ends the transaction open on the connection after a step that gave
  // `p` (its ROLLBACK, unless `p` is kLigacao: a broken connection has
  // ended it on the server already): `p`, or kLigacao when the connection
  // is gone by then.
  Passo desistir(Passo p);
  // Records why the statement that gave `r` failed (erro_, motivo_) and
  // tells whether the connection is gone.
  Passo falhou(const PGresult* r);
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
  // Seals *m (its number and time set) after the journal's newest row,
  // inside the change's transaction: m->selo.
  Passo selar(Movimento* m);
  // One try of a change, in one transaction: numerar(), then
  // procurar_aplicada(), then `mudanca`, escrever_linhas() and confirmar().
  Passo tentar(const std::string& op_id, bool muda_registo,
               const std::function<Passo(Movimento* m, Feito* f)>& mudanca, Feito* f, Tentativa* t);
  // BEGIN, and the shop's journal counter taken (the shop's lock, held to
  // the commit; the register marked changed since its import when
  // `muda_registo`): *numero the change's journal number.
  Passo numerar(bool muda_registo, long* numero);
  // Whether `op_id` is in the journal already (*aplicada); if so the
  // transaction is ended and *f gets what that change gave.
  Passo procurar_aplicada(const std::string& op_id, bool* aplicada, Feito* f, Tentativa* t);
  // The journal line *m (numbered and dated) sealed and written, and a
  // transfer's second line (segunda_) numbered next, sealed and written.
  Passo escrever_linhas(const std::string& op_id, Movimento* m);
  // The COMMIT of the change that wrote `m`, and *f from it.
  Passo confirmar(const Movimento& m, Feito* f, Tentativa* t);
  // Runs a read in an operation of its own, once the change in doubt (if
  // any) is settled; resent once over a new connection when the first
  // broke. sem_prazo: no deadline (armazem_pg_transporte.h).
  bool ler(const std::function<Passo()>& leitura, bool sem_prazo = false);
  // The read itself, within the deadline set.
  bool repetir(const std::function<Passo()>& leitura);
  // Asks the server what became of the change in doubt. True when no
  // change is in doubt any more (none, or now known).
  bool resolver_pendente();
  // Keeps `p` as the change in doubt, durably when a file was given.
  void guardar_pendente(const Pendente& p);
  // erro_ on the console, when one was given.
  void dizer_erro() const;
  bool ler_movimentos(const char* sql, const std::vector<Valor>& valores, std::vector<Movimento>* linhas);
  std::string onde() const;

  PGconn* ligacao_;
  std::string balcao_;
  std::string erro_;
  // The wait of one operation, and the current one's deadline.
  long long espera_ms_;
  long long prazo_ = 0;
  // A call missed its deadline or lost the connection: connect again first.
  bool quebrada_ = false;
  // The last call's deadline passed.
  bool expirou_ = false;
  // The last failure's reason alone (erro_ without the place).
  std::string motivo_;
  std::FILE* consola_ = nullptr;
  // The change in doubt, what became of it once known, and its file.
  std::optional<Pendente> pendente_;
  std::optional<Anterior> resolvida_;
  std::string caminho_pendente_;
  // A change made as a trial only: rolled back once it is known what it
  // would do.
  bool ensaio_ = false;
  // The journal line the last change wrote (or found written already).
  Movimento escrito_;
  // A transfer's second line: set by its change inside the transaction
  // (written after the first line, numbered next), then what was written.
  std::optional<Movimento> segunda_;
  Movimento escrito_par_;
};
