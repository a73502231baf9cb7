// The register in PostgreSQL when the server fails it: the server
// stopped, a connection cut, a backend that stops answering (every call
// bounded by the operation's wait), a commit's answer lost on the network;
// the change in doubt kept on disk and settled once the server answers. A
// real server, as in armazem_pg_test.cpp.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "register/armazem.h"
#include "register/armazem_pg.h"
#include "register/diario.h"
#include "register/estorno.h"
#include "register/lista.h"
#include "register/transferencia.h"
#include "support/pg_register_fixture.h"
#include "support/tcp_proxy.h"

namespace {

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

// ---- Transfers in doubt ----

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

}  // namespace
