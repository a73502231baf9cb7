// The register in PostgreSQL against the register in files, and two counters
// on one card.
//
//   base_dados_bench [directory]    (default: $TMPDIR or /tmp)
//   base_dados_bench prazos [TEXT]  the deadlines' figures (3 below)
//
// Connects as libpq's PG* variables say and wipes that database's public
// schema: run it on a server of its own (bench/base_dados.sh starts one).
//
// 1. A transaction on registers of 100,000 and 1,000,000 customers. The
//    register file is made in a fresh folder under `directory` (a heading,
//    then active records, as registo_bench makes it) and imported into the
//    empty database (the load time is printed). A database transaction is
//    what a counter does for a credit: ArmazemPg::consultar, then
//    ArmazemPg::creditar, its commit waiting for the server's disk. The
//    file register's transaction is the look-up pass with one changed
//    record and the durable commit (as in registo_bench). Both on cards
//    spread over the register, measured alternately so both see the same
//    disk; medians; the ratio is database / file.
//
// 3. (prazos) The deadlines. (a) What they cost a normal operation: the
//    statements of a credit (BEGIN, the counter row, the op_id look-up,
//    the card, the journal line, COMMIT) 1,000 times through the
//    deadline-bound calls (pg_ligacao: non-blocking send, poll() with a
//    deadline, on a connection with the keepalive and user-timeout
//    options) against the same statements through libpq's blocking
//    PQexecParams on a plain connection, alternately; medians and their
//    difference. (b) How long the counter takes to say "Sem ligacao ao
//    servidor" when its backend stops (SIGSTOP), for a look-up and a
//    credit (medians of 5). (c) With TEXT (a connection text to a server
//    whose machine can be made unreachable) and the commands in
//    $TV_CORTAR and $TV_REPOR: a look-up on a working connection after
//    the machine is cut off, and a fresh connection to it.
//
// 2. Two counters on one card: two processes, each with its own connection,
//    crediting and paying the same card by turns for a fixed number of
//    operations each, started together; the operations per second of both
//    together beside one counter alone doing the same number, alternately
//    over a few rounds (medians). The card's balance and the journal's
//    length are checked at the end.
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "funcoes.h"
#include "register/armazem_pg.h"
#include "register/armazem_pg_transporte.h"
#include "register/pg_ligacao.h"
#include "register/registo.h"

namespace {

using Relogio = std::chrono::steady_clock;

double ms_desde(Relogio::time_point t0) {
  return std::chrono::duration<double, std::milli>(Relogio::now() - t0).count();
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void morrer(const std::string& porque) {
  std::fprintf(stderr, "base_dados_bench: %s\n", porque.c_str());
  std::exit(1);
}

// Drops every table: the next ArmazemPg::abrir makes the schema anew.
void esvaziar_base() {
  PGconn* c = PQconnectdb("");
  if (PQstatus(c) != CONNECTION_OK) morrer(PQerrorMessage(c));
  PGresult* r =
      PQexec(c, "SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public");
  if (PQresultStatus(r) != PGRES_COMMAND_OK) morrer(PQerrorMessage(c));
  PQclear(r);
  PQfinish(c);
}

std::unique_ptr<ArmazemPg> abrir(const std::string& balcao) {
  std::string erro;
  auto a = ArmazemPg::abrir("", balcao, &erro);
  if (!a) morrer(erro);
  return a;
}

// A register of `linhas` lines (a heading, then active records).
void criar_registo(int linhas) {
  FILE* f = std::fopen(kFicheiroRegisto, "w");
  if (!f) morrer("cannot write the register");
  std::fputs("Clientes\r\n", f);
  for (int n = 1; n < linhas; ++n) std::fprintf(f, "1#%d#%d.%02d#CLIENTE %d#\r\n", n, n % 5000, n % 100, n);
  std::fclose(f);
}

// The file register's transaction: the card verification's pass with card
// `alvo`'s record changed, then the commit.
void passe(int alvo, int volta) {
  if (!open_register_pass().ok()) std::exit(2);
  Registo r;
  while (ler_linha(cliente, &texto)) {
    if (parse_record(texto, &r) && r.cartao_valido && r.cartao == alvo) {
      escrever_linha(temp, linha_registo('1', alvo, std::to_string(volta) + ".00", r.nome));
      flag_atraso = 0;
      continue;
    }
    escrever_linha(temp, texto);
  }
  if (flag_atraso == 0) {
    if (!commit_scratch().ok()) morrer("file commit failed");
  } else {
    close_register_pass();
  }
}

// The database's transaction for a credit: the card looked up, then
// credited (one cent on a one-euro purchase).
void transacao_base(ArmazemPg* a, int cartao) {
  Cliente c;
  if (a->consultar(cartao, &c) != Resposta::kOk) morrer("look-up failed: " + a->ultimo_erro());
  if (a->creditar(novo_op_id(), cartao, 100, 1).r != Resposta::kOk)
    morrer("credit failed: " + a->ultimo_erro());
}

// Card number k of a spread over 1..clientes-1 (the register's cards).
int cartao_espalhado(int k, int clientes) {
  return static_cast<int>((static_cast<long long>(k) * 7919) % (clientes - 1)) + 1;
}

void transacoes(const std::string& base) {
  struct Tamanho {
    int linhas, voltas_ficheiro, base_por_volta;
  } tamanhos[] = {{100000, 15, 20}, {1000000, 7, 40}};
  const std::string origem = std::filesystem::current_path().string();

  std::printf(
      "== a transaction: database (consultar + creditar, commit) vs file register (pass + commit) ==\n");
  std::printf("%9s %8s %8s %10s %8s %10s %8s\n", "customers", "load", "db runs", "db", "file", "file",
              "db/file");
  std::printf("%9s %8s %8s %10s %8s %10s %8s\n", "", "s", "", "ms/txn", "runs", "ms/txn", "");
  for (const auto& t : tamanhos) {
    std::string modelo = base + "/tolvenar-bench-XXXXXX";
    if (!::mkdtemp(modelo.data())) morrer("mkdtemp failed");
    std::filesystem::current_path(modelo);
    criar_registo(t.linhas);

    esvaziar_base();
    auto a = abrir("bench");
    std::string erro;
    const auto c0 = Relogio::now();
    if (!importar_ficheiros(*a, kFicheiroRegisto, "", &erro)) morrer(erro);
    const double carga = ms_desde(c0) / 1e3;

    passe(1, 0);  // warm the page cache and the buffers
    transacao_base(a.get(), 1);
    std::vector<double> b, f;
    int k = 0;
    for (int v = 1; v <= t.voltas_ficheiro; ++v) {
      for (int n = 0; n < t.base_por_volta; ++n) {
        const auto t0 = Relogio::now();
        transacao_base(a.get(), cartao_espalhado(++k, t.linhas));
        b.push_back(ms_desde(t0));
      }
      const auto t0 = Relogio::now();
      passe(cartao_espalhado(++k, t.linhas), v);
      f.push_back(ms_desde(t0));
    }
    const double mb = mediana(b), mf = mediana(f);
    std::printf("%9d %8.1f %8zu %10.2f %8zu %10.2f %8.3f\n", t.linhas, carga, b.size(), mb, f.size(), mf,
                mb / mf);
    std::fflush(stdout);

    a.reset();
    std::filesystem::current_path(origem);
    std::filesystem::remove_all(modelo);
  }
}

// `balcoes` counters, each a process with its own connection, each making
// `operacoes` changes on card 1 by turns (a credit of 1.00, a payment of
// 1.00), released at once. Returns the seconds from the release to the
// last one's end.
double balcoes_juntos(int balcoes, int operacoes) {
  int pronto[2], partida[2];
  if (::pipe(pronto) != 0 || ::pipe(partida) != 0) morrer("pipe failed");
  std::vector<pid_t> filhos;
  for (int b = 0; b < balcoes; ++b) {
    const pid_t p = ::fork();
    if (p < 0) morrer("fork failed");
    if (p == 0) {
      ::close(pronto[0]);
      ::close(partida[1]);
      std::string erro;
      auto a = ArmazemPg::abrir("", "balcao" + std::to_string(b + 1), &erro);
      if (!a) {
        std::fprintf(stderr, "base_dados_bench: %s\n", erro.c_str());
        ::_exit(2);
      }
      char c = 1;
      if (::write(pronto[1], &c, 1) != 1) ::_exit(3);
      (void)!::read(partida[0], &c, 1);  // returns at the release (end of file)
      for (int n = 0; n < operacoes; ++n) {
        const Feito f = n % 2 == 0 ? a->creditar(novo_op_id(), 1, 100, 100) : a->pagar(novo_op_id(), 1, 100);
        if (f.r != Resposta::kOk) ::_exit(4);
      }
      a.reset();
      ::_exit(0);
    }
    filhos.push_back(p);
  }
  ::close(pronto[1]);
  ::close(partida[0]);
  for (int b = 0; b < balcoes; ++b) {
    char c;
    if (::read(pronto[0], &c, 1) != 1) morrer("a counter did not start");
  }
  const auto t0 = Relogio::now();
  ::close(partida[1]);  // every counter's read ends at once
  bool ok = true;
  for (const pid_t p : filhos) {
    int estado = 0;
    ::waitpid(p, &estado, 0);
    ok = ok && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
  }
  const double s = ms_desde(t0) / 1e3;
  ::close(pronto[0]);
  if (!ok) morrer("a counter failed");
  return s;
}

void dois_balcoes() {
  constexpr int kOperacoes = 1000, kVoltas = 3;
  constexpr std::int64_t kSaldo = 500000;
  esvaziar_base();
  auto a = abrir("bench");
  if (a->registar(novo_op_id(), 1, "CLIENTE 1").r != Resposta::kOk ||
      a->creditar(novo_op_id(), 1, kSaldo, kSaldo).r != Resposta::kOk) {
    morrer("card 1 not made: " + a->ultimo_erro());
  }

  std::vector<double> so, juntos;
  for (int v = 0; v < kVoltas; ++v) {
    so.push_back(kOperacoes / balcoes_juntos(1, kOperacoes));
    juntos.push_back(2 * kOperacoes / balcoes_juntos(2, kOperacoes));
  }
  Cliente c;
  std::vector<Movimento> linhas;
  const bool certo = a->consultar(1, &c) == Resposta::kOk && c.saldo == kSaldo && a->diario(&linhas) &&
                     linhas.size() == 2 + static_cast<std::size_t>(kVoltas) * 3 * kOperacoes;
  const double ms = mediana(so), mj = mediana(juntos);
  std::printf("== two counters on one card (credit, payment, by turns; each its own connection) ==\n");
  std::printf("%8s %8s %14s %14s %9s %s\n", "ops", "rounds", "together", "one alone", "ratio", "balance and");
  std::printf("%8s %8s %14s %14s %9s %s\n", "each", "", "ops/s", "ops/s", "", "journal right");
  std::printf("%8d %8d %14.0f %14.0f %9.2f %s\n", kOperacoes, kVoltas, mj, ms, mj / ms, certo ? "yes" : "NO");
  std::fflush(stdout);
}

}  // namespace

// ---- 3. Deadlines ----

int backend_de(const char* nome) {
  PGconn* c = PQconnectdb("");
  const std::string q =
      std::string("SELECT pid FROM pg_stat_activity WHERE application_name = '") + nome + "'";
  PGresult* r = PQexec(c, q.c_str());
  const int pid = PQntuples(r) == 1 ? std::atoi(PQgetvalue(r, 0, 0)) : 0;
  PQclear(r);
  PQfinish(c);
  return pid;
}

// The statements of one credit on card 1, the journal line under a fresh
// identity; `correr` runs one with its parameters.
template <class Correr>
void statements_de_um_credito(long k, Correr correr) {
  const std::string id = "bench" + std::to_string(k) + "-" + std::to_string(getpid());
  correr("BEGIN", {});
  correr("UPDATE estado SET ultimo = ultimo + 1 RETURNING ultimo", {});
  correr("SELECT numero FROM diario WHERE op_id = $1", {id});
  correr("UPDATE cartoes SET saldo = saldo + 1 WHERE cartao = 1 AND ativo RETURNING saldo", {});
  correr(
      "INSERT INTO diario (ordem, numero, quando, op, balcao, op_id) SELECT max(ordem) + 1,"
      " (SELECT ultimo FROM estado), '2026-01-01 00:00:00', 'CREDITO', 'bench', $1 FROM diario",
      {id});
  correr("COMMIT", {});
}

void custo_dos_prazos() {
  esvaziar_base();
  {
    auto a = abrir("bench");
    a->registar(novo_op_id(), 1, "BENCH");
    a->anotar(novo_op_id(), Operacao::kGaveta, 0, 0);
  }
  PGconn* simples = PQconnectdb("");
  PGconn* comprazo = nullptr;
  if (PQstatus(simples) != CONNECTION_OK) morrer(PQerrorMessage(simples));
  if (pg_ligacao::ligar("", pg_ligacao::agora_ms() + 5000, &comprazo) != pg_ligacao::Fim::kPronto)
    morrer("ligacao com prazos");
  using Params = std::vector<std::string>;
  const auto bloqueante = [&](const char* sql, const Params& p) {
    std::vector<const char*> v;
    for (const std::string& x : p) v.push_back(x.c_str());
    PGresult* r =
        PQexecParams(simples, sql, static_cast<int>(v.size()), nullptr, v.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      morrer(PQerrorMessage(simples));
    PQclear(r);
  };
  const auto com_prazo = [&](const char* sql, const Params& p) {
    std::vector<const char*> v;
    for (const std::string& x : p) v.push_back(x.c_str());
    PGresult* r = nullptr;
    if (pg_ligacao::pedir(comprazo, sql, static_cast<int>(v.size()), v.data(), nullptr, nullptr,
                          pg_ligacao::agora_ms() + 5000, &r) != pg_ligacao::Fim::kPronto ||
        (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK))
      morrer(PQerrorMessage(comprazo));
    PQclear(r);
  };
  std::vector<double> ref, med;
  long k = 0;
  for (int vez = 0; vez < 1000; ++vez) {
    auto t0 = Relogio::now();
    statements_de_um_credito(++k, bloqueante);
    ref.push_back(ms_desde(t0));
    t0 = Relogio::now();
    statements_de_um_credito(++k, com_prazo);
    med.push_back(ms_desde(t0));
  }
  PQfinish(simples);
  PQfinish(comprazo);
  const double r = mediana(ref), m = mediana(med);
  std::printf(
      "Custo dos prazos numa operacao (mediana de 1000, as instrucoes de um credito):\n"
      "  com prazos (envio sem bloquear, poll, keepalives, tcp_user_timeout)  %.3f ms\n"
      "  referencia (PQexecParams bloqueante, ligacao simples)                %.3f ms\n"
      "  diferenca %+.3f ms (%+.1f %%)\n",
      m, r, m - r, 100.0 * (m - r) / r);
}

// How long `chamada` takes, in ms.
template <class F>
double cronometrar(F chamada) {
  const auto t0 = Relogio::now();
  chamada();
  return ms_desde(t0);
}

void backend_parado() {
  std::vector<double> consulta, credito;
  for (int vez = 0; vez < 5; ++vez) {
    std::string erro;
    auto a = ArmazemPg::abrir("application_name=bench_parado", "bench", &erro);
    if (!a) morrer(erro);
    const int pid = backend_de("bench_parado");
    if (pid <= 0 || kill(pid, SIGSTOP) != 0) morrer("backend por parar");
    Cliente c;
    Resposta r = Resposta::kOk;
    consulta.push_back(cronometrar([&] { r = a->consultar(1, &c); }));
    if (r != Resposta::kSemLigacao) morrer("consulta com o backend parado");
    kill(pid, SIGCONT);
    a = ArmazemPg::abrir("application_name=bench_parado", "bench", &erro);
    if (!a) morrer(erro);
    const int pid2 = backend_de("bench_parado");
    kill(pid2, SIGSTOP);
    Feito f;
    credito.push_back(cronometrar([&] { f = a->creditar(novo_op_id(), 1, 100, 10); }));
    kill(pid2, SIGCONT);
    if (f.r != Resposta::kSemLigacao) morrer("credito com o backend parado");
  }
  std::printf(
      "Backend parado (SIGSTOP): \"Sem ligacao ao servidor\" ao fim de (mediana de 5, espera %d s)\n"
      "  consulta %.0f ms, credito %.0f ms\n",
      pg_ligacao::kEsperaSegundos, mediana(consulta), mediana(credito));
}

void maquina_inalcancavel(const std::string& ligacao) {
  const char* cortar = std::getenv("TV_CORTAR");
  const char* repor = std::getenv("TV_REPOR");
  if (!cortar || !repor) morrer("TV_CORTAR e TV_REPOR por dar");
  std::string erro;
  auto a = ArmazemPg::abrir(ligacao, "bench", &erro);
  if (!a) morrer(erro);
  Cliente c;
  if (a->consultar(1, &c) != Resposta::kOk) morrer(a->ultimo_erro());
  if (std::system(cortar) != 0) morrer("TV_CORTAR falhou");
  Resposta r = Resposta::kOk;
  const double consulta = cronometrar([&] { r = a->consultar(1, &c); });
  std::unique_ptr<ArmazemPg> b;
  const double nova = cronometrar([&] { b = ArmazemPg::abrir(ligacao, "bench", &erro); });
  std::system(repor);
  std::printf(
      "Maquina do servidor inalcancavel (pacotes perdidos sem resposta):\n"
      "  consulta numa ligacao aberta: %s ao fim de %.0f ms\n"
      "  ligacao nova: %s ao fim de %.0f ms\n",
      r == Resposta::kSemLigacao ? "Sem ligacao" : texto_resposta(r), consulta, b ? "ligou (!)" : "recusada",
      nova);
}

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  if (argc > 1 && std::string(argv[1]) == "prazos") {
    custo_dos_prazos();
    backend_parado();
    if (argc > 2) maquina_inalcancavel(argv[2]);
    return 0;
  }
  const std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  transacoes(base);
  dois_balcoes();
  return 0;
}
