/*
 * Sets up and runs one crash experiment: a folder with known register and journal bytes, a forked
 * child that makes look-ups, and a hook on the file calls that kills it at a chosen one. The
 * parent learns the outcome from the wait status alone.
 */
#include "support/crash_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "funcoes.h"
#include "platform/files.h"
#include "register/diario.h"
#include "register/registo.h"
#include "screens/verificacao.h"
#include "support/fixture.h"
#include "support/small_pictures.h"
#include "support/terminal_setup.h"

int run_forked(const std::function<void()>& f) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      f();
    } catch (...) {
      ::_exit(99);
    }
    std::fflush(nullptr);
    ::_exit(0);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return st;
}

bool killed_by_sigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// The hook captures n by value because it outlives this function. With n = 3 and after set, the
// third call takes effect and the process dies before its caller sees the result; without after,
// only two calls take effect.
void kill_at_call(FaultyFiles& env, long n, bool after) {
  auto kill = [n](files::Call, long c) {
    if (c == n) ::raise(SIGKILL);
  };
  (after ? env.after : env.before) = kill;
}

void prepare_lookups(ScriptedToolkit& kit) {
  kit.record = false;
  reset_globals();
  open_main_window();
  set_credit_percent(100);
  open_printer_on_com1();
}

void amount_lookup(ScriptedToolkit& kit, int card, BotaoValor operation) {
  kit.call([] {});
  press_amount_key(kit, kVal1);
  press_amount_key(kit, operation, true);
  numero_cartao = card;
  verificar_cartao();
}

std::unique_ptr<ShmWorkdir> crash_workdir(const std::string& img, const std::string& register_bytes,
                                          const std::optional<std::string>& journal) {
  auto d = std::make_unique<ShmWorkdir>(false);
  if (::symlink(img.c_str(), "img") != 0) ADD_FAILURE() << "symlink img";
  write_file(kFicheiroRegisto, register_bytes);
  if (journal) write_file(kFicheiroDiario, *journal);
  write_file("COM1", "");
  return d;
}

void CrashTest::SetUp() {
  reset_globals();
  small_pictures();
}

// The default file calls go back first, so that nothing done by the reset passes through a test's
// hooks.
void CrashTest::TearDown() {
  files::use_calls(nullptr);
  reset_globals();
}
