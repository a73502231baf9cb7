// The register in PostgreSQL against the register in files, and two counters
// on one card.
//
//   base_dados_bench [directory]    (default: $TMPDIR or /tmp)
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
// 2. Two counters on one card: two processes, each with its own connection,
//    crediting and paying the same card by turns for a fixed number of
//    operations each, started together; the operations per second of both
//    together beside one counter alone doing the same number, alternately
//    over a few rounds (medians). The card's balance and the journal's
//    length are checked at the end.
#include <fcntl.h>
#include <libpq-fe.h>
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
  open_register_pass();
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
    if (!commit_scratch()) morrer("file commit failed");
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
    if (!a->importar(kFicheiroRegisto, "", &erro)) morrer(erro);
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

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  transacoes(base);
  dois_balcoes();
  return 0;
}
