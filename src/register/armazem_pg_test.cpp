// The register in PostgreSQL, against a real server: each test process
// starts a private one in a temporary folder (scripts/pg_server.sh) and
// stops it at the end; each test starts from an empty database
// (support/pg_register_fixture.h). Here: the operations, at most once, two
// processes and a killed one on one card, transfers, and opening. When the
// server fails: armazem_pg_falhas_test.cpp; the files' import and export
// and the check of the books: armazem_pg_transporte_test.cpp.
#include "register/armazem_pg.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "register/armazem.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/estorno.h"
#include "register/fecho.h"
#include "register/transferencia.h"
#include "support/pg_register_fixture.h"

namespace {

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

// One table walked in order, each step's answer and journal line checked
// as it is made. Longer than most: every step stands on the balances and
// numbers the steps before it left, so the walk and its checks stay one
// test.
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

// ---- Transfers ----

// A transfer on the database: the old card annulled at 0.00 and the new one
// up by its balance in one transaction, two lines numbered one after the
// other naming each other, each card's history holding its own; the same
// op_id sent again applies nothing and gives the same lines; every refusal
// leaves no trace (the next number is the next one); the reprint finds it,
// the reversal refuses it. Longer than most: one transfer followed from its
// refusals to what may follow it, each part on the state the one before
// left.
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

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Servidor);
  return RUN_ALL_TESTS();
}
