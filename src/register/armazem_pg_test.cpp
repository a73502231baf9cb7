// The register in PostgreSQL, against a real server: each test process
// starts a private one in a temporary folder (scripts/pg_server.sh) and
// stops it at the end; each test starts from an empty database.
#include "register/armazem_pg.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "register/armazem.h"
#include "register/armazem_pg_transporte.h"
#include "register/conferencia.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/estorno.h"
#include "register/fecho.h"
#include "register/lista.h"
#include "register/procura.h"
#include "register/registo.h"
#include "register/selo.h"
#include "support/fixed_clock.h"
#include "support/sealed_journal.h"
#include "support/tcp_proxy.h"

namespace {

// What a list gives whoever prints it (register/lista.h), kept as text.
struct ListaVista : SaidaLista {
  bool comecou = false, incompleta_ = false;
  std::vector<std::string> linhas;
  std::string total_euros;
  void comecar() override { comecou = true; }
  void linha(std::string_view c, std::string_view s, std::string_view n) override {
    linhas.push_back(std::string(c) + "|" + std::string(s) + "|" + std::string(n));
  }
  void incompleta() override { incompleta_ = true; }
  void total(const std::string& euros) override { total_euros = euros; }
};

std::string g_pasta;  // the server's folder

int servidor(const char* acao) {
  const std::string cmd =
      std::string("bash '") + TOLVENAR_SOURCE_DIR + "/scripts/pg_server.sh' " + acao + " '" + g_pasta + "'";
  return std::system(cmd.c_str());
}

// Starts the server before the first test and stops it after the last, and
// points libpq's PG* variables at it.
class Servidor : public ::testing::Environment {
 public:
  void SetUp() override {
    char modelo[] = "/tmp/tvpg-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    g_pasta = modelo;
    ASSERT_EQ(servidor("start"), 0);
    std::ifstream env(g_pasta + "/env");
    std::string linha;
    while (std::getline(env, linha)) {
      // "export NAME=value": the values here are plain words.
      const std::size_t igual = linha.find('=');
      ASSERT_EQ(linha.rfind("export ", 0), 0u);
      ASSERT_NE(igual, std::string::npos);
      setenv(linha.substr(7, igual - 7).c_str(), linha.substr(igual + 1).c_str(), 1);
    }
    unsetenv("PGPASSWORD");
    unsetenv("PGSERVICE");
  }
  void TearDown() override {
    servidor("stop");
    std::system(("rm -rf '" + g_pasta + "'").c_str());
  }
};

std::string ler_ficheiro(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists_at(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void escrever_ficheiro(const std::string& path, const std::string& conteudo) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << conteudo;
}

class ArmazemPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bd_ = PQconnectdb("");
    ASSERT_EQ(PQstatus(bd_), CONNECTION_OK) << PQerrorMessage(bd_);
    sql("SET client_min_messages = warning");
    sql("DROP SCHEMA public CASCADE");
    sql("CREATE SCHEMA public");
    a_ = abrir("balcao1");
    ASSERT_NE(a_, nullptr);
    char modelo[] = "/tmp/tvpg-ficheiros-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    pasta_ = modelo;
  }
  void TearDown() override {
    ArmazemPg::gancho = nullptr;
    a_.reset();
    PQfinish(bd_);
    std::system(("rm -rf '" + pasta_ + "'").c_str());
  }

  // The first value a fixed statement gives ("" for none).
  std::string sql(const char* q) {
    PGresult* r = PQexec(bd_, q);
    const ExecStatusType s = PQresultStatus(r);
    EXPECT_TRUE(s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) << q << ": " << PQerrorMessage(bd_);
    std::string v = (s == PGRES_TUPLES_OK && PQntuples(r) > 0) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
  }

  std::unique_ptr<ArmazemPg> abrir(const std::string& balcao) {
    std::string erro;
    auto a = ArmazemPg::abrir("", balcao, &erro);
    EXPECT_NE(a, nullptr) << erro;
    return a;
  }

  std::int64_t saldo(int cartao) {
    Cliente c;
    EXPECT_EQ(a_->consultar(cartao, &c), Resposta::kOk) << cartao;
    return c.saldo;
  }

  std::vector<Movimento> linhas() {
    std::vector<Movimento> v;
    EXPECT_TRUE(a_->diario(&v)) << a_->ultimo_erro();
    return v;
  }

  FixedClock relogio_;
  PGconn* bd_ = nullptr;
  std::unique_ptr<ArmazemPg> a_;
  std::string pasta_;
};

// ---- Operations, one table ----

enum class Acao { kRegistar, kCreditar, kPagar, kAnular };

struct Passo {
  Acao acao;
  int cartao;
  std::int64_t a, b;  // purchase and credited share, or the payment
  Resposta r;
  std::int64_t antes, depois;
  const char* nome;
};

TEST_F(ArmazemPgTest, OperacoesDaoOSaldoEOJornalQueABaseCalculou) {
  const Passo passos[] = {
      {Acao::kRegistar, 100, 0, 0, Resposta::kOk, 0, 0, "Ana"},
      {Acao::kRegistar, 100, 0, 0, Resposta::kJaExiste, 0, 0, "Outra"},
      {Acao::kCreditar, 100, 10000, 1000, Resposta::kOk, 0, 1000, nullptr},
      {Acao::kCreditar, 999, 10000, 1000, Resposta::kNaoEncontrado, 0, 0, nullptr},
      {Acao::kCreditar, 100, 0, kSaldoMaximo - 999, Resposta::kAcimaDoMaximo, 1000, 1000, nullptr},
      {Acao::kCreditar, 100, 0, kSaldoMaximo - 1000, Resposta::kOk, 1000, kSaldoMaximo, nullptr},
      {Acao::kPagar, 100, kSaldoMaximo - 250, 0, Resposta::kOk, kSaldoMaximo, 250, nullptr},
      {Acao::kPagar, 100, 1000, 0, Resposta::kOk, 250, 0, nullptr},  // stops at 0
      {Acao::kPagar, 999, 1, 0, Resposta::kNaoEncontrado, 0, 0, nullptr},
      {Acao::kCreditar, 100, 500, 50, Resposta::kOk, 0, 50, nullptr},
      {Acao::kAnular, 100, 0, 0, Resposta::kOk, 50, 50, nullptr},
      {Acao::kAnular, 100, 0, 0, Resposta::kNaoEncontrado, 0, 0, nullptr},
      {Acao::kCreditar, 100, 500, 50, Resposta::kNaoEncontrado, 0, 0, nullptr},
      {Acao::kRegistar, 100, 0, 0, Resposta::kOk, 0, 0, "Ana outra vez"},
  };
  const char* const kOps[] = {"REGISTO", "CREDITO", "PAGAMENTO", "ANULACAO"};
  const Operacao kOperacoes[] = {Operacao::kRegisto, Operacao::kCredito, Operacao::kPagamento,
                                 Operacao::kAnulacao};
  long esperado = 0;
  for (const Passo& p : passos) {
    SCOPED_TRACE(std::string(kOps[static_cast<int>(p.acao)]) + " " + std::to_string(p.cartao));
    const std::string id = novo_op_id();
    Feito f;
    switch (p.acao) {
      case Acao::kRegistar:
        f = a_->registar(id, p.cartao, p.nome);
        break;
      case Acao::kCreditar:
        f = a_->creditar(id, p.cartao, p.a, p.b);
        break;
      case Acao::kPagar:
        f = a_->pagar(id, p.cartao, p.a);
        break;
      case Acao::kAnular:
        f = a_->anular(id, p.cartao);
        break;
    }
    ASSERT_EQ(f.r, p.r) << a_->ultimo_erro();
    if (p.r == Resposta::kAcimaDoMaximo) {
      EXPECT_EQ(f.antes, p.antes);
    }
    const std::vector<Movimento> v = linhas();
    if (p.r != Resposta::kOk) {
      // A refusal writes nothing.
      EXPECT_EQ(static_cast<long>(v.size()), esperado);
      continue;
    }
    ++esperado;
    ASSERT_EQ(static_cast<long>(v.size()), esperado);
    const Movimento& m = v.back();
    EXPECT_EQ(f.antes, p.antes);
    EXPECT_EQ(f.depois, p.depois);
    EXPECT_EQ(f.numero, esperado);
    EXPECT_EQ(m.numero, esperado);
    EXPECT_EQ(f.quando, "2026-12-16 09:00:00");
    EXPECT_EQ(m.quando, f.quando);
    EXPECT_EQ(m.op, kOperacoes[static_cast<int>(p.acao)]);
    EXPECT_EQ(m.cartao, p.cartao);
    EXPECT_EQ(m.depois.value_or(-1), p.depois);
    if (p.acao == Acao::kRegistar) {
      EXPECT_FALSE(m.antes.has_value());
      EXPECT_EQ(m.nome, p.nome);
    } else {
      EXPECT_EQ(m.antes.value_or(-1), p.antes);
      EXPECT_EQ(m.nome, "Ana");
    }
    if (p.acao == Acao::kCreditar) {
      EXPECT_EQ(m.montante.value_or(-1), p.a);
      EXPECT_EQ(m.creditado.value_or(-1), p.b);
    } else if (p.acao == Acao::kPagar) {
      EXPECT_EQ(m.montante.value_or(-1), p.a);
      EXPECT_FALSE(m.creditado.has_value());
    }
    EXPECT_EQ(sql("SELECT DISTINCT balcao FROM diario"), "balcao1");
  }
  // The card registered again is the live one, at the register's end.
  Cliente c;
  ASSERT_EQ(a_->consultar(100, &c), Resposta::kOk);
  EXPECT_EQ(c.nome, "Ana outra vez");
  EXPECT_EQ(c.saldo, 0);
  std::vector<Cliente> lista;
  ASSERT_TRUE(a_->clientes(&lista));
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].nome, "Ana outra vez");
}

TEST_F(ArmazemPgTest, IndiceUnicoRecusaUmSegundoCartaoAtivo) {
  ASSERT_EQ(a_->registar(novo_op_id(), 7, "Ze").r, Resposta::kOk);
  // Not only the program's check: the database itself refuses it.
  PGresult* r =
      PQexec(bd_, "INSERT INTO cartoes (ordem, ativo, cartao, saldo, nome) VALUES (99, true, 7, 0, 'x')");
  EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR);
  EXPECT_STREQ(PQresultErrorField(r, PG_DIAG_SQLSTATE), "23505");
  PQclear(r);
  EXPECT_EQ(sql("SELECT count(*) FROM cartoes WHERE cartao = 7"), "1");
}

TEST_F(ArmazemPgTest, RegistarRecusaNomeQueQuebrariaOFicheiro) {
  EXPECT_EQ(a_->registar(novo_op_id(), 8, "a#b").r, Resposta::kErro);
  EXPECT_EQ(a_->registar(novo_op_id(), 0, "zero").r, Resposta::kErro);
  EXPECT_EQ(a_->registar("", 9, "sem id").r, Resposta::kErro);
  EXPECT_EQ(sql("SELECT count(*) FROM cartoes"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM diario"), "0");
}

// ---- At most once ----

TEST_F(ArmazemPgTest, MesmoOpIdAplicaUmaSoVezEDevolveOMesmoResultado) {
  const std::string reg = novo_op_id(), cred = novo_op_id(), pag = novo_op_id();
  const Feito r1 = a_->registar(reg, 5, "Rita");
  const Feito r2 = a_->registar(reg, 5, "Rita");
  ASSERT_EQ(r1.r, Resposta::kOk);
  EXPECT_EQ(r2.r, Resposta::kOk);  // not kJaExiste: it is the same registration
  EXPECT_EQ(r2.numero, r1.numero);

  const Feito c1 = a_->creditar(cred, 5, 2000, 200);
  relogio_.advance_seconds(60);
  const Feito c2 = a_->creditar(cred, 5, 2000, 200);
  ASSERT_EQ(c1.r, Resposta::kOk);
  ASSERT_EQ(c2.r, Resposta::kOk);
  EXPECT_EQ(c2.antes, c1.antes);
  EXPECT_EQ(c2.depois, c1.depois);
  EXPECT_EQ(c2.numero, c1.numero);
  EXPECT_EQ(c2.quando, c1.quando);
  EXPECT_EQ(saldo(5), 200);

  // Another counter resending it changes nothing either.
  auto outro = abrir("balcao2");
  const Feito c3 = outro->creditar(cred, 5, 2000, 200);
  EXPECT_EQ(c3.numero, c1.numero);
  EXPECT_EQ(saldo(5), 200);

  const Feito p1 = a_->pagar(pag, 5, 50);
  const Feito p2 = a_->pagar(pag, 5, 50);
  EXPECT_EQ(p1.depois, 150);
  EXPECT_EQ(p2.depois, 150);
  EXPECT_EQ(p2.numero, p1.numero);
  EXPECT_EQ(saldo(5), 150);
  EXPECT_EQ(linhas().size(), 3u);
  // A refusal left no trace: the number after the last is the next one.
  EXPECT_EQ(a_->pagar(novo_op_id(), 6, 1).r, Resposta::kNaoEncontrado);
  EXPECT_EQ(a_->anotar(novo_op_id(), Operacao::kGaveta, 0, 0).numero, 4);
}

TEST_F(ArmazemPgTest, OpIdsNovosSao128BitsHexEDiferentes) {
  std::map<std::string, int> vistos;
  for (int k = 0; k < 1000; ++k) {
    const std::string id = novo_op_id();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_EQ(++vistos[id], 1);
  }
}

// ---- Reversal and journal-only lines ----

TEST_F(ArmazemPgTest, EstornoComoOFicheiro) {
  Recusa porque = Recusa::kErroLeitura;
  Movimento original;
  EXPECT_EQ(a_->estornar(novo_op_id(), &porque).r, Resposta::kRecusado);
  EXPECT_EQ(porque, Recusa::kSemOperacao);

  ASSERT_EQ(a_->registar(novo_op_id(), 1, "Ana").r, Resposta::kOk);
  ASSERT_EQ(a_->creditar(novo_op_id(), 1, 10000, 1000).r, Resposta::kOk);  // 0 -> 10.00
  ASSERT_EQ(a_->pagar(novo_op_id(), 1, 2500).depois, 0);                   // 10.00 -> 0: took 10.00
  const std::string id = novo_op_id();
  Feito e = a_->estornar(id, &porque, &original);
  ASSERT_EQ(e.r, Resposta::kOk) << a_->ultimo_erro();
  EXPECT_EQ(porque, Recusa::kNenhuma);
  EXPECT_EQ(original.op, Operacao::kPagamento);
  EXPECT_EQ(e.antes, 0);
  EXPECT_EQ(e.depois, 1000);  // what the payment took comes back, not the amount asked
  EXPECT_EQ(saldo(1), 1000);
  const Movimento m = linhas().back();
  EXPECT_EQ(m.op, Operacao::kEstorno);
  EXPECT_EQ(m.refere, original.numero);
  EXPECT_EQ(m.cartao, 1);
  EXPECT_EQ(m.nome, "Ana");
  // Sent again: the same reversal, nothing more.
  Feito e2 = a_->estornar(id, &porque);
  EXPECT_EQ(e2.r, Resposta::kOk);
  EXPECT_EQ(e2.numero, e.numero);
  EXPECT_EQ(saldo(1), 1000);
  // A new reversal finds the same payment reversed already.
  EXPECT_EQ(a_->estornar(novo_op_id(), &porque).r, Resposta::kRecusado);
  EXPECT_EQ(porque, Recusa::kJaEstornada);

  // A credit whose share was spent since.
  ASSERT_EQ(a_->creditar(novo_op_id(), 1, 5000, 500).depois, 1500);
  ASSERT_EQ(a_->registar(novo_op_id(), 2, "Bia").r, Resposta::kOk);
  auto outro = abrir("balcao2");
  ASSERT_EQ(outro->pagar(novo_op_id(), 1, 1200).depois, 300);  // at another counter
  EXPECT_EQ(a_->estornar(novo_op_id(), &porque, &original).r, Resposta::kRecusado);
  EXPECT_EQ(porque, Recusa::kSaldoGasto);
  EXPECT_EQ(original.op, Operacao::kCredito);  // this counter's last, not the other's payment
  EXPECT_EQ(saldo(1), 300);

  // The other counter reverses its own payment; then the card is annulled.
  ASSERT_EQ(outro->estornar(novo_op_id(), &porque).depois, 1500);
  ASSERT_EQ(a_->anular(novo_op_id(), 1).r, Resposta::kOk);
  EXPECT_EQ(a_->estornar(novo_op_id(), &porque).r, Resposta::kRecusado);
  EXPECT_EQ(porque, Recusa::kCartaoAnulado);

  // A payment whose reversal would pass the cap.
  ASSERT_EQ(a_->creditar(novo_op_id(), 2, 0, kSaldoMaximo).r, Resposta::kOk);
  ASSERT_EQ(a_->pagar(novo_op_id(), 2, 100).depois, kSaldoMaximo - 100);
  ASSERT_EQ(outro->creditar(novo_op_id(), 2, 0, 100).depois, kSaldoMaximo);
  EXPECT_EQ(a_->estornar(novo_op_id(), &porque).r, Resposta::kRecusado);
  EXPECT_EQ(porque, Recusa::kAcimaDoMaximo);
  EXPECT_EQ(saldo(2), kSaldoMaximo);
}

TEST_F(ArmazemPgTest, AnotacoesEFechoPorBalcaoEDaLoja) {
  auto outro = abrir("balcao2");
  ASSERT_EQ(a_->registar(novo_op_id(), 3, "Carla").r, Resposta::kOk);
  const Feito c = a_->creditar(novo_op_id(), 3, 1000, 100);
  const Feito re = a_->anotar(novo_op_id(), Operacao::kReimpressao, c.numero, 3);
  ASSERT_EQ(re.r, Resposta::kOk);
  EXPECT_EQ(a_->anotar(novo_op_id(), Operacao::kCredito, 0, 3).r, Resposta::kErro);
  std::vector<Movimento> v = linhas();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2].op, Operacao::kReimpressao);
  EXPECT_EQ(v[2].refere, c.numero);
  EXPECT_EQ(v[2].nome, "Carla");
  EXPECT_FALSE(v[2].antes.has_value());

  ASSERT_EQ(outro->anotar(novo_op_id(), Operacao::kGaveta, 0, 0).r, Resposta::kOk);
  ASSERT_EQ(outro->anotar(novo_op_id(), Operacao::kFecho, 0, 0).r, Resposta::kOk);  // line 5
  ASSERT_EQ(a_->pagar(novo_op_id(), 3, 30).r, Resposta::kOk);                       // line 6
  ASSERT_EQ(outro->pagar(novo_op_id(), 3, 20).r, Resposta::kOk);                    // line 7

  const auto numeros = [](const std::vector<Movimento>& l) {
    std::vector<long> n;
    for (const Movimento& m : l) n.push_back(m.numero);
    return n;
  };
  std::vector<Movimento> p;
  ASSERT_TRUE(a_->periodo(true, &p));
  EXPECT_EQ(numeros(p), (std::vector<long>{1, 2, 3, 6}));  // balcao1 never closed
  ASSERT_TRUE(outro->periodo(true, &p));
  EXPECT_EQ(numeros(p), (std::vector<long>{7}));
  ASSERT_TRUE(a_->periodo(false, &p));
  EXPECT_EQ(numeros(p), (std::vector<long>{6, 7}));
  const Fecho f = resumir_periodo(p);
  EXPECT_EQ(f.pagamentos, 2);
  EXPECT_EQ(f.pago, 50);
}

TEST_F(ArmazemPgTest, HistoricoDoCartaoMaisRecentePrimeiro) {
  ASSERT_EQ(a_->registar(novo_op_id(), 1, "Um").r, Resposta::kOk);
  ASSERT_EQ(a_->registar(novo_op_id(), 2, "Dois").r, Resposta::kOk);
  for (int k = 1; k <= 5; ++k) {
    ASSERT_EQ(a_->creditar(novo_op_id(), 1, 100 * k, 10 * k).r, Resposta::kOk);
    ASSERT_EQ(a_->creditar(novo_op_id(), 2, 100 * k, 10 * k).r, Resposta::kOk);
  }
  std::vector<Movimento> h;
  ASSERT_TRUE(a_->historico(1, 3, &h));
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].numero, 11);
  EXPECT_EQ(h[1].numero, 9);
  EXPECT_EQ(h[2].numero, 7);
  for (const Movimento& m : h) EXPECT_EQ(m.cartao, 1);
  ASSERT_TRUE(a_->historico(2, 100, &h));
  EXPECT_EQ(h.size(), 6u);
  EXPECT_EQ(h.back().op, Operacao::kRegisto);
  ASSERT_TRUE(a_->historico(2, 0, &h));
  EXPECT_TRUE(h.empty());
}

// ---- Two processes on one card ----

TEST_F(ArmazemPgTest, DoisProcessosNoMesmoCartaoNaoPerdemNada) {
  ASSERT_EQ(a_->registar(novo_op_id(), 42, "Partilhado").r, Resposta::kOk);
  constexpr int kPorProcesso = 500;
  pid_t filhos[2];
  for (int k = 0; k < 2; ++k) {
    filhos[k] = fork();
    ASSERT_GE(filhos[k], 0);
    if (filhos[k] == 0) {
      // A connection of its own; the parent's objects are never touched.
      std::string erro;
      auto b = ArmazemPg::abrir("", "filho" + std::to_string(k), &erro);
      if (!b) _exit(2);
      unsigned semente = 1234u + static_cast<unsigned>(k);
      for (int i = 0; i < kPorProcesso; ++i) {
        const std::int64_t valor = 1 + rand_r(&semente) % 5000;
        const Feito f = (i + k) % 2 == 0
                            ? b->creditar(novo_op_id(), 42, valor, parte_creditada(valor, 10000000))
                            : b->pagar(novo_op_id(), 42, valor / 4);
        if (f.r != Resposta::kOk) _exit(3);
      }
      _exit(0);
    }
  }
  for (const pid_t f : filhos) {
    int estado = 0;
    ASSERT_EQ(waitpid(f, &estado, 0), f);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
  }
  const std::vector<Movimento> v = linhas();
  ASSERT_EQ(v.size(), 1u + 2 * kPorProcesso);
  std::int64_t atual = 0;
  std::map<std::string, int> por_balcao;
  for (std::size_t k = 1; k < v.size(); ++k) {
    const Movimento& m = v[k];
    ASSERT_EQ(m.numero, static_cast<long>(k + 1));  // no gap, nothing twice
    ASSERT_EQ(m.antes.value_or(-1), atual) << "line " << m.numero;
    if (m.op == Operacao::kCredito) {
      ASSERT_EQ(*m.depois, atual + *m.creditado);
    } else {
      ASSERT_EQ(m.op, Operacao::kPagamento);
      ASSERT_EQ(*m.depois, std::max<std::int64_t>(0, atual - *m.montante));
    }
    atual = *m.depois;
  }
  EXPECT_EQ(saldo(42), atual);
  EXPECT_EQ(sql("SELECT count(*) FROM diario WHERE balcao = 'filho0'"), "500");
  EXPECT_EQ(sql("SELECT count(*) FROM diario WHERE balcao = 'filho1'"), "500");
  EXPECT_EQ(sql("SELECT ultimo FROM estado"), "1001");
}

// ---- A counter killed inside its transaction ----

int g_passo_morte = 0;

TEST_F(ArmazemPgTest, MortoANoMeioDaTransacaoNaoDeixaNadaAMeio) {
  ASSERT_EQ(a_->registar(novo_op_id(), 9, "Vitima").r, Resposta::kOk);
  ASSERT_EQ(a_->creditar(novo_op_id(), 9, 0, 700).r, Resposta::kOk);
  for (int passo = 1; passo <= 4; ++passo) {
    SCOPED_TRACE("killed after statement " + std::to_string(passo));
    const std::string id = novo_op_id();
    const std::int64_t antes = saldo(9);
    const std::size_t n = linhas().size();
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
      std::string erro;
      auto b = ArmazemPg::abrir("", "balcao1", &erro);
      if (!b) _exit(2);
      g_passo_morte = passo;
      ArmazemPg::gancho = [](int p) {
        if (p == g_passo_morte) raise(SIGKILL);
      };
      b->pagar(id, 9, 100);
      _exit(3);  // the hook should have killed it
    }
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFSIGNALED(estado));
    EXPECT_EQ(WTERMSIG(estado), SIGKILL);
    // Nothing of it: not the balance, not the line, not the number.
    EXPECT_EQ(saldo(9), antes);
    EXPECT_EQ(linhas().size(), n);
    // Resent (the counter starting again), it is applied once.
    const Feito f = a_->pagar(id, 9, 100);
    ASSERT_EQ(f.r, Resposta::kOk) << a_->ultimo_erro();
    EXPECT_EQ(f.antes, antes);
    EXPECT_EQ(f.depois, antes - 100);
    EXPECT_EQ(f.numero, static_cast<long>(n + 1));
    EXPECT_EQ(a_->pagar(id, 9, 100).numero, f.numero);
    EXPECT_EQ(saldo(9), antes - 100);
  }
}

// ---- The server going away ----

TEST_F(ArmazemPgTest, ServidorParadoDaSemLigacaoEVoltaQuandoElePega) {
  ASSERT_EQ(a_->registar(novo_op_id(), 4, "Duarte").r, Resposta::kOk);
  ASSERT_EQ(servidor("stop"), 0);
  const std::string id = novo_op_id();
  EXPECT_EQ(a_->creditar(id, 4, 1000, 100).r, Resposta::kSemLigacao);
  Cliente c;
  EXPECT_EQ(a_->consultar(4, &c), Resposta::kSemLigacao);
  std::vector<Cliente> lista;
  EXPECT_FALSE(a_->clientes(&lista));
  EXPECT_NE(a_->ultimo_erro().find("porta"), std::string::npos) << a_->ultimo_erro();

  ASSERT_EQ(servidor("start"), 0);
  PQreset(bd_);
  ASSERT_EQ(PQstatus(bd_), CONNECTION_OK);
  EXPECT_EQ(sql("SELECT count(*) FROM diario"), "1");  // nothing was applied
  const Feito f = a_->creditar(novo_op_id(), 4, 2000, 200);
  ASSERT_EQ(f.r, Resposta::kOk) << a_->ultimo_erro();
  EXPECT_EQ(f.antes, 0);
  EXPECT_EQ(f.depois, 200);
  // The change refused while the server was away, sent again: once.
  EXPECT_EQ(a_->creditar(id, 4, 1000, 100).depois, 300);
  EXPECT_EQ(a_->creditar(id, 4, 1000, 100).depois, 300);
  EXPECT_EQ(saldo(4), 300);
}

TEST_F(ArmazemPgTest, LigacaoQuebradaAMeioEReenviadaComOMesmoOpId) {
  ASSERT_EQ(a_->registar(novo_op_id(), 4, "Duarte").r, Resposta::kOk);
  // The server ends this counter's connection (as a restart or a network
  // cut would): the change goes through a new one, once.
  sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid()"
      " AND datname = current_database()");
  const Feito f = a_->creditar(novo_op_id(), 4, 1000, 100);
  ASSERT_EQ(f.r, Resposta::kOk) << a_->ultimo_erro();
  EXPECT_EQ(saldo(4), 100);
  EXPECT_EQ(linhas().size(), 2u);
}

// ---- Deadlines: a backend that stops answering ----

// The backend process of the session named `nome` (application_name).
int backend_de(PGconn* bd, const std::string& nome) {
  const std::string q = "SELECT pid FROM pg_stat_activity WHERE application_name = '" + nome + "'";
  PGresult* r = PQexec(bd, q.c_str());
  const int pid =
      PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? std::atoi(PQgetvalue(r, 0, 0)) : 0;
  PQclear(r);
  return pid;
}

// Runs `chamada` while backend `pid` is stopped. A call that waits with no
// deadline would never return while it is stopped: after a minute (twelve
// times the longest wait in these tests, a guard against hanging the suite
// and not a measure) the backend is let go and the call is reported stuck.
template <class F>
auto com_backend_parado(int pid, F chamada) -> decltype(chamada()) {
  EXPECT_EQ(kill(pid, SIGSTOP), 0);
  auto futuro = std::async(std::launch::async, chamada);
  if (futuro.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
    ADD_FAILURE() << "the call is still waiting on a stopped backend";
  }
  kill(pid, SIGCONT);
  return futuro.get();
}

// One call of each kind the terminal makes, and whether it answered "no
// connection" (changing nothing).
struct CasoParado {
  const char* nome;
  std::function<bool(ArmazemPg*)> sem_ligacao;
};

const CasoParado kCasosParados[] = {
    {"consultar",
     [](ArmazemPg* a) {
       Cliente c;
       return a->consultar(7, &c) == Resposta::kSemLigacao;
     }},
    {"verificar_novo", [](ArmazemPg* a) { return a->verificar_novo(8) == Resposta::kSemLigacao; }},
    {"registar",
     [](ArmazemPg* a) { return a->registar(novo_op_id(), 8, "Novo").r == Resposta::kSemLigacao; }},
    {"creditar",
     [](ArmazemPg* a) { return a->creditar(novo_op_id(), 7, 1000, 100).r == Resposta::kSemLigacao; }},
    {"pagar", [](ArmazemPg* a) { return a->pagar(novo_op_id(), 7, 10).r == Resposta::kSemLigacao; }},
    {"anular", [](ArmazemPg* a) { return a->anular(novo_op_id(), 7).r == Resposta::kSemLigacao; }},
    {"anotar",
     [](ArmazemPg* a) {
       return a->anotar(novo_op_id(), Operacao::kGaveta, nullptr).r == Resposta::kSemLigacao;
     }},
    {"preparar_estorno",
     [](ArmazemPg* a) {
       Movimento o;
       Recusa r;
       return a->preparar_estorno(&o, &r) == Resposta::kSemLigacao;
     }},
    {"fazer_estorno",
     [](ArmazemPg* a) {
       Movimento o, e;
       Recusa r;
       return a->fazer_estorno(novo_op_id(), o, &r, &e).r == Resposta::kSemLigacao;
     }},
    {"historico",
     [](ArmazemPg* a) {
       std::vector<Movimento> v;
       return !a->historico(7, 10, &v) && a->sem_ligacao();
     }},
    {"procurar",
     [](ArmazemPg* a) {
       std::vector<Cliente> v;
       return !a->procurar("A", &v) && a->sem_ligacao();
     }},
    {"ultimo_recibo",
     [](ArmazemPg* a) {
       Movimento o;
       bool achado;
       return !a->ultimo_recibo(&o, &achado) && a->sem_ligacao();
     }},
    {"periodo",
     [](ArmazemPg* a) {
       std::vector<Movimento> v;
       return !a->periodo(&v) && a->sem_ligacao();
     }},
    {"periodo_loja",
     [](ArmazemPg* a) {
       std::vector<Movimento> v;
       return !a->periodo_loja(&v) && a->sem_ligacao();
     }},
    {"saldos",
     [](ArmazemPg* a) {
       std::int64_t t;
       long n;
       return !a->saldos(&t, &n) && a->sem_ligacao();
     }},
    {"listar",
     [](ArmazemPg* a) {
       ListaVista v;
       return a->listar(v) == ResultadoLista::kSemLigacao && v.linhas.empty() && !v.comecou;
     }},
};

TEST_F(ArmazemPgTest, BackendParadoDaSemLigacaoEmCadaChamadaENadaMuda) {
  ASSERT_EQ(a_->registar(novo_op_id(), 7, "Ana").r, Resposta::kOk);
  ASSERT_EQ(a_->creditar(novo_op_id(), 7, 10000, 1000).r, Resposta::kOk);
  for (const CasoParado& caso : kCasosParados) {
    SCOPED_TRACE(caso.nome);
    std::string erro;
    auto a = ArmazemPg::abrir("application_name=parado connect_timeout=2", "balcao1", &erro);
    ASSERT_NE(a, nullptr) << erro;
    const int pid = backend_de(bd_, "parado");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(com_backend_parado(pid, [&] { return caso.sem_ligacao(a.get()); })) << a->ultimo_erro();
    EXPECT_NE(a->ultimo_erro().find("sem resposta do servidor em 2 s"), std::string::npos)
        << a->ultimo_erro();
    // Nothing was in doubt (no commit was sent) and nothing changed; the
    // same counter works again once the server answers.
    EXPECT_EQ(a->anterior().desfecho, Desfecho::kNenhum);
    Cliente c;
    ASSERT_EQ(a->consultar(7, &c), Resposta::kOk) << a->ultimo_erro();
    EXPECT_EQ(c.saldo, 1000);
    EXPECT_EQ(sql("SELECT count(*) FROM diario"), "2");
    EXPECT_EQ(sql("SELECT count(*) FROM cartoes"), "2");  // the heading and card 7
  }
}

// The backend stopped inside a credit's transaction, after each of its
// statements: before the COMMIT nothing is made; with the COMMIT on its
// way the credit is kept in doubt (on disk), nothing else is done until it
// is known, and once the backend goes on it is found made, once.
struct CasoPasso {
  int passo;
  bool commit_enviado;
};
const CasoPasso kPassos[] = {{1, false}, {2, false}, {3, false}, {4, true}};

TEST_F(ArmazemPgTest, BackendParadoAMeioDoCreditoSoODaComoDuvidosoDepoisDoCommit) {
  ASSERT_EQ(a_->registar(novo_op_id(), 7, "Ana").r, Resposta::kOk);
  std::int64_t esperado = 0;
  for (const CasoPasso& caso : kPassos) {
    SCOPED_TRACE("passo " + std::to_string(caso.passo));
    const std::string pendente = pasta_ + "/operacao_pendente.dat";
    std::string erro;
    auto a = ArmazemPg::abrir("application_name=parado connect_timeout=2", "balcao1", &erro);
    ASSERT_NE(a, nullptr) << erro;
    ASSERT_TRUE(a->guardar_pendentes_em(pendente, &erro)) << erro;
    const int pid = backend_de(bd_, "parado");
    ASSERT_GT(pid, 0);
    static int s_passo, s_pid;
    s_passo = caso.passo;
    s_pid = pid;
    ArmazemPg::gancho = [](int p) {
      if (p == s_passo) kill(s_pid, SIGSTOP);
    };
    const std::string id = novo_op_id();
    auto futuro = std::async(std::launch::async, [&] { return a->creditar(id, 7, 1000, 100); });
    const bool preso = futuro.wait_for(std::chrono::seconds(60)) == std::future_status::timeout;
    EXPECT_FALSE(preso) << "the credit is still waiting on a stopped backend";
    if (preso) kill(pid, SIGCONT);
    const Feito f = futuro.get();
    ArmazemPg::gancho = nullptr;
    EXPECT_EQ(f.r, Resposta::kSemLigacao);
    if (!caso.commit_enviado) {
      kill(pid, SIGCONT);
      EXPECT_EQ(a->anterior().desfecho, Desfecho::kNenhum);
      EXPECT_FALSE(file_exists_at(pendente));
    } else {
      // Kept on disk, and asked of the server before anything else: while
      // the old transaction lives, it cannot be told, and nothing is made.
      EXPECT_NE(ler_ficheiro(pendente).find(id), std::string::npos);
      EXPECT_EQ(a->anterior().desfecho, Desfecho::kPorSaber);
      EXPECT_EQ(a->creditar(novo_op_id(), 7, 1000, 100).r, Resposta::kSemLigacao);
      Cliente c;
      EXPECT_EQ(a->consultar(7, &c), Resposta::kSemLigacao);
      kill(pid, SIGCONT);
      const Anterior ant = a->anterior();
      ASSERT_EQ(ant.desfecho, Desfecho::kGravada) << a->ultimo_erro();
      EXPECT_EQ(ant.linha.op, Operacao::kCredito);
      EXPECT_EQ(ant.linha.antes, esperado);
      EXPECT_EQ(ant.linha.depois, esperado + 100);
      // Given until told, then gone for good.
      EXPECT_EQ(a->anterior().desfecho, Desfecho::kGravada);
      a->anterior_contada();
      EXPECT_EQ(a->anterior().desfecho, Desfecho::kNenhum);
      EXPECT_FALSE(file_exists_at(pendente));
      esperado += 100;
      // Sent again with its identity: still once.
      EXPECT_EQ(a->creditar(id, 7, 1000, 100).depois, esperado);
    }
    EXPECT_EQ(saldo(7), esperado);
  }
  EXPECT_EQ(sql("SELECT count(*) FROM diario WHERE op = 'CREDITO'"), "1");
}

// ---- A commit's answer lost on the network ----

// A counter on the test server through `proxy`, with the password in the
// text (the password file names the socket, not 127.0.0.1).
std::string pela_proxy(const TcpProxy& proxy) {
  const std::string senha = ler_ficheiro(getenv("PGPASSFILE"));
  return "host=127.0.0.1 port=" + std::to_string(proxy.port()) + " connect_timeout=2 password=" +
         senha.substr(senha.rfind(':') + 1, senha.find('\n') - senha.rfind(':') - 1);
}

std::string socket_do_servidor() { return std::string(getenv("PGHOST")) + "/.s.PGSQL." + getenv("PGPORT"); }

struct CasoProxy {
  const char* nome;
  bool perde_resposta;  // else the COMMIT itself is lost
  Desfecho desfecho;
};
const CasoProxy kCasosProxy[] = {
    {"resposta do commit perdida", true, Desfecho::kGravada},
    {"commit perdido", false, Desfecho::kNaoGravada},
};

TEST_F(ArmazemPgTest, CommitSemRespostaFicaGuardadoEResolveSeQuandoOServidorVolta) {
  ASSERT_EQ(a_->registar(novo_op_id(), 7, "Ana").r, Resposta::kOk);
  TcpProxy proxy(socket_do_servidor());
  ASSERT_TRUE(proxy.started());
  std::int64_t esperado = 0;
  for (const CasoProxy& caso : kCasosProxy) {
    SCOPED_TRACE(caso.nome);
    const std::string pendente = pasta_ + "/operacao_pendente.dat";
    std::string erro;
    auto a = ArmazemPg::abrir(pela_proxy(proxy), "balcao1", &erro);
    ASSERT_NE(a, nullptr) << erro;
    ASSERT_TRUE(a->guardar_pendentes_em(pendente, &erro)) << erro;
    caso.perde_resposta ? proxy.lose_commit_answer() : proxy.lose_commit();
    const std::string id = novo_op_id();
    EXPECT_EQ(a->creditar(id, 7, 100000, 10000).r, Resposta::kSemLigacao);
    EXPECT_NE(ler_ficheiro(pendente).find(id), std::string::npos);
    // While the server cannot be reached: nothing is told, nothing is made.
    EXPECT_EQ(a->anterior().desfecho, Desfecho::kPorSaber);
    EXPECT_EQ(a->creditar(novo_op_id(), 7, 100000, 10000).r, Resposta::kSemLigacao);
    proxy.allow();
    const Anterior ant = a->anterior();
    ASSERT_EQ(ant.desfecho, caso.desfecho) << a->ultimo_erro();
    EXPECT_EQ(ant.linha.op, Operacao::kCredito);
    EXPECT_EQ(ant.linha.cartao, 7);
    EXPECT_EQ(ant.linha.creditado, 10000);
    if (caso.desfecho == Desfecho::kGravada) {
      EXPECT_EQ(ant.linha.antes, esperado);
      esperado += 10000;
      EXPECT_EQ(ant.linha.depois, esperado);
    }
    a->anterior_contada();
    EXPECT_FALSE(file_exists_at(pendente));
    EXPECT_EQ(saldo(7), esperado);
  }
  EXPECT_EQ(proxy.lost(), 2);
  EXPECT_EQ(sql("SELECT count(*) FROM diario WHERE op = 'CREDITO'"), "1");
}

TEST_F(ArmazemPgTest, OperacaoDuvidosaSobreviveAoReinicio) {
  ASSERT_EQ(a_->registar(novo_op_id(), 7, "Ana").r, Resposta::kOk);
  const std::string pendente = pasta_ + "/operacao_pendente.dat";
  {
    TcpProxy proxy(socket_do_servidor());
    ASSERT_TRUE(proxy.started());
    std::string erro;
    auto a = ArmazemPg::abrir(pela_proxy(proxy), "balcao1", &erro);
    ASSERT_NE(a, nullptr) << erro;
    ASSERT_TRUE(a->guardar_pendentes_em(pendente, &erro)) << erro;
    proxy.lose_commit_answer();
    EXPECT_EQ(a->pagar(novo_op_id(), 7, 0).r, Resposta::kSemLigacao);
  }  // the terminal stops with the outcome unknown
  ASSERT_TRUE(file_exists_at(pendente));

  // The next run, straight to the server, takes it up before anything else.
  std::string erro;
  auto b = ArmazemPg::abrir("", "balcao1", &erro);
  ASSERT_NE(b, nullptr) << erro;
  ASSERT_TRUE(b->guardar_pendentes_em(pendente, &erro)) << erro;
  const Anterior ant = b->anterior();
  ASSERT_EQ(ant.desfecho, Desfecho::kGravada) << b->ultimo_erro();
  EXPECT_EQ(ant.linha.op, Operacao::kPagamento);
  b->anterior_contada();
  EXPECT_FALSE(file_exists_at(pendente));
  auto c = ArmazemPg::abrir("", "balcao1", &erro);
  ASSERT_TRUE(c->guardar_pendentes_em(pendente, &erro)) << erro;
  EXPECT_EQ(c->anterior().desfecho, Desfecho::kNenhum);

  // A file that cannot be read as one is never guessed at.
  escrever_ficheiro(pendente, "nao e uma operacao\r\n");
  EXPECT_FALSE(c->guardar_pendentes_em(pendente, &erro));
  EXPECT_NE(erro.find("operacao_pendente.dat"), std::string::npos) << erro;
}

// ---- Transfers ----

// A transfer on the database: the old card annulled at 0.00 and the new one
// up by its balance in one transaction, two lines numbered one after the
// other naming each other, each card's history holding its own; the same
// op_id sent again applies nothing and gives the same lines; every refusal
// leaves no trace (the next number is the next one); the reprint finds it,
// the reversal refuses it.
TEST_F(ArmazemPgTest, TransferenciaNumaTransacaoComDuasLinhasUmaVezSo) {
  ASSERT_EQ(a_->registar(novo_op_id(), 57, "ANA").r, Resposta::kOk);
  ASSERT_EQ(a_->registar(novo_op_id(), 90, "ANA SILVA").r, Resposta::kOk);
  ASSERT_EQ(a_->registar(novo_op_id(), 99, "RICO").r, Resposta::kOk);
  ASSERT_EQ(a_->registar(novo_op_id(), 58, "VELHO").r, Resposta::kOk);
  ASSERT_EQ(a_->creditar(novo_op_id(), 57, 80000, 4000).r, Resposta::kOk);
  ASSERT_EQ(a_->creditar(novo_op_id(), 90, 10000, 500).r, Resposta::kOk);
  ASSERT_EQ(a_->creditar(novo_op_id(), 99, 0, kSaldoMaximo - 3999).r, Resposta::kOk);
  ASSERT_EQ(a_->anular(novo_op_id(), 58).r, Resposta::kOk);
  const struct {
    const char* nome;
    int antigo, novo;
    RecusaTransferencia recusa;
  } recusas[] = {
      {"the same card", 57, 57, RecusaTransferencia::kMesmoCartao},
      {"old card never registered", 12, 90, RecusaTransferencia::kAntigoInativo},
      {"old card annulled", 58, 90, RecusaTransferencia::kAntigoInativo},
      {"new card annulled", 57, 58, RecusaTransferencia::kNovoInativo},
      {"the sum past the cap", 57, 99, RecusaTransferencia::kAcimaDoMaximo},
  };
  for (const auto& c : recusas) {
    RecusaTransferencia recusa = RecusaTransferencia::kNenhuma;
    Movimento s, e;
    EXPECT_EQ(a_->transferir(novo_op_id(), c.antigo, c.novo, &recusa, &s, &e).r, Resposta::kRecusado)
        << c.nome;
    EXPECT_EQ(recusa, c.recusa) << c.nome;
  }
  EXPECT_EQ(linhas().size(), 8u);
  EXPECT_EQ(saldo(57), 4000);

  const std::string id = novo_op_id();
  RecusaTransferencia recusa = RecusaTransferencia::kErroLeitura;
  Movimento s, e, s2, e2;
  const Feito f = a_->transferir(id, 57, 90, &recusa, &s, &e);
  ASSERT_EQ(f.r, Resposta::kOk) << a_->ultimo_erro();
  EXPECT_EQ(recusa, RecusaTransferencia::kNenhuma);
  relogio_.advance_seconds(60);
  ASSERT_EQ(a_->transferir(id, 57, 90, &recusa, &s2, &e2).r, Resposta::kOk);
  const std::string l1 = "9;2026-12-16 09:00:00;TRANSFERENCIA;10;57;ANA;40.00;;40.00;0.00";
  const std::string l2 = "10;2026-12-16 09:00:00;TRANSFERENCIA;9;90;ANA SILVA;40.00;;5.00;45.00";
  EXPECT_EQ(linha_diario(s), l1);
  EXPECT_EQ(linha_diario(e), l2);
  EXPECT_EQ(linha_diario(s2), l1);
  EXPECT_EQ(linha_diario(e2), l2);
  EXPECT_EQ(saldo(90), 4500);
  Cliente c;
  EXPECT_EQ(a_->consultar(57, &c), Resposta::kNaoEncontrado);
  EXPECT_EQ(sql("SELECT saldo::text || ativo::text FROM cartoes WHERE cartao = 57"), "0false");
  const std::vector<Movimento> v = linhas();
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(linha_diario(v[8]), l1);
  EXPECT_EQ(linha_diario(v[9]), l2);
  std::vector<Movimento> h;
  ASSERT_TRUE(a_->historico(57, 16, &h));
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(linha_diario(h[0]), l1);
  ASSERT_TRUE(a_->historico(90, 16, &h));
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(linha_diario(h[0]), l2);
  // The old card annulled now: a second transfer of it is refused; so is
  // one from a card at 0.00.
  EXPECT_EQ(a_->transferir(novo_op_id(), 57, 90, &recusa, &s2, &e2).r, Resposta::kRecusado);
  EXPECT_EQ(recusa, RecusaTransferencia::kAntigoInativo);
  ASSERT_EQ(a_->registar(novo_op_id(), 60, "ZERO").r, Resposta::kOk);
  EXPECT_EQ(a_->transferir(novo_op_id(), 60, 90, &recusa, &s2, &e2).r, Resposta::kRecusado);
  EXPECT_EQ(recusa, RecusaTransferencia::kSemSaldo);

  Movimento u, par;
  bool achado = false;
  ASSERT_TRUE(a_->ultimo_recibo(&u, &achado));
  ASSERT_TRUE(achado);
  EXPECT_EQ(u.numero, 10);
  EXPECT_EQ(u.op, Operacao::kTransferencia);
  ASSERT_TRUE(a_->movimento(u.refere, &par, &achado));
  ASSERT_TRUE(achado);
  EXPECT_EQ(linha_diario(par), l1);
  Recusa r = Recusa::kNenhuma;
  Movimento o;
  EXPECT_EQ(a_->preparar_estorno(&o, &r), Resposta::kOk);
  EXPECT_EQ(r, Recusa::kTransferencia);
  EXPECT_EQ(a_->anotar(novo_op_id(), Operacao::kGaveta, 0, 0).numero, 12);
}

// A transfer whose commit went unanswered is kept with both its lines and
// told once the server answers: made, with both lines for the receipt, or
// not made.
TEST_F(ArmazemPgTest, TransferenciaDuvidosaGuardaAsDuasLinhas) {
  ASSERT_EQ(a_->registar(novo_op_id(), 7, "ANA").r, Resposta::kOk);
  ASSERT_EQ(a_->registar(novo_op_id(), 8, "RUI").r, Resposta::kOk);
  TcpProxy proxy(socket_do_servidor());
  ASSERT_TRUE(proxy.started());
  for (const CasoProxy& caso : kCasosProxy) {
    SCOPED_TRACE(caso.nome);
    ASSERT_EQ(a_->creditar(novo_op_id(), 7, 0, 1000).r, Resposta::kOk);
    const std::int64_t antes8 = saldo(8);
    const std::string pendente = pasta_ + "/operacao_pendente.dat";
    std::string erro;
    RecusaTransferencia recusa;
    Movimento s, e;
    {
      auto a = ArmazemPg::abrir(pela_proxy(proxy), "balcao1", &erro);
      ASSERT_NE(a, nullptr) << erro;
      ASSERT_TRUE(a->guardar_pendentes_em(pendente, &erro)) << erro;
      caso.perde_resposta ? proxy.lose_commit_answer() : proxy.lose_commit();
      EXPECT_EQ(a->transferir(novo_op_id(), 7, 8, &recusa, &s, &e).r, Resposta::kSemLigacao);
    }  // the terminal stops with the outcome unknown
    proxy.allow();
    // The file, read by a new run, holds both lines.
    auto b = ArmazemPg::abrir("", "balcao1", &erro);
    ASSERT_NE(b, nullptr) << erro;
    ASSERT_TRUE(b->guardar_pendentes_em(pendente, &erro)) << erro;
    const Anterior ant = b->anterior();
    ASSERT_EQ(ant.desfecho, caso.desfecho) << b->ultimo_erro();
    EXPECT_EQ(ant.linha.op, Operacao::kTransferencia);
    EXPECT_EQ(ant.linha.cartao, 7);
    EXPECT_EQ(ant.par.cartao, 8);
    EXPECT_EQ(ant.par.refere, ant.linha.numero);
    EXPECT_EQ(ant.linha.refere, ant.par.numero);
    b->anterior_contada();
    EXPECT_EQ(saldo(8), antes8 + (caso.desfecho == Desfecho::kGravada ? 1000 : 0));
    if (caso.desfecho == Desfecho::kNaoGravada) {
      ASSERT_EQ(a_->transferir(novo_op_id(), 7, 8, &recusa, &s, &e).r, Resposta::kOk);
    }
    // Card 7 again for the next case.
    ASSERT_EQ(a_->registar(novo_op_id(), 7, "ANA").r, Resposta::kOk);
  }
  EXPECT_EQ(sql("SELECT count(*) FROM diario WHERE op = 'TRANSFERENCIA'"), "4");
}

// The server's own words on the console whenever an operation fails: a
// counter name the database cannot take.
TEST_F(ArmazemPgTest, FalhaDizAsPalavrasDoServidorNaConsola) {
  ASSERT_EQ(a_->registar(novo_op_id(), 7, "Ana").r, Resposta::kOk);
  std::string erro;
  auto a = ArmazemPg::abrir("", "balc\xe3o", &erro);
  ASSERT_NE(a, nullptr) << erro;
  std::FILE* consola = std::tmpfile();
  ASSERT_NE(consola, nullptr);
  a->dizer_erros_em(consola);
  EXPECT_EQ(a->creditar(novo_op_id(), 7, 1000, 100).r, Resposta::kErro);
  std::fseek(consola, 0, SEEK_SET);
  char linha[1000] = {};
  ASSERT_NE(std::fgets(linha, sizeof linha, consola), nullptr);
  std::fclose(consola);
  EXPECT_NE(std::string(linha).find("invalid byte sequence for encoding \"UTF8\""), std::string::npos)
      << linha;
  EXPECT_NE(std::string(linha).find("porta 5432 (base tolvenar, utilizador tolvenar)"), std::string::npos)
      << linha;
}

// ---- Opening ----

TEST_F(ArmazemPgTest, AbrirRecusaTextoMalFormadoSemMostrarASenha) {
  std::string erro;
  EXPECT_EQ(ArmazemPg::abrir("password=SegredoXYZ host", "b", &erro), nullptr);
  EXPECT_EQ(erro.find("SegredoXYZ"), std::string::npos) << erro;
  EXPECT_NE(erro.find("mal formado"), std::string::npos) << erro;
  EXPECT_NE(erro.find(std::string(getenv("PGHOST")) + " porta 5432"), std::string::npos) << erro;
  EXPECT_EQ(erro.find('\n'), std::string::npos);
  EXPECT_EQ(ArmazemPg::abrir("postgresql://u:SegredoXYZ@[::1/x", "b", &erro), nullptr);
  EXPECT_EQ(erro.find("SegredoXYZ"), std::string::npos) << erro;
}

TEST_F(ArmazemPgTest, AbrirComSenhaErradaNomeiaServidorEPortaENaoASenha) {
  const std::string host = getenv("PGHOST");
  std::string erro;
  EXPECT_EQ(ArmazemPg::abrir("password=ErradaXYZ", "b", &erro), nullptr);
  EXPECT_EQ(erro.find("ErradaXYZ"), std::string::npos) << erro;
  EXPECT_NE(erro.find(host + " porta 5432"), std::string::npos) << erro;
  EXPECT_NE(erro.find("password authentication failed"), std::string::npos) << erro;
  EXPECT_EQ(erro.find('\n'), std::string::npos);

  // The same as a URI.
  EXPECT_EQ(ArmazemPg::abrir("postgresql://tolvenar:ErradaXYZ@/tolvenar?host=" + host, "b", &erro), nullptr);
  EXPECT_EQ(erro.find("ErradaXYZ"), std::string::npos) << erro;
  EXPECT_NE(erro.find(host + " porta 5432"), std::string::npos) << erro;

  // A server that is not there.
  EXPECT_EQ(ArmazemPg::abrir("host=/nao/existe port=6543", "b", &erro), nullptr);
  EXPECT_NE(erro.find("/nao/existe porta 6543"), std::string::npos) << erro;

  // The right one, given in the text, and through the password file.
  const std::string senha = ler_ficheiro(getenv("PGPASSFILE"));
  const std::string certa = senha.substr(senha.rfind(':') + 1, senha.find('\n') - senha.rfind(':') - 1);
  auto a = ArmazemPg::abrir("sslmode=disable password=" + certa, "b", &erro);
  EXPECT_NE(a, nullptr) << erro;
  EXPECT_NE(ArmazemPg::abrir("postgresql:///tolvenar?host=" + host, "b", &erro), nullptr) << erro;
}

// A password of one letter, or equal to the user's name: the server's
// words come as they are, and the message never held the password to hide.
TEST_F(ArmazemPgTest, SenhaErradaCurtaDeixaAsPalavrasDoServidorIntactas) {
  const std::string host = getenv("PGHOST");
  for (const char* senha : {"a", "s", "tolvenar"}) {
    SCOPED_TRACE(senha);
    std::string erro;
    EXPECT_EQ(ArmazemPg::abrir(std::string("password=") + senha, "b", &erro), nullptr);
    EXPECT_NE(erro.find("password authentication failed for user \"tolvenar\""), std::string::npos) << erro;
    EXPECT_NE(erro.find("Base de dados em " + host + " porta 5432 (base tolvenar, utilizador tolvenar): "),
              std::string::npos)
        << erro;
    EXPECT_EQ(erro.find('*'), std::string::npos) << erro;
  }
}

TEST_F(ArmazemPgTest, AbrirRecusaEsquemaMaisRecente) {
  sql("UPDATE versao SET numero = 99");
  std::string erro;
  EXPECT_EQ(ArmazemPg::abrir("", "b", &erro), nullptr);
  EXPECT_NE(erro.find("versao 99"), std::string::npos) << erro;
  EXPECT_NE(erro.find(std::string(getenv("PGHOST")) + " porta 5432"), std::string::npos) << erro;
  EXPECT_EQ(sql("SELECT numero FROM versao"), "99");  // left as it was
}

TEST_F(ArmazemPgTest, AbrirAtualizaEsquemaAntigo) {
  sql("DROP INDEX diario_cartao");
  sql("DROP INDEX diario_balcao_op");
  sql("DROP INDEX diario_op");
  sql("UPDATE versao SET numero = 1");
  ASSERT_NE(abrir("b"), nullptr);
  EXPECT_EQ(sql("SELECT numero FROM versao"), std::to_string(ArmazemPg::kVersao));
  EXPECT_EQ(sql("SELECT count(*) FROM pg_indexes WHERE indexname IN ('diario_cartao', 'diario_balcao_op',"
                " 'diario_op')"),
            "3");
  // Opening an up-to-date schema changes nothing.
  ASSERT_NE(abrir("b"), nullptr);
  EXPECT_EQ(sql("SELECT numero FROM versao"), std::to_string(ArmazemPg::kVersao));
}

// A database an earlier version started empty has its first card as the
// register's first line: the upgrade puts the heading before it, so that
// the list, which passes over the first line, still shows that card. A
// register that begins with its heading is left as it is.
TEST_F(ArmazemPgTest, AbrirPoeOCabecalhoAntesDoPrimeiroCartao) {
  for (const bool com_cabecalho : {false, true}) {
    SCOPED_TRACE(com_cabecalho ? "with a heading" : "first line a card");
    sql("DELETE FROM cartoes");
    if (com_cabecalho) sql("INSERT INTO cartoes (ordem, ativo, linha) VALUES (1, false, 'Cabecalho')");
    sql("INSERT INTO cartoes (ordem, ativo, cartao, saldo, nome) VALUES (2, true, 7, 150, 'ANA')");
    sql("INSERT INTO cartoes (ordem, ativo, cartao, saldo, nome) VALUES (3, true, 8, 250, 'RUI')");
    sql("UPDATE versao SET numero = 2");
    ASSERT_NE(abrir("b"), nullptr);
    EXPECT_EQ(sql("SELECT numero FROM versao"), std::to_string(ArmazemPg::kVersao));
    EXPECT_EQ(sql("SELECT convert_from(linha, 'SQL_ASCII') FROM cartoes ORDER BY ordem LIMIT 1"),
              com_cabecalho ? "Cabecalho" : "Estado#Cartao#Saldo#Nome#");
    std::int64_t total = 0;
    long cartoes = 0;
    ASSERT_TRUE(a_->saldos(&total, &cartoes));
    EXPECT_EQ(total, 400);
    EXPECT_EQ(cartoes, 2);
  }
}

// The list, its total and the day close's totals on the database equal
// what the same register gives on the files (exported, then the file
// register's own list and totals), whether it begins with a heading, with
// a customer, or was started empty on the server: both pass over the
// register's first line.
TEST_F(ArmazemPgTest, ListaETotaisComoNoFicheiro) {
  const struct {
    const char* nome;
    std::string registo;  // imported; "" : none, the cards registered here
    std::int64_t total;
    long cartoes;
  } casos[] = {
      {"heading first", "Estado#Cartao#Saldo#Nome#\r\n1#7#1.50#ANA#\r\n1#8#2.50#RUI#\r\n0#9#9.00#VELHO#\r\n",
       400, 2},
      {"a customer first", "1#7#1.50#ANA#\r\n1#8#2.50#RUI#\r\n1#9#9.00#EVA#\r\n", 1150, 2},
      {"heading alone", "Estado#Cartao#Saldo#Nome#\r\n", 0, 0},
      {"started empty on the server", "", 0, 2},
  };
  char antes[4096];
  ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(chdir(pasta_.c_str()), 0);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    a_.reset();
    sql("DROP SCHEMA public CASCADE");
    sql("CREATE SCHEMA public");
    a_ = abrir("balcao1");
    ASSERT_NE(a_, nullptr);
    std::string erro;
    if (!c.registo.empty()) {
      escrever_ficheiro("importar.dat", c.registo);
      ASSERT_TRUE(importar_ficheiros(*a_, "importar.dat", "", &erro)) << erro;
    } else {
      ASSERT_EQ(a_->registar(novo_op_id(), 7, "ANA").r, Resposta::kOk);
      ASSERT_EQ(a_->registar(novo_op_id(), 8, "RUI").r, Resposta::kOk);
    }
    std::int64_t total = 0;
    long cartoes = 0;
    ASSERT_TRUE(a_->saldos(&total, &cartoes));
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(cartoes, c.cartoes);
    std::remove(kFicheiroLista);
    ListaVista vista_base;
    ASSERT_NE(a_->listar(vista_base), ResultadoLista::kSemLigacao);
    const std::string lista_base = ler_ficheiro(kFicheiroLista);

    ASSERT_TRUE(exportar_ficheiros(*a_, kFicheiroRegisto, "diario_exportado.csv", &erro)) << erro;
    std::int64_t total_f = -1;
    long cartoes_f = -1;
    ASSERT_TRUE(saldos_ativos(&total_f, &cartoes_f));
    EXPECT_EQ(total_f, total);
    EXPECT_EQ(cartoes_f, cartoes);
    std::remove(kFicheiroLista);
    ListaVista vista_f;
    escrever_lista(vista_f);
    EXPECT_EQ(ler_ficheiro(kFicheiroLista), lista_base);
    // What the printed list gets is the same on both registers.
    EXPECT_EQ(vista_f.linhas, vista_base.linhas);
    EXPECT_EQ(vista_f.total_euros, vista_base.total_euros);
  }
  ASSERT_EQ(chdir(antes), 0);
}

// ---- Files ----

// A register with what hand edits leave: a heading, an annulled line, odd
// spacing and a tail, LF-only ends and a CR inside a line, a second record of one
// number, a name in Latin-1, names with ";" and '"', a last line left open.
const std::string kRegisto = std::string("Estado#Cartao#Saldo#Nome#\r\n") +
                             "1#100#12.50#Ana Sousa#\r\n"
                             "0#101#3.00#Anulado#\r\n"
                             "1#  102#  7.5#Rui;\"Z\xc3\xa9\"  #cauda extra#\n"
                             "1#103#0#Jo\xe3o\r\n"
                             "1#100#99.00#Ana Duplicada#\r\n"
                             "lixo\rsem estado\r\n"
                             "1#104#1.00#Ultima#";

std::string linha_de(long numero, const char* quando, Operacao op, int cartao, const char* nome,
                     std::optional<std::int64_t> montante, std::optional<std::int64_t> creditado,
                     std::optional<std::int64_t> antes, std::optional<std::int64_t> depois) {
  Movimento m;
  m.numero = numero;
  m.quando = quando;
  m.op = op;
  m.cartao = cartao;
  m.nome = nome;
  m.montante = montante;
  m.creditado = creditado;
  m.antes = antes;
  m.depois = depois;
  return linha_diario(m);
}

const std::string kDiario =
    std::string(kCabecalhoDiario) + "\r\n" +
    linha_de(1, "2026-12-01 10:00:00", Operacao::kRegisto, 100, "Ana Sousa", {}, {}, {}, 0) + "\r\n" +
    linha_de(2, "2026-12-01 10:05:00", Operacao::kCredito, 100, "Ana Sousa", 12500, 1250, 0, 1250) + "\r\n" +
    linha_de(4, "2026-12-01 10:06:00", Operacao::kRegisto, 102, "Rui;\"Z\xc3\xa9\"  ", {}, {}, {}, 0) + "\n" +
    linha_de(5, "2026-12-01 10:07:00", Operacao::kGaveta, 0, "", {}, {}, {}, {});

TEST_F(ArmazemPgTest, ImportarEExportarSemMudancasDaOsMesmosBytes) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(dia, kDiario);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, reg, dia, &erro)) << erro;
  const std::string reg2 = pasta_ + "/saida.dat", dia2 = pasta_ + "/saida.csv";
  ASSERT_TRUE(exportar_ficheiros(*a_, reg2, dia2, &erro)) << erro;
  EXPECT_EQ(ler_ficheiro(reg2), kRegisto);
  EXPECT_EQ(ler_ficheiro(dia2), kDiario);

  // What the database read from it.
  Cliente c;
  ASSERT_EQ(a_->consultar(102, &c), Resposta::kOk);
  EXPECT_EQ(c.saldo, 750);
  EXPECT_EQ(c.nome, "Rui;\"Z\xc3\xa9\"  ");
  ASSERT_EQ(a_->consultar(100, &c), Resposta::kOk);
  EXPECT_EQ(c.saldo, 1250);  // the first record of the number
  EXPECT_EQ(a_->consultar(101, &c), Resposta::kNaoEncontrado);
  std::vector<Movimento> v = linhas();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[3].op, Operacao::kGaveta);

  // A second import is refused: it would mix two registers.
  EXPECT_FALSE(importar_ficheiros(*a_, reg, dia, &erro));
  EXPECT_NE(erro.find("ja tem"), std::string::npos) << erro;
  EXPECT_EQ(sql("SELECT count(*) FROM cartoes"), "8");
}

// A counter's first day close on the database starts after the last FECHO
// of the journal imported from the files, whichever counter the imported
// lines were given (a counter named otherwise than at the import, or a
// second counter); once it has closed on the database, after its own. The
// shop's period likewise.
TEST_F(ArmazemPgTest, PrimeiroFechoNaBaseComecaDepoisDoUltimoFechoImportado) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(
      dia, kDiario + "\r\n" + linha_de(6, "2026-12-01 20:00:00", Operacao::kFecho, 0, "", {}, {}, {}, {}) +
               "\r\n" + linha_de(7, "2026-12-02 09:00:00", Operacao::kGaveta, 0, "", {}, {}, {}, {}) +
               "\r\n");
  auto importado = abrir("maquina-da-loja");
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*importado, reg, dia, &erro)) << erro;
  auto outro = abrir("balcao2");
  ASSERT_EQ(a_->pagar(novo_op_id(), 100, 250).r, Resposta::kOk);     // 8
  ASSERT_EQ(outro->pagar(novo_op_id(), 100, 100).r, Resposta::kOk);  // 9

  const auto numeros = [](const std::vector<Movimento>& l) {
    std::vector<long> n;
    for (const Movimento& m : l) n.push_back(m.numero);
    return n;
  };
  std::vector<Movimento> p;
  ASSERT_TRUE(a_->periodo(true, &p)) << a_->ultimo_erro();
  EXPECT_EQ(numeros(p), (std::vector<long>{8}));  // never 1 to 5, closed on the files
  ASSERT_TRUE(a_->periodo_loja(&p)) << a_->ultimo_erro();
  EXPECT_EQ(numeros(p), (std::vector<long>{7, 8, 9}));
  ASSERT_TRUE(importado->periodo(true, &p));
  EXPECT_EQ(numeros(p), (std::vector<long>{7}));
  long estorno = -1;
  ASSERT_TRUE(a_->estorno_de(8, &estorno));
  EXPECT_EQ(estorno, 0);

  ASSERT_EQ(a_->anotar(novo_op_id(), Operacao::kFecho, 0, 0).r, Resposta::kOk);      // 10
  ASSERT_EQ(outro->anotar(novo_op_id(), Operacao::kGaveta, 0, 0).r, Resposta::kOk);  // 11
  ASSERT_TRUE(a_->periodo(true, &p));
  EXPECT_TRUE(p.empty()) << numeros(p).size();
  ASSERT_TRUE(a_->periodo_loja(&p));
  EXPECT_EQ(numeros(p), (std::vector<long>{11}));
  ASSERT_TRUE(outro->periodo(true, &p));
  EXPECT_EQ(numeros(p), (std::vector<long>{9, 11}));  // another counter's close is not its own

  // The reversal a reprint names: the ESTORNO line that refers to it.
  Recusa porque = Recusa::kErroLeitura;
  const Feito e = outro->estornar(novo_op_id(), &porque);  // of 9
  ASSERT_EQ(e.r, Resposta::kOk) << outro->ultimo_erro();
  ASSERT_TRUE(a_->estorno_de(9, &estorno));
  EXPECT_EQ(estorno, e.numero);
  ASSERT_TRUE(a_->estorno_de(8, &estorno));
  EXPECT_EQ(estorno, 0);
}

// The import streams its rows in COPY's text format, where a backslash, a
// tab or a line end would otherwise end or change a field.
TEST_F(ArmazemPgTest, ImportarGuardaUmBalcaoComBarraTabEFimDeLinha) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(dia, kDiario);
  const std::string balcao = "caixa\\1\t\"N\"\r\n\\N";
  auto b = abrir(balcao);
  ASSERT_NE(b, nullptr);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*b, reg, dia, &erro)) << erro;
  EXPECT_EQ(
      sql("SELECT count(*) FROM diario WHERE balcao = 'caixa\\1' || chr(9) || '\"N\"' || chr(13) || chr(10) "
          "|| '\\N'"),
      "4");
  std::vector<Movimento> v;
  ASSERT_TRUE(b->periodo(true, &v)) << b->ultimo_erro();
  EXPECT_EQ(v.size(), 4u);
  const std::string reg2 = pasta_ + "/saida.dat", dia2 = pasta_ + "/saida.csv";
  ASSERT_TRUE(exportar_ficheiros(*b, reg2, dia2, &erro)) << erro;
  EXPECT_EQ(ler_ficheiro(reg2), kRegisto);
  EXPECT_EQ(ler_ficheiro(dia2), kDiario);
}

TEST_F(ArmazemPgTest, ExportarDepoisDeMudancasEscreveComoORegistoEmFicheiro) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(dia, kDiario);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, reg, dia, &erro)) << erro;
  ASSERT_EQ(a_->creditar(novo_op_id(), 100, 1000, 100).depois, 1350);
  ASSERT_EQ(a_->pagar(novo_op_id(), 102, 250).depois, 500);
  ASSERT_EQ(a_->anular(novo_op_id(), 104).r, Resposta::kOk);
  ASSERT_EQ(a_->registar(novo_op_id(), 105, "Novo;\"").r, Resposta::kOk);
  ASSERT_TRUE(exportar_ficheiros(*a_, reg, dia, &erro)) << erro;

  // Every line CR LF (a rewrite of the file makes them so), the changed
  // lines as the amount screen writes them, the new card at the end.
  const std::string esperado = std::string("Estado#Cartao#Saldo#Nome#\r\n") +
                               "1#100#13.50#Ana Sousa#\r\n"
                               "0#101#3.00#Anulado#\r\n"
                               "1#102#5.00#Rui;\"Z\xc3\xa9\"  #cauda extra#\r\n"
                               "1#103#0#Jo\xe3o\r\n"
                               "1#100#99.00#Ana Duplicada#\r\n"
                               "lixo\rsem estado\r\n"
                               "0#104#1.00#Ultima#\r\n"
                               "1#105#0#Novo;\"#\r\n";
  EXPECT_EQ(ler_ficheiro(reg), esperado);
  const char* q = "2026-12-16 09:00:00";
  // The imported lines as they were; the new ones sealed, the chain starting
  // at the first of them.
  const std::string diario_esperado =
      sealed(kDiario + "\r\n",
             linha_de(6, q, Operacao::kCredito, 100, "Ana Sousa", 1000, 100, 1250, 1350) + "\r\n" +
                 linha_de(7, q, Operacao::kPagamento, 102, "Rui;\"Z\xc3\xa9\"  ", 250, {}, 750, 500) +
                 "\r\n" + linha_de(8, q, Operacao::kAnulacao, 104, "Ultima", {}, {}, 100, 100) + "\r\n" +
                 linha_de(9, q, Operacao::kRegisto, 105, "Novo;\"", {}, {}, {}, 0) + "\r\n");
  EXPECT_EQ(ler_ficheiro(dia), diario_esperado);

  // The journal exported reads back as the database's lines.
  std::istringstream in(ler_ficheiro(dia));
  std::string l;
  std::vector<long> lidos;
  Movimento m;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (ler_movimento(l, &m)) lidos.push_back(m.numero);
  }
  EXPECT_EQ(lidos, (std::vector<long>{1, 2, 4, 5, 6, 7, 8, 9}));
}

// Names in UTF-8 in the database, back in the file's own bytes: a register
// in Windows-1252 and one in UTF-8, each imported, changed (a credit, a
// new accented name) and exported.
struct CasoCodificacao {
  const char* nome;
  std::string joao;  // "JOÃO" as the file holds it
  std::string novo;  // "JÉ" as the file gets it
};

class NomesPg : public ArmazemPgTest, public ::testing::WithParamInterface<CasoCodificacao> {};

TEST_P(NomesPg, ImportarEExportarNaCodificacaoDoFicheiro) {
  const CasoCodificacao& c = GetParam();
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  const std::string registo = "Estado#Cartao#Saldo#Nome#\r\n1#1#10.00#" + c.joao + "#\r\n1#2#2.00#ANA#\r\n";
  escrever_ficheiro(reg, registo);
  escrever_ficheiro(dia, std::string(kCabecalhoDiario) + "\r\n");
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, reg, dia, &erro)) << erro;
  // UTF-8 in the database, whatever the file held.
  EXPECT_EQ(sql("SELECT encode(nome, 'hex') FROM cartoes WHERE cartao = 1"), "4a4fc3834f");
  Cliente cl;
  ASSERT_EQ(a_->consultar(1, &cl), Resposta::kOk);
  EXPECT_EQ(cl.nome, "JO\xc3\x83O");
  // Unchanged: byte for byte.
  ASSERT_TRUE(exportar_ficheiros(*a_, pasta_ + "/r1.dat", pasta_ + "/d1.csv", &erro)) << erro;
  EXPECT_EQ(ler_ficheiro(pasta_ + "/r1.dat"), registo);

  ASSERT_EQ(a_->creditar(novo_op_id(), 1, 2000, 100).depois, 1100);
  ASSERT_EQ(a_->registar(novo_op_id(), 3, "J\xc3\x89").r, Resposta::kOk);
  ASSERT_TRUE(exportar_ficheiros(*a_, reg, dia, &erro)) << erro;
  // The changed line keeps its name's bytes; the new name in the file's
  // encoding; the journal's new lines name them so too.
  EXPECT_EQ(ler_ficheiro(reg), "Estado#Cartao#Saldo#Nome#\r\n1#1#11.00#" + c.joao +
                                   "#\r\n1#2#2.00#ANA#\r\n1#3#0#" + c.novo + "#\r\n");
  const char* q = "2026-12-16 09:00:00";
  EXPECT_EQ(ler_ficheiro(dia),
            sealed(std::string(kCabecalhoDiario) + "\r\n",
                   linha_de(1, q, Operacao::kCredito, 1, c.joao.c_str(), 2000, 100, 1000, 1100) + "\r\n" +
                       linha_de(2, q, Operacao::kRegisto, 3, c.novo.c_str(), {}, {}, {}, 0) + "\r\n"));
  // Sealed as exported: the database and its files check the same.
  Conferencia conf;
  ASSERT_TRUE(conferir_base(*a_, &conf)) << a_->ultimo_erro();
  std::vector<std::string> ditos;
  EXPECT_TRUE(relatorio(conf, &ditos));
  EXPECT_EQ(ditos, std::vector<std::string>{"Diario e registo conferem (2 linhas seladas)"});
  // The search finds it without its accent.
  std::vector<Cliente> achados;
  ASSERT_TRUE(a_->procurar("joao", &achados));
  ASSERT_EQ(achados.size(), 1u);
  EXPECT_EQ(achados[0].cartao, 1);
}

INSTANTIATE_TEST_SUITE_P(Codificacoes, NomesPg,
                         ::testing::Values(CasoCodificacao{"windows1252", "JO\xc3O", "J\xc9"},
                                           CasoCodificacao{"utf8", "JO\xc3\x83O", "J\xc3\x89"}),
                         [](const ::testing::TestParamInfo<CasoCodificacao>& p) {
                           return std::string(p.param.nome);
                         });

TEST_F(ArmazemPgTest, ExportarSemImportarComecaODiarioPeloCabecalho) {
  ASSERT_EQ(a_->registar(novo_op_id(), 1, "Ana").r, Resposta::kOk);
  std::string erro;
  ASSERT_TRUE(exportar_ficheiros(*a_, pasta_ + "/r.dat", pasta_ + "/d.csv", &erro)) << erro;
  // A register started on the server has its heading first, as a file.
  EXPECT_EQ(ler_ficheiro(pasta_ + "/r.dat"), "Estado#Cartao#Saldo#Nome#\r\n1#1#0#Ana#\r\n");
  // A journal started on the server with the seal: the heading names it.
  EXPECT_EQ(ler_ficheiro(pasta_ + "/d.csv"),
            sealed("", std::string(kCabecalhoDiario) + "\r\n" +
                           linha_de(1, "2026-12-16 09:00:00", Operacao::kRegisto, 1, "Ana", {}, {}, {}, 0) +
                           "\r\n"));
}

// verificar on the database: the seals of its rows as the exported journal
// holds them, a row changed on the server caught by its line, and a
// balance changed on the server caught by its card; the exported files
// check the same way.
TEST_F(ArmazemPgTest, ConferirApanhaOQueMudouNaBase) {
  const std::string reg = pasta_ + "/data_cliente.dat", dia = pasta_ + "/diario.csv";
  escrever_ficheiro(reg, kRegisto);
  escrever_ficheiro(dia, kDiario);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, reg, dia, &erro)) << erro;
  ASSERT_EQ(a_->creditar(novo_op_id(), 100, 1000, 100).depois, 1350);
  ASSERT_EQ(a_->pagar(novo_op_id(), 102, 250).depois, 500);
  const Feito fecho = a_->anotar(novo_op_id(), Operacao::kFecho, nullptr);
  ASSERT_EQ(fecho.r, Resposta::kOk);
  EXPECT_TRUE(e_selo(fecho.selo)) << fecho.selo;
  const auto ditos = [&] {
    Conferencia c;
    EXPECT_TRUE(conferir_base(*a_, &c)) << a_->ultimo_erro();
    std::vector<std::string> l;
    relatorio(c, &l);
    return l;
  };
  // Imported lines 1 to 5 (the heading and four operations), then three sealed.
  EXPECT_EQ(ditos(),
            std::vector<std::string>{"Diario e registo conferem (3 linhas seladas, selo desde a linha 6)"});
  ASSERT_TRUE(exportar_ficheiros(*a_, reg, dia, &erro)) << erro;
  char antes[4096];
  ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(chdir(pasta_.c_str()), 0);
  ASSERT_EQ(std::rename("diario.csv", kFicheiroDiario), 0);
  Conferencia nos_ficheiros;
  const bool lido = conferir_ficheiros(&nos_ficheiros, &erro);
  ASSERT_EQ(chdir(antes), 0);
  ASSERT_TRUE(lido) << erro;
  EXPECT_EQ(nos_ficheiros.selos.seladas, 3);
  EXPECT_EQ(nos_ficheiros.selos.quebra, Quebra::kNenhuma);
  EXPECT_TRUE(nos_ficheiros.diferencas.empty());

  sql("UPDATE diario SET montante = 99900 WHERE numero = 7");
  EXPECT_EQ(ditos(),
            (std::vector<std::string>{"Diario: linha 7 (operacao 7): selo nao confere, linha alterada",
                                      "Diario e registo nao conferem"}));
  sql("UPDATE diario SET montante = 250 WHERE numero = 7");
  sql("UPDATE cartoes SET saldo = 5000 WHERE cartao = 100 AND ativo");
  EXPECT_EQ(ditos(),
            (std::vector<std::string>{"Cartao 100: saldo no registo 50.00, no diario 13.50 (operacao 6)",
                                      "Diario e registo nao conferem"}));
}

TEST_F(ArmazemPgTest, ProcurarAchaOQueAProcuraNoFicheiroAcha) {
  using namespace std::string_literals;
  escrever_ficheiro(
      pasta_ + "/data_cliente.dat",
      kRegisto + "\r\n1#106#2.00#Ana\0Escondida#\r\n1#107#1.00##\r\n1#108#1#\0Fim#\r\n1#0#5#Zero#\r\n"s);
  std::string erro;
  ASSERT_TRUE(importar_ficheiros(*a_, pasta_ + "/data_cliente.dat", "", &erro)) << erro;
  char antes[4096];
  ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(chdir(pasta_.c_str()), 0);
  for (const std::string texto : {"", "Ana", "a", "Rui;", "\"", "\xe3", "Escondida", "Fim", "nada", "#"}) {
    SCOPED_TRACE("\"" + texto + "\"");
    std::vector<std::pair<std::string, int>> ficheiro, base;
    // The names as characters: the database holds them in UTF-8, the file
    // as it was written (Jo\xe3o in Windows-1252).
    ASSERT_EQ(
        procurar_nomes(texto, [&](std::string_view nome,
                                  int cartao) { ficheiro.emplace_back(charset::to_utf8(nome), cartao); }),
        0);
    std::vector<Cliente> achados;
    ASSERT_TRUE(a_->procurar(texto, &achados)) << a_->ultimo_erro();
    for (const Cliente& c : achados) base.emplace_back(charset::to_utf8(c.nome), c.cartao);
    EXPECT_EQ(base, ficheiro);
  }
  ASSERT_EQ(chdir(antes), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Servidor);
  return RUN_ALL_TESTS();
}
