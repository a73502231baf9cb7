// The register survives a process killed at any instant of a rewrite: a
// child process runs look-up passes with commits and is killed with SIGKILL,
// before and after every file call of a pass and its commit in turn, and
// after varied delays; the register must then hold exactly the old or
// exactly the new content.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/ficheiros.h"
#include "support/ficheiros_falhas.h"
#include "register/registo.h"
#include "support/fixture.h"

namespace {

using ficheiros::EnvFalhas;
using ficheiros::Operacao;

constexpr int kLinhas = 4000;
constexpr int kAlvo = 2001;  // the card whose balance each pass changes

std::string linha_alvo(std::int64_t centimos) {
  return "1#" + std::to_string(kAlvo) + "#" + (centimos == 100 ? "1.00" : "2.00") + "#CLIENTE ALVO#";
}

// The register with the target card's balance at 1.00 or 2.00.
std::string registo(std::int64_t centimos) {
  std::string s = "Clientes da loja\r\n";
  for (int n = 1; n <= kLinhas; ++n) {
    if (n == kAlvo) {
      s += linha_alvo(centimos) + "\r\n";
    } else {
      s += "1#" + std::to_string(n) + "#" + std::to_string(n % 1000) + ".25#CLIENTE " + std::to_string(n) +
           "#\r\n";
    }
  }
  return s;
}

// One look-up pass of the target card that swaps its balance between 1.00
// and 2.00, then the commit.
void passe_alternar() {
  open_register_pass();
  Registo r;
  while (ler_linha(cliente, &texto)) {
    if (parse_record(texto, &r) && r.cartao_valido && r.cartao == kAlvo) {
      escrever_linha(temp, linha_alvo(r.saldo == 100 ? 200 : 100));
      flag_atraso = 0;
      continue;
    }
    escrever_linha(temp, texto);
  }
  commit_scratch();
}

// The POSIX calls without waiting for the disk: a killed process loses
// nothing that is in the page cache, so for these tests an fsync only costs
// time. The calls are still made to EnvFalhas, which counts them as kill
// points; their order is checked in the register's unit tests.
class SemEspera : public ficheiros::Env {
 public:
  int abrir(const char* c, int f, mode_t m) override { return p_.abrir(c, f, m); }
  ssize_t escrever(int fd, const void* d, std::size_t n) override { return p_.escrever(fd, d, n); }
  ssize_t ler(int fd, void* d, std::size_t n, off_t pos) override { return p_.ler(fd, d, n, pos); }
  ssize_t copiar(int de, off_t* pos, int para, std::size_t n) override { return p_.copiar(de, pos, para, n); }
  int sincronizar(int) override { return 0; }
  int renomear(const char* de, const char* para) override { return p_.renomear(de, para); }
  int fechar(int fd) override { return p_.fechar(fd); }
  int apagar(const char* c) override { return p_.apagar(c); }
  int sincronizar_pasta(const char*) override { return 0; }
  int adiantar(int, off_t, off_t) override { return 0; }
  int truncar(int fd, off_t n) override { return p_.truncar(fd, n); }
  int estado(const char* c, struct stat* st) override { return p_.estado(c, st); }
  int mudar_modo(int fd, mode_t m) override { return p_.mudar_modo(fd, m); }
  int mudar_dono(int fd, uid_t u, gid_t g) override { return p_.mudar_dono(fd, u, g); }
  int copiar_acl(const char* m, int fd) override { return p_.copiar_acl(m, fd); }
  int ligar(int fd, const char* c) override { return p_.ligar(fd, c); }
  int resolver(const char* c, std::string* r) override { return p_.resolver(c, r); }
  int acesso(const char* c, int m) override { return p_.acesso(c, m); }
  int trancar(int fd, int o) override { return p_.trancar(fd, o); }

 private:
  ficheiros::Env& p_ = ficheiros::env_posix();
};
SemEspera sem_espera;

class CrashRegisto : public ::testing::Test {
 protected:
  void SetUp() override { reset_globals(); }
  void TearDown() override {
    ficheiros::usar(nullptr);
    reset_globals();
  }

  // Forks a child that runs `f` and waits for it. True when the child was
  // killed by SIGKILL.
  template <typename F>
  static bool morto_por_sigkill(F f) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      f();
      ::_exit(0);
    }
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    return WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL;
  }

  TempWorkdir wd_{false};
  const std::string antigo_ = registo(100);
  const std::string novo_ = registo(200);
};

// Small transfers make the commit take well over a hundred file calls, so
// the kills land all along the writes of the scratch file and of the new
// register.
constexpr std::size_t kBloco = 2048;

TEST_F(CrashRegisto, KilledAtEveryFileCallOfARewriteLeavesOldOrNewRegister) {
  // A first, unkilled run counts the calls and finds the rename.
  write_file(kFicheiroRegisto, antigo_);
  EnvFalhas contador(sem_espera);
  contador.limitar_bloco(kBloco);
  long renomear = 0;
  contador.antes = [&](Operacao op, long n) {
    if (op == Operacao::kRenomear) renomear = n;
  };
  ficheiros::usar(&contador);
  passe_alternar();
  ficheiros::usar(nullptr);
  ASSERT_EQ(read_file(kFicheiroRegisto), novo_);
  const long total = contador.chamadas();
  ASSERT_GT(renomear, 0);
  ASSERT_GE(2 * total, 200) << "too few kill points";

  int pontos = 0;
  for (long k = 1; k <= total; ++k) {
    for (bool depois : {false, true}) {
      write_file(kFicheiroRegisto, antigo_);
      const bool morto = morto_por_sigkill([k, depois] {
        EnvFalhas env(sem_espera);
        env.limitar_bloco(kBloco);
        auto matar = [k](Operacao, long n) {
          if (n == k) ::raise(SIGKILL);
        };
        (depois ? env.depois : env.antes) = matar;
        ficheiros::usar(&env);
        passe_alternar();
      });
      ASSERT_TRUE(morto) << "call " << k;
      ++pontos;
      // Killed before the rename took effect: the old register, else the new.
      const bool renomeado = depois ? k >= renomear : k > renomear;
      const std::string agora = read_file(kFicheiroRegisto);
      ASSERT_TRUE(agora == (renomeado ? novo_ : antigo_))
          << "killed " << (depois ? "after" : "before") << " call " << k << " of " << total << " (rename is "
          << renomear << "): register of " << agora.size() << " bytes";
      // The stale temporary file a kill leaves is the next commit's to remove.
    }
  }
  EXPECT_GE(pontos, 200);

  write_file(kFicheiroRegisto, antigo_);
  passe_alternar();
  EXPECT_EQ(read_file(kFicheiroRegisto), novo_);
  EXPECT_FALSE(file_exists(std::string(kFicheiroRegisto) + ".novo"));
  EXPECT_EQ(read_file(kFicheiroTemp), novo_);
}

TEST_F(CrashRegisto, KilledAfterVariedDelaysWhileCommittingRepeatedlyLeavesOldOrNewRegister) {
  // The delays spread over about three passes of a child that commits over
  // and over; how long one pass takes here is measured first (the time only
  // chooses the delays, nothing is asserted on it).
  write_file(kFicheiroRegisto, novo_);
  ficheiros::usar(&sem_espera);
  long passe_us = 0;
  for (int n = 0; n < 4; ++n) {
    struct timespec t0, t1;
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
    passe_alternar();
    ::clock_gettime(CLOCK_MONOTONIC, &t1);
    passe_us = std::max(passe_us, (t1.tv_sec - t0.tv_sec) * 1000000 + (t1.tv_nsec - t0.tv_nsec) / 1000);
  }
  ficheiros::usar(nullptr);
  ASSERT_EQ(read_file(kFicheiroRegisto), novo_);
  write_file(kFicheiroRegisto, antigo_);
  std::mt19937 aleatorio(20240611);
  std::uniform_int_distribution<long> atraso_us(0, 3 * passe_us);
  int antigos = 0, novos = 0;
  for (int volta = 0; volta < 100; ++volta) {
    const long us = atraso_us(aleatorio);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ficheiros::usar(&sem_espera);
      for (;;) passe_alternar();
    }
    const struct timespec espera = {0, us * 1000};
    ::nanosleep(&espera, nullptr);
    ::kill(pid, SIGKILL);
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    ASSERT_TRUE(WIFSIGNALED(estado)) << "round " << volta;
    const std::string agora = read_file(kFicheiroRegisto);
    if (agora == antigo_) {
      ++antigos;
    } else if (agora == novo_) {
      ++novos;
    } else {
      FAIL() << "round " << volta << ", killed after " << us << " us: register of " << agora.size()
             << " bytes is neither the old nor the new content";
    }
  }
  // Both outcomes happen: the kills land before and after renames.
  EXPECT_GT(antigos, 0);
  EXPECT_GT(novos, 0);
}

}  // namespace
