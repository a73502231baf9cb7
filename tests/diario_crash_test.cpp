// The journal and the register tell one story whatever instant a terminal
// is killed at: a child makes one operation (through the screens on the
// scripted toolkit, the register's own calls, the menu's reversal, or a
// transfer, whose two cards change in one commit under two lines) and is
// killed with SIGKILL before or after one chosen file call; the start-up
// check then runs, and
//
//  - the register holds exactly the old or exactly the new content;
//  - with the new register, the journal is the old journal and exactly the
//    operation's own line (a transfer's two); with the old one, exactly the old
//    journal: no line claims a change the register does not have (an
//    operation that changes no register, a drawer kick, leaves its whole
//    line or none);
//  - a second start-up finds nothing to do and changes nothing.
//
// The start-up check is killed at every one of its own file calls too,
// where it has a line to take back: the start after it still ends the same.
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
#include "register/armazem.h"
#include "register/diario.h"
#include "register/estorno.h"
#include "register/registo.h"
#include "support/crash_child.h"
#include "support/file_faults.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/scripted_toolkit.h"
#include "support/sealed_journal.h"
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

// A hand edit left a second active record of the target card near the end:
// an annulment annuls the first one only.
const std::string kSegundo = "1#151#7.00#CLIENTE ALVO#\r\n";
std::string com_segundo(const std::string& r) {
  std::string s = r;
  s.insert(s.size() - std::string("1#300#300.25#CLIENTE 300#\r\n").size(), kSegundo);
  return s;
}

// The register with one more card, as a registration leaves it.
constexpr int kNovo = 301;
std::string com_novo() { return registo(100) + "1#301#0#NOVO#\r\n"; }

// The journal before the operation: a credit that took the card from 1.00
// to 2.00 and a payment that took it back, so a reversal has work to do.
const std::string kCredito = std::string(kCabecalhoDiario) +
                             "\r\n"
                             "1;2026-12-16 08:00:00;CREDITO;;151;CLIENTE ALVO;1.00;1.00;1.00;2.00\r\n";
const std::string kDiario =
    kCredito + "2;2026-12-16 08:10:00;PAGAMENTO;;151;CLIENTE ALVO;1.00;;2.00;1.00\r\n";

// The target card's balance moved to card 300 (300.25): the target
// annulled at 0.00, card 300 at 301.25.
std::string registo_transferido() {
  std::string r = registo(100);
  const std::string ativo = target_line(kAlvo, 100);
  r.replace(r.find(ativo), ativo.size(), "0#151#0.00#CLIENTE ALVO#");
  const std::string l300 = "1#300#300.25#CLIENTE 300#";
  r.replace(r.find(l300), l300.size(), "1#300#301.25#CLIENTE 300#");
  return r;
}

// One operation on the target card, as the counter makes it.
struct Caso {
  const char* nome;
  std::function<void(ScriptedToolkit&)> fazer;
  std::string registo_antes, registo_depois;
  std::string diario;        // the journal before it, in agreement with registo_antes
  std::string linha;         // the journal line it adds
  bool sem_registo = false;  // changes no register: the line alone tells it was made
};

void pelo_ecra(ScriptedToolkit& kit, BotaoValor botao) { amount_lookup(kit, kAlvo, botao); }

std::vector<Caso> operacoes() {
  return {
      {"credit", [](ScriptedToolkit& k) { pelo_ecra(k, kValCreditar); }, registo(100), registo(200), kDiario,
       "3;2026-12-16 09:00:00;CREDITO;;151;CLIENTE ALVO;1.00;1.00;1.00;2.00"},
      {"payment", [](ScriptedToolkit& k) { pelo_ecra(k, kValPagar); }, registo(200), registo(100), kCredito,
       "2;2026-12-16 09:00:00;PAGAMENTO;;151;CLIENTE ALVO;1.00;;2.00;1.00"},
      {"annulment", [](ScriptedToolkit& k) { pelo_ecra(k, kValAnular); }, registo(100), registo_anulado(),
       kDiario, "3;2026-12-16 09:00:00;ANULACAO;;151;CLIENTE ALVO;;;1.00;1.00"},
      {"reversal",
       [](ScriptedToolkit&) {
         Movimento o, e;
         if (escolher_estorno(&o) != Recusa::kNenhuma) ::_exit(3);
         if (aplicar_estorno(o, &e) != Recusa::kNenhuma) ::_exit(4);
       },
       registo(100), registo(200), kDiario, "3;2026-12-16 09:00:00;ESTORNO;2;151;CLIENTE ALVO;;;1.00;2.00"},
      {"annulment, a second active record of the card", [](ScriptedToolkit& k) { pelo_ecra(k, kValAnular); },
       com_segundo(registo(100)), com_segundo(registo_anulado()), kDiario,
       "3;2026-12-16 09:00:00;ANULACAO;;151;CLIENTE ALVO;;;1.00;1.00"},
      {"registration",
       [](ScriptedToolkit&) {
         Cliente c;
         Armazem& a = armazem_em_uso();
         if (a.consultar(kNovo, &c) != Resposta::kNaoEncontrado) ::_exit(3);
         if (a.registar("", kNovo, "NOVO").r != Resposta::kOk) ::_exit(4);
         a.terminar();
       },
       registo(100), com_novo(), kDiario, "3;2026-12-16 09:00:00;REGISTO;;301;NOVO;;;;0.00"},
      {"transfer",
       [](ScriptedToolkit&) {
         RecusaTransferencia recusa;
         Movimento saida, entrada;
         if (armazem_em_uso().transferir("", kAlvo, 300, &recusa, &saida, &entrada).r != Resposta::kOk)
           ::_exit(3);
       },
       registo(100), registo_transferido(), kDiario,
       "3;2026-12-16 09:00:00;TRANSFERENCIA;4;151;CLIENTE ALVO;1.00;;1.00;0.00\r\n"
       "4;2026-12-16 09:00:00;TRANSFERENCIA;3;300;CLIENTE 300;1.00;;300.25;301.25"},
      {"drawer",
       [](ScriptedToolkit&) {
         if (armazem_em_uso().anotar("", Operacao::kGaveta, nullptr).r != Resposta::kOk) ::_exit(3);
       },
       registo(100), registo(100), kDiario, "3;2026-12-16 09:00:00;GAVETA;;;;;;;", true},
  };
}

// What the start-up makes of the files an operation killed mid-way left:
// the checks above, `onde` naming the kill. Returns false on a failure.
bool conferir(const Caso& op, const std::string& onde) {
  const std::string r = read_file(kFicheiroRegisto);
  const std::string j = read_file(kFicheiroDiario);
  const std::string com_linha = sealed(op.diario, op.linha + "\r\n");
  if (op.sem_registo) {
    EXPECT_EQ(r, op.registo_antes) << onde;
    EXPECT_TRUE(j == op.diario || j == com_linha) << onde << ": journal\n" << j;
  } else if (r == op.registo_antes) {
    EXPECT_EQ(j, op.diario) << onde;
  } else if (r == op.registo_depois) {
    EXPECT_EQ(j, com_linha) << onde;
  } else {
    ADD_FAILURE() << onde << ": a register neither old nor new";
  }
  // The next start has nothing to say or do.
  reset_globals();
  const std::vector<std::string> ditos = verificar_diario();
  EXPECT_TRUE(ditos.empty()) << onde << ": " << (ditos.empty() ? "" : ditos[0]);
  EXPECT_EQ(read_file(kFicheiroDiario), j) << onde << ", second start";
  EXPECT_EQ(read_file(kFicheiroRegisto), r) << onde << ", second start";
  return !::testing::Test::HasFailure();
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
      ASSERT_EQ(read_file(kFicheiroDiario), sealed(op.diario, op.linha + "\r\n")) << op.nome;
      std::ifstream("chamadas") >> total;
    }
    ASSERT_GT(total, op.sem_registo ? 5 : 20) << op.nome;

    int antigos = 0, novos = 0;
    std::vector<long> a_retirar;  // kill points that leave a line for the start-up to take back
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
        const bool linha_a_mais = !op.sem_registo && read_file(kFicheiroRegisto) == op.registo_antes &&
                                  read_file(kFicheiroDiario) != op.diario;
        if (linha_a_mais && depois) a_retirar.push_back(n);
        // The next start-up.
        reset_globals();
        verificar_diario();
        if (read_file(kFicheiroRegisto) == op.registo_depois && !op.sem_registo) {
          ++novos;
        } else {
          ++antigos;
        }
        if (!conferir(op, onde)) return;
      }
    }
    if (!op.sem_registo) {
      ASSERT_FALSE(a_retirar.empty()) << op.nome << ": no kill left a line ahead of the register";
    }

    // The start-up itself killed at each of its file calls, where it has a
    // line to take back: the first and the last such kill of the operation.
    std::vector<long> pontos;
    if (!a_retirar.empty()) pontos = {a_retirar.front(), a_retirar.back()};
    for (const long n : pontos) {
      for (long m = 1;; ++m) {
        bool acabou = false;
        for (bool depois : {false, true}) {
          auto d = crash_workdir(img(), op.registo_antes, op.diario);
          run_forked([&] {
            FixedClock relogio;
            ScriptedToolkit kit;
            prepare_lookups(kit);
            FaultyFiles env;
            env.cap_transfers(kBloco);
            kill_at_call(env, n, true);
            files::use_calls(&env.table());
            op.fazer(kit);
          });
          const int st = run_forked([&] {
            FaultyFiles env;
            env.cap_transfers(kBloco);
            kill_at_call(env, m, depois);
            files::use_calls(&env.table());
            verificar_diario();
          });
          const std::string onde = std::string(op.nome) + ", killed after call " + std::to_string(n) +
                                   ", start-up killed " + (depois ? "after" : "before") + " call " +
                                   std::to_string(m);
          if (!killed_by_sigkill(st)) {
            ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << onde << ": status " << st;
            acabou = true;  // the start-up makes fewer calls than m
          }
          reset_globals();
          verificar_diario();
          if (!conferir(op, onde)) return;
        }
        if (acabou) break;
        ASSERT_LT(m, 200) << op.nome << ": a start-up that never ends";
      }
    }
    EXPECT_GT(antigos, 0) << op.nome;
    if (!op.sem_registo) {
      EXPECT_GT(novos, 0) << op.nome;
    }
  }
}

}  // namespace
