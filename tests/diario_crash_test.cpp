// The journal and the register tell one story whatever instant a terminal
// is killed at: a child makes one operation (through the screens on the
// scripted toolkit, or the menu's reversal) and is killed with SIGKILL
// before or after one chosen file call; the start-up check then runs, and
//
//  - the register holds exactly the old or exactly the new content;
//  - with the new register, the journal is the old journal and exactly one
//    line more, the operation's own; with the old one, exactly the old
//    journal: no line claims a change the register does not have.
//
// The cut points are file calls counted through FaultyFiles, never delays.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "register/diario.h"
#include "register/estorno.h"
#include "register/registo.h"
#include "support/crash_child.h"
#include "support/file_faults.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/scripted_toolkit.h"
#include "support/target_register.h"
#include "ui/retangulos.h"

namespace {

constexpr int kLinhas = 300;
constexpr int kAlvo = 151;

std::string registo(std::int64_t centimos) { return register_with_target(kLinhas, kAlvo, centimos); }

// The target card annulled, its balance kept.
std::string registo_anulado() {
  std::string r = registo(100);
  const std::string ativo = target_line(kAlvo, 100);
  r.replace(r.find(ativo), 1, "0");
  return r;
}

// The journal before the operation: a credit that took the card from 1.00
// to 2.00 and a payment that took it back, so a reversal has work to do.
const std::string kCredito = std::string(kCabecalhoDiario) +
                             "\r\n"
                             "1;2026-12-16 08:00:00;CREDITO;;151;CLIENTE ALVO;1.00;1.00;1.00;2.00\r\n";
const std::string kDiario = kCredito + "2;2026-12-16 08:10:00;PAGAMENTO;;151;CLIENTE ALVO;1.00;;2.00;1.00\r\n";

// One operation on the target card, as the counter makes it.
struct Caso {
  const char* nome;
  std::function<void(ScriptedToolkit&)> fazer;
  std::string registo_antes, registo_depois;
  std::string diario;  // the journal before it, in agreement with registo_antes
  std::string linha;   // the journal line it adds
};

void pelo_ecra(ScriptedToolkit& kit, BotaoValor botao) { amount_lookup(kit, kAlvo, botao); }

std::vector<Caso> operacoes() {
  return {
      {"credit", [](ScriptedToolkit& k) { pelo_ecra(k, kValCreditar); }, registo(100), registo(200), kDiario,
       "3;2026-12-16 09:00:00;CREDITO;;151;CLIENTE ALVO;1.00;1.00;1.00;2.00"},
      {"payment", [](ScriptedToolkit& k) { pelo_ecra(k, kValPagar); }, registo(200), registo(100), kCredito,
       "2;2026-12-16 09:00:00;PAGAMENTO;;151;CLIENTE ALVO;1.00;;2.00;1.00"},
      {"annulment", [](ScriptedToolkit& k) { pelo_ecra(k, kValAnular); }, registo(100), registo_anulado(), kDiario,
       "3;2026-12-16 09:00:00;ANULACAO;;151;CLIENTE ALVO;;;1.00;1.00"},
      {"reversal",
       [](ScriptedToolkit&) {
         Movimento o, e;
         if (escolher_estorno(&o) != Recusa::kNenhuma) ::_exit(3);
         if (aplicar_estorno(o, &e) != Recusa::kNenhuma) ::_exit(4);
       },
       registo(100), registo(200), kDiario, "3;2026-12-16 09:00:00;ESTORNO;2;151;CLIENTE ALVO;;;1.00;2.00"},
  };
}

class CrashDiario : public CrashTest {};

constexpr std::size_t kBloco = 4096;

TEST_F(CrashDiario, KilledAtEveryFileCallJournalAndRegisterAgree) {
  for (const Caso& op : operacoes()) {
    // An uncut run: the operation's file calls, and its result.
    long total = 0;
    {
      auto d = crash_workdir(img(), op.registo_antes, op.diario);
      const int st = run_forked([&] {
        FixedClock relogio;
        ScriptedToolkit kit;
        prepare_lookups(kit);
        FaultyFiles env;
        env.cap_transfers(kBloco);
        files::use_calls(&env.table());
        op.fazer(kit);
        files::use_calls(nullptr);
        std::ofstream("chamadas") << env.count();
      });
      ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << op.nome << ": status " << st;
      ASSERT_EQ(read_file(kFicheiroRegisto), op.registo_depois) << op.nome;
      ASSERT_EQ(read_file(kFicheiroDiario), op.diario + op.linha + "\r\n") << op.nome;
      std::ifstream("chamadas") >> total;
    }
    ASSERT_GT(total, 20) << op.nome;

    int antigos = 0, novos = 0;
    for (long n = 1; n <= total; ++n) {
      for (bool depois : {false, true}) {
        auto d = crash_workdir(img(), op.registo_antes, op.diario);
        const int st = run_forked([&] {
          FixedClock relogio;
          ScriptedToolkit kit;
          prepare_lookups(kit);
          FaultyFiles env;
          env.cap_transfers(kBloco);
          kill_at_call(env, n, depois);
          files::use_calls(&env.table());
          op.fazer(kit);
        });
        const std::string onde =
            std::string(op.nome) + ", killed " + (depois ? "after" : "before") + " call " + std::to_string(n);
        ASSERT_TRUE(killed_by_sigkill(st)) << onde << ": status " << st;
        // The next start-up.
        reset_globals();
        verificar_diario();
        const std::string r = read_file(kFicheiroRegisto);
        const std::string j = read_file(kFicheiroDiario);
        if (r == op.registo_antes) {
          EXPECT_EQ(j, op.diario) << onde;
          ++antigos;
        } else if (r == op.registo_depois) {
          EXPECT_EQ(j, op.diario + op.linha + "\r\n") << onde;
          ++novos;
        } else {
          ADD_FAILURE() << onde << ": a register neither old nor new";
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_GT(antigos, 0) << op.nome;
    EXPECT_GT(novos, 0) << op.nome;
  }
}

}  // namespace
