#include "register/trinco.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "register/armazem_ficheiro.h"
#include "register/diario.h"
#include "register/estorno.h"
#include "support/file_faults.h"
#include "support/workdir_test.h"

namespace {

// Whether another open of the configuration could lock it now (as a copy
// would): true when the trinco is free.
bool livre() {
  const int fd = ::open("data_config.dat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool ok = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  const int e = errno;
  ::close(fd);
  EXPECT_TRUE(ok || e == EWOULDBLOCK) << e;
  return ok;
}

class TrincoTest : public WorkdirTest {
 protected:
  void SetUp() override {
    WorkdirTest::SetUp();
    write_file("data_config.dat", config_text(0, "COM1", 9600, "5"));
    write_file("data_cliente.dat", "Estado#Cartao#Saldo#Nome#\r\n1#57#10.00#ANA#\r\n");
  }
};

TEST_F(TrincoTest, HeldForItsLifeAndThenFree) {
  {
    const Trinco t;
    EXPECT_TRUE(t.preso());
    EXPECT_FALSE(livre());
  }
  EXPECT_TRUE(livre());
  {
    // A copy's shared hold keeps a change out too.
    const Trinco t(Trinco::Modo::kPartilhado);
    EXPECT_TRUE(t.preso());
    const int fd = ::open("data_config.dat", O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }
}

TEST_F(TrincoTest, NoConfigurationNoTrincoAndNoRefusal) {
  ASSERT_EQ(::unlink("data_config.dat"), 0);
  const Trinco t;
  EXPECT_FALSE(t.preso());
}

TEST_F(TrincoTest, TakesTheFileNowNamedWhenItWasReplacedMeanwhile) {
  // The first open finds the old file; by the time it is locked a new one
  // has the name (a restore did it): the trinco is taken on the new one.
  FaultyFiles f;
  bool trocado = false;
  f.after = [&](files::Call c, long) {
    if (c == files::Call::kFlock && !trocado) {
      trocado = true;
      write_file("data_config.dat.novo", config_text(0, "COM2", 9600, "5"));
      ASSERT_EQ(::rename("data_config.dat.novo", "data_config.dat"), 0);
    }
  };
  files::use_calls(&f.table());
  const Trinco t;
  files::use_calls(nullptr);
  ASSERT_TRUE(t.preso());
  EXPECT_TRUE(trocado);
  EXPECT_EQ(f.count(files::Call::kFlock), 2);
  EXPECT_FALSE(livre());
}

// Every change, from its journal line to the register's rename, holds the
// trinco; outside a change it is free. Long for its table: one row a case,
// the checks written once for all of them.
TEST_F(TrincoTest, EveryChangeHoldsItFromTheJournalLineToTheCommit) {
  struct Caso {
    const char* nome;
    Resposta (*fazer)(ArmazemFicheiro* a);
  };
  const Caso casos[] = {
      {"credito",
       [](ArmazemFicheiro* a) {
         Cliente c;
         if (a->consultar(57, &c) != Resposta::kOk) return Resposta::kErro;
         return a->creditar("", 57, 1000, 50).r;
       }},
      {"pagamento",
       [](ArmazemFicheiro* a) {
         Cliente c;
         if (a->consultar(57, &c) != Resposta::kOk) return Resposta::kErro;
         return a->pagar("", 57, 100).r;
       }},
      {"anulacao",
       [](ArmazemFicheiro* a) {
         Cliente c;
         if (a->consultar(57, &c) != Resposta::kOk) return Resposta::kErro;
         return a->anular("", 57).r;
       }},
      {"registo",
       [](ArmazemFicheiro* a) {
         Cliente c;
         if (a->consultar(99, &c) != Resposta::kNaoEncontrado) return Resposta::kErro;
         return a->registar("", 99, "RUI").r;
       }},
      {"estorno",
       [](ArmazemFicheiro* a) {
         Cliente c;
         if (a->consultar(57, &c) != Resposta::kOk || a->creditar("", 57, 1000, 50).r != Resposta::kOk) {
           return Resposta::kErro;
         }
         Movimento original, estorno;
         Recusa recusa;
         if (a->preparar_estorno(&original, &recusa) != Resposta::kOk) return Resposta::kErro;
         return a->fazer_estorno("", original, &recusa, &estorno).r;
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    write_file("data_cliente.dat", "Estado#Cartao#Saldo#Nome#\r\n1#57#10.00#ANA#\r\n");
    ::unlink(kFicheiroDiario);
    FaultyFiles f;
    std::vector<bool> no_diario, no_rename;
    f.before = [&](files::Call c, long) {
      if (c == files::Call::kRename) no_rename.push_back(!livre());
      if (c == files::Call::kFsync) no_diario.push_back(!livre());
    };
    files::use_calls(&f.table());
    ArmazemFicheiro a;
    const Resposta r = caso.fazer(&a);
    files::use_calls(nullptr);
    ASSERT_EQ(r, Resposta::kOk);
    ASSERT_FALSE(no_rename.empty());
    // The last commit's rename, and the journal's fsync before it, under
    // the trinco.
    EXPECT_TRUE(no_rename.back());
    ASSERT_FALSE(no_diario.empty());
    EXPECT_TRUE(no_diario.front() || no_diario.back());
    EXPECT_TRUE(livre());
  }
}

TEST_F(TrincoTest, AJournalOnlyLineHoldsItToo) {
  FaultyFiles f;
  std::vector<bool> preso;
  f.before = [&](files::Call c, long) {
    if (c == files::Call::kWrite) preso.push_back(!livre());
  };
  files::use_calls(&f.table());
  ArmazemFicheiro a;
  const Feito feito = a.anotar("", Operacao::kGaveta, nullptr);
  files::use_calls(nullptr);
  ASSERT_EQ(feito.r, Resposta::kOk);
  ASSERT_FALSE(preso.empty());
  for (bool p : preso) EXPECT_TRUE(p);
  EXPECT_TRUE(livre());
}

}  // namespace
