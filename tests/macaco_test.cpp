// Monkey test: random presses on every screen's buttons and anywhere else,
// random key strokes and idle polls, for a bounded number of steps. The
// terminal must not crash or trip a sanitizer, and the register must still
// parse afterwards. TOLVENAR_MACACO_PASSOS sets the number of steps (a long
// run: bench/macaco.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "register/registo.h"
#include "shell/menu.h"
#include "support/child_process.h"
#include "support/fixture.h"
#include "support/scripted_toolkit.h"
#include "support/terminal_setup.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/retangulos.h"

namespace {

long passos_pedidos() {
  const char* s = std::getenv("TOLVENAR_MACACO_PASSOS");
  return s ? std::atol(s) : 4000;
}

void macaco(unsigned semente, long passos, int leitor) {
  reset_globals();
  ScriptedToolkit kit;
  kit.record = false;
  set_credit_percent(5);
  leitura_cartao = leitor;
  open_printer_on_com1();
  open_main_window();

  std::vector<Retangulo> principal;
  for (const Botao& b : kMenu) principal.push_back(b.r);
  for (const Botao& b : kTeclado) principal.push_back(b.r);
  for (const Botao& b : kCriar) principal.push_back(b.r);
  for (const Botao& b : kValor) principal.push_back(b.r);
  std::vector<Retangulo> teclado;
  for (const Botao& b : kQwerty) teclado.push_back(b.r);

  std::mt19937 rng(semente);
  auto n = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  long dados = 0;
  kit.generator([&](ScriptedToolkit& k) {
    if (dados++ >= passos) return false;
    std::string janela = kJanelaPrincipal;
    const std::vector<Retangulo>* botoes = &principal;
    if (k.open.count(kJanelaProcura)) {
      janela = kJanelaProcura;
      botoes = nullptr;
    } else if (k.open.count(kJanelaQwerty)) {
      janela = kJanelaQwerty;
      botoes = &teclado;
    }
    const int sorte = n(0, 99);
    if (sorte < 55 && botoes) {
      const Retangulo& r = (*botoes)[n(0, static_cast<int>(botoes->size()) - 1)];
      k.click(janela, n(r.esq + 1, r.dir), n(r.topo + 1, r.fundo));
    } else if (sorte < 60 && !botoes) {
      k.click(janela, n(kProcuraFechar.r.esq + 1, kProcuraFechar.r.dir),
              n(kProcuraFechar.r.topo + 1, kProcuraFechar.r.fundo));
    } else if (sorte < 75) {
      k.event(janela, n(0, 10), n(-50, 700), n(-50, 530));
    } else if (sorte < 90) {
      k.key(n(0, 1) ? n(0, 255) : "0123456789_;"[n(0, 11)]);
    } else {
      k.idle(n(1, 30));
    }
    return true;
  });
  try {
    for (;;) {
      sair = 0;
      salto = 1;
      escolha();
    }
  } catch (const ScriptExhausted&) {
  }
}

// Every line the terminal wrote is a record it can read back.
void verificar_registo() {
  LineReader f;
  ASSERT_TRUE(f.open(kFicheiroRegisto).ok());
  std::string linha;
  Registo r;
  int linhas = 0;
  while (ler_linha(&f, &linha)) {
    ++linhas;
    if (!parse_record(linha, &r)) continue;
    EXPECT_TRUE(r.cartao_valido) << linha;
    EXPECT_GE(r.saldo, 0) << linha;
    EXPECT_LE(r.saldo, 99999999) << linha;
    for (char c : r.nome) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') << linha;
  }
  EXPECT_TRUE(f.at_end());
  // The run may end in the middle of a pass, like a crash: the register
  // itself is always whole.
  EXPECT_GE(linhas, 4);
}

class Macaco : public ::testing::TestWithParam<int> {};

TEST_P(Macaco, CliquesETeclasAoAcasoNaoPartemNada) {
  const int leitor = GetParam();
  for (unsigned semente : {1u, 2u}) {
    TempWorkdir dir;
    write_file(kFicheiroRegisto,
               "Estado#Cartao#Saldo#Nome#\r\n1#1#10.00#ANA#\r\n1#2#0#RUI#\r\n1#12#5.50#ZE#\r\n");
    write_file("COM1", "");
    const long passos = passos_pedidos();
    const ChildEnd r = run_child([&] { macaco(semente * 7 + leitor, passos, leitor); }, "", 1200);
    EXPECT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    verificar_registo();
  }
}

INSTANTIATE_TEST_SUITE_P(Leitor, Macaco, ::testing::Values(0, 1));

}  // namespace
