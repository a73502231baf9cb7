// The register survives a process killed at any instant of a rewrite: a
// child process runs look-ups that change one card's balance through the
// amount screen (on the scripted toolkit) and is killed with SIGKILL before
// or after one chosen file call of its passes and commits; the register
// must then hold exactly the old or exactly the new content.
//
// The cut points are file calls counted through FaultyFiles, never
// delays: a first, uncut run counts them, so every kill lands where it was
// meant to on any machine, however loaded.
//
// The working directories are in memory (ShmWorkdir): a killed process
// leaves there exactly what it wrote, as on a disk, and the fsyncs of the
// commits cost nothing, so the hundreds of runs take a fraction of the time
// they would take on a disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "register/registo.h"
#include "support/crash_child.h"
#include "support/file_faults.h"
#include "support/fixture.h"
#include "support/scripted_toolkit.h"
#include "support/target_register.h"
#include "ui/retangulos.h"

namespace {

constexpr int kLinhas = 4000;
constexpr int kAlvo = 2001;  // the card whose balance each pass changes

// The register with the target card's balance at 1.00 or 2.00.
std::string registo(std::int64_t centimos) { return register_with_target(kLinhas, kAlvo, centimos); }

const std::string& antigo() {
  static const std::string s = registo(100);
  return s;
}
const std::string& novo() {
  static const std::string s = registo(200);
  return s;
}

// 0 for the old register, 1 for the new, -1 for anything else.
int qual(const std::string& r) { return r == antigo() ? 0 : r == novo() ? 1 : -1; }

// One look-up of the target card that swaps its balance between 1.00 and
// 2.00: a credit of 1.00 when it is 1.00, a payment of 1.00 when it is 2.00.
void passe_alternar(ScriptedToolkit& kit, bool creditar) {
  amount_lookup(kit, kAlvo, creditar ? kValCreditar : kValPagar);
}

// Reads whitespace-separated longs from `nome`.
std::vector<long> ler_numeros(const char* nome) {
  std::ifstream f(nome);
  std::vector<long> v;
  for (long x; f >> x;) v.push_back(x);
  return v;
}

void escrever_numeros(const char* nome, const std::vector<long>& v) {
  std::ofstream f(nome);
  for (long x : v) f << x << "\n";
}

class CrashRegisto : public CrashTest {};

// Small transfers make a pass take a few hundred file calls, so the kills
// land all along the reads of the register and the writes of the scratch
// file and of the new register.
constexpr std::size_t kBloco = 2048;

TEST_F(CrashRegisto, KilledAtEveryFileCallOfARewriteLeavesOldOrNewRegister) {
  // An uncut run notes what the register is before and after each call.
  constexpr const char* kMarcas = "marcas";
  std::vector<long> marcas;
  {
    auto d = crash_workdir(img(), antigo());
    const int st = run_forked([&] {
      ScriptedToolkit kit;
      prepare_lookups(kit);
      FaultyFiles env;
      env.cap_transfers(kBloco);
      std::vector<long> m;
      env.before = [&](files::Call, long) { m.push_back(qual(read_file(kFicheiroRegisto))); };
      env.after = env.before;
      files::use_calls(&env.table());
      passe_alternar(kit, true);
      files::use_calls(nullptr);
      escrever_numeros(kMarcas, m);
    });
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    ASSERT_EQ(read_file(kFicheiroRegisto), novo());
    marcas = ler_numeros(kMarcas);
  }
  const long total = static_cast<long>(marcas.size() / 2);
  ASSERT_GE(2 * total, 200) << "too few kill points";
  // The register goes from old to new once, at one call, and is never
  // anything else in between.
  std::size_t troca = 0;
  while (troca < marcas.size() && marcas[troca] == 0) ++troca;
  ASSERT_GT(troca, 0u);
  ASSERT_LT(troca, marcas.size());
  for (std::size_t j = troca; j < marcas.size(); ++j) ASSERT_EQ(marcas[j], 1) << "mark " << j;

  int antigos = 0, novos = 0;
  for (long n = 1; n <= total; ++n) {
    for (bool depois : {false, true}) {
      auto d = crash_workdir(img(), antigo());
      const int st = run_forked([n, depois] {
        ScriptedToolkit kit;
        prepare_lookups(kit);
        FaultyFiles env;
        env.cap_transfers(kBloco);
        kill_at_call(env, n, depois);
        files::use_calls(&env.table());
        passe_alternar(kit, true);
      });
      ASSERT_TRUE(killed_by_sigkill(st)) << "call " << n << ", status " << st;
      const std::string agora = read_file(kFicheiroRegisto);
      const long esperado = marcas[2 * (n - 1) + (depois ? 1 : 0)];
      ASSERT_EQ(qual(agora), esperado) << "killed " << (depois ? "after" : "before") << " call " << n
                                       << " of " << total << ": register of " << agora.size() << " bytes";
      (esperado == 0 ? antigos : novos)++;
    }
  }
  EXPECT_GT(antigos, 0);
  EXPECT_GT(novos, 0);
  RecordProperty("chamadas", static_cast<int>(total));
}

// A child commits over and over (each pass swaps the balance back) and is
// killed at one call of its k-th pass, for every call of each of the first
// kPassesCortados passes, all in one working directory, as in a shop where
// the terminal is killed again and again: whatever a kill leaves behind must
// not spoil a later pass. The register is old or new after every kill, both
// happen, and a last, whole pass still commits.
TEST_F(CrashRegisto, KilledAtEachCallOfRepeatedCommitsLeavesOldOrNewRegister) {
  constexpr int kPassesCortados = 3;
  constexpr int kPasses = kPassesCortados + 1;  // a kill in the last cut pass still has a pass after it
  constexpr const char* kChamadas = "chamadas";

  // The passes of a child, from whichever balance the register holds, cut
  // at call `chamada` of pass `cortado` (0: none; then the number of file
  // calls of each pass is written to kChamadas).
  auto correr = [](int cortado, long chamada, bool depois) {
    ScriptedToolkit kit;
    prepare_lookups(kit);
    bool creditar = read_file(kFicheiroRegisto) == antigo();
    FaultyFiles env;
    int passe = 0;
    long inicio = 0;
    auto matar = [&](files::Call, long c) {
      if (passe == cortado && c - inicio == chamada) ::raise(SIGKILL);
    };
    (depois ? env.after : env.before) = matar;
    files::use_calls(&env.table());
    std::vector<long> por_passe;
    for (passe = 1; passe <= kPasses; ++passe) {
      inicio = env.count();
      passe_alternar(kit, creditar);
      creditar = !creditar;
      por_passe.push_back(env.count() - inicio);
    }
    files::use_calls(nullptr);
    // The uncut run's own file is written outside the counted calls.
    if (cortado == 0) escrever_numeros(kChamadas, por_passe);
  };

  std::vector<long> por_passe;
  {
    auto d = crash_workdir(img(), antigo());
    const int st = run_forked([&] { correr(0, 0, false); });
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    EXPECT_EQ(read_file(kFicheiroRegisto), antigo()) << "an even number of swaps";
    por_passe = ler_numeros(kChamadas);
    ASSERT_EQ(por_passe.size(), static_cast<std::size_t>(kPasses));
  }

  auto d = crash_workdir(img(), antigo());
  int antigos = 0, novos = 0, cortes = 0;
  for (int k = 1; k <= kPassesCortados; ++k) {
    ASSERT_GT(por_passe[k - 1], 0) << "pass " << k;
    for (long c = 1; c <= por_passe[k - 1]; ++c) {
      for (bool depois : {false, true}) {
        const int st = run_forked([&] { correr(k, c, depois); });
        ++cortes;
        ASSERT_TRUE(killed_by_sigkill(st)) << "pass " << k << " call " << c << ", status " << st;
        const std::string agora = read_file(kFicheiroRegisto);
        const int q = qual(agora);
        ASSERT_GE(q, 0) << "killed " << (depois ? "after" : "before") << " call " << c << " of pass " << k
                        << ": register of " << agora.size()
                        << " bytes is neither the old nor the new content";
        (q == 0 ? antigos : novos)++;
      }
    }
  }
  EXPECT_GT(antigos, 0);
  EXPECT_GT(novos, 0);
  RecordProperty("cortes", cortes);

  // What the kills left behind goes with the next whole pass.
  const std::string antes = read_file(kFicheiroRegisto);
  const int st = run_forked([&] {
    ScriptedToolkit kit;
    prepare_lookups(kit);
    passe_alternar(kit, antes == antigo());
  });
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
  EXPECT_EQ(read_file(kFicheiroRegisto), antes == antigo() ? novo() : antigo());
  EXPECT_EQ(read_file(kFicheiroTemp), read_file(kFicheiroRegisto));
}

}  // namespace
