// The day close on real files in a temporary working directory: the sums of
// a period (a payment counted by what it took from the balance, a reversal
// by what it moved back, credited shares summed from the journal's own
// cents), the lines since the last close, and the active balances as the
// list totals them. The printed report is a screen's (menu_operacoes_test).
#include "register/fecho.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "register/dinheiro.h"
#include "register/lista.h"
#include "register/registo.h"
#include "support/file_faults.h"
#include "support/fixture.h"
#include "support/terminal_setup.h"
#include "support/workdir_test.h"

namespace {

const std::string kCab = std::string(kCabecalhoDiario) + "\r\n";

// ---- Journal lines, every value given ----

Movimento linha(long numero, const char* quando, Operacao op, int n_cartao, const char* nome) {
  Movimento m;
  m.numero = numero;
  m.quando = quando;
  m.op = op;
  m.cartao = n_cartao;
  m.nome = nome;
  return m;
}

Movimento credito(long numero, const char* quando, int n_cartao, std::int64_t montante,
                  std::int64_t creditado, std::int64_t antes) {
  Movimento m = linha(numero, quando, Operacao::kCredito, n_cartao, "ANA");
  m.montante = montante;
  m.creditado = creditado;
  m.antes = antes;
  m.depois = antes + creditado;
  return m;
}

Movimento pagamento(long numero, const char* quando, int n_cartao, std::int64_t montante, std::int64_t antes,
                    std::int64_t depois) {
  Movimento m = linha(numero, quando, Operacao::kPagamento, n_cartao, "ANA");
  m.montante = montante;
  m.antes = antes;
  m.depois = depois;
  return m;
}

Movimento estorno(long numero, const char* quando, long refere, int n_cartao, std::int64_t antes,
                  std::int64_t depois) {
  Movimento m = linha(numero, quando, Operacao::kEstorno, n_cartao, "ANA");
  m.refere = refere;
  m.antes = antes;
  m.depois = depois;
  return m;
}

Movimento saldo_igual(long numero, const char* quando, Operacao op, int n_cartao, std::int64_t saldo) {
  Movimento m = linha(numero, quando, op, n_cartao, "ZE");
  m.antes = saldo;
  m.depois = saldo;
  return m;
}

// Every field of a close, one line, so that a difference shows by name.
std::string descrever(const Fecho& f) {
  std::ostringstream s;
  s << "primeiro=" << f.primeiro << " ultimo=" << f.ultimo << " creditos=" << f.creditos
    << " compras=" << f.compras << " creditado=" << f.creditado << " pagamentos=" << f.pagamentos
    << " pago=" << f.pago << " estornos=" << f.estornos << " estornado_creditos=" << f.estornado_creditos
    << " estornado_pagamentos=" << f.estornado_pagamentos << " registos=" << f.registos
    << " anulacoes=" << f.anulacoes << " reimpressoes=" << f.reimpressoes << " gavetas=" << f.gavetas;
  return s.str();
}

Fecho esperado(const char* primeiro, const char* ultimo) {
  Fecho f;
  f.primeiro = primeiro;
  f.ultimo = ultimo;
  return f;
}

// A period with one of every operation the journal holds but the close,
// from 09:00:00 to 17:45:10. Counted by hand: two credits (20.00 and 10.00
// bought, 1.00 and 0.50 credited), one payment of 0.40, a reversal of that
// payment (0.40 back) and one of the second credit (0.50 taken back), one
// registration, one annulment, one reprint, two drawer openings.
std::vector<Movimento> periodo_completo() {
  return {
      saldo_igual(1, "2026-12-16 09:00:00", Operacao::kRegisto, 57, 0),
      credito(2, "2026-12-16 09:05:00", 57, 2000, 100, 0),
      pagamento(3, "2026-12-16 09:10:00", 57, 40, 100, 60),
      saldo_igual(4, "2026-12-16 10:00:00", Operacao::kAnulacao, 80, 500),
      linha(5, "2026-12-16 10:30:00", Operacao::kReimpressao, 57, "ANA"),
      linha(6, "2026-12-16 11:00:00", Operacao::kGaveta, 0, ""),
      estorno(7, "2026-12-16 12:00:00", 3, 57, 60, 100),
      credito(8, "2026-12-16 13:00:00", 11, 1000, 50, 500),
      estorno(9, "2026-12-16 14:00:00", 8, 11, 550, 500),
      linha(10, "2026-12-16 17:45:10", Operacao::kGaveta, 0, ""),
  };
}

Fecho fecho_completo() {
  Fecho f = esperado("2026-12-16 09:00:00", "2026-12-16 17:45:10");
  f.creditos = 2;
  f.compras = 3000;
  f.creditado = 150;
  f.pagamentos = 1;
  f.pago = 40;
  f.estornos = 2;
  f.estornado_creditos = 50;
  f.estornado_pagamentos = 40;
  f.registos = 1;
  f.anulacoes = 1;
  f.reimpressoes = 1;
  f.gavetas = 2;
  return f;
}

// ---- resumir_periodo ----

// Each count is the number of lines of its operation; the sums are exact
// cents: a payment counts what it took from the balance (a payment of 25.00
// from 11.00 took 11.00), a credit its purchase and the share the card got,
// a reversal what it moved back, split by what it reversed (a reversal that
// lowered the balance undid a credit, one that raised it a payment). The
// period's first and last date and time are those of its first and last
// line. Long for its journal: a line of each kind, whose sums the checks
// name one by one.
TEST(FechoResumo, SumsOfAPeriodInExactCents) {
  // Shares with half a cent: 5% of 0.10 is 0.5 cent, 5% of 10.10 is 50.5
  // cents, 2.5% of 0.20 is 0.5 cent; each is rounded up when its credit is
  // made, and the report sums what the cards got.
  const std::int64_t cinco = 5000000, dois_e_meio = 2500000;  // millionths of a per cent
  ASSERT_EQ(parte_creditada(10, cinco), 1);
  ASSERT_EQ(parte_creditada(1010, cinco), 51);
  ASSERT_EQ(parte_creditada(20, dois_e_meio), 1);

  struct Caso {
    const char* nome;
    std::vector<Movimento> periodo;
    Fecho esperado;
  };
  std::vector<Caso> casos;
  casos.push_back({"empty period", {}, Fecho{}});
  casos.push_back({"every operation", periodo_completo(), fecho_completo()});
  {
    Caso c{"payments that took less than their amount",
           {pagamento(1, "2026-12-16 09:00:00", 57, 2500, 1100, 0),
            pagamento(2, "2026-12-16 09:01:00", 11, 235, 1000, 765),
            pagamento(3, "2026-12-16 09:02:00", 80, 0, 500, 500),
            pagamento(4, "2026-12-16 09:03:00", 99, 1000, 1000, 0)},
           esperado("2026-12-16 09:00:00", "2026-12-16 09:03:00")};
    c.esperado.pagamentos = 4;
    c.esperado.pago = 1100 + 235 + 0 + 1000;
    casos.push_back(c);
  }
  {
    // Their operations were before the last close: only the reversals are
    // in this period.
    Caso c{"reversals of credits and of payments",
           {estorno(7, "2026-12-17 08:00:00", 5, 57, 1100, 1000),
            estorno(8, "2026-12-17 08:30:00", 6, 11, 0, 1100),
            estorno(9, "2026-12-17 09:00:00", 4, 80, 1051, 1000)},
           esperado("2026-12-17 08:00:00", "2026-12-17 09:00:00")};
    c.esperado.estornos = 3;
    c.esperado.estornado_creditos = 100 + 51;
    c.esperado.estornado_pagamentos = 1100;
    casos.push_back(c);
  }
  {
    Caso c{"credited shares with halves of a cent",
           {credito(1, "2026-12-16 09:00:00", 57, 10, parte_creditada(10, cinco), 0),
            credito(2, "2026-12-16 09:00:01", 57, 10, parte_creditada(10, cinco), 1),
            credito(3, "2026-12-16 09:00:02", 57, 10, parte_creditada(10, cinco), 2),
            credito(4, "2026-12-16 09:00:03", 11, 1010, parte_creditada(1010, cinco), 500),
            credito(5, "2026-12-16 09:00:04", 80, 20, parte_creditada(20, dois_e_meio), 0)},
           esperado("2026-12-16 09:00:00", "2026-12-16 09:00:04")};
    c.esperado.creditos = 5;
    c.esperado.compras = 10 + 10 + 10 + 1010 + 20;
    // 1 + 1 + 1 + 51 + 1; never 5% of the 10.40 bought (52) nor a sum of
    // unrounded shares.
    c.esperado.creditado = 55;
    casos.push_back(c);
  }
  for (const Caso& c : casos) {
    EXPECT_EQ(descrever(resumir_periodo(c.periodo)), descrever(c.esperado)) << c.nome;
  }
}

// The net sums: what the credits left on the cards once the period's
// reversals of credits took theirs back, and what the payments took once
// the reversals of payments gave theirs back. A mistaken purchase of
// 500.00 (25.00 credited) reversed the same day leaves nothing; reversals
// of an earlier period's operations can take a net sum below 0.
TEST(FechoResumo, NetSumsTakeTheReversalsOut) {
  struct Caso {
    const char* nome;
    std::vector<Movimento> periodo;
    std::int64_t creditado, pago;
  };
  const Caso casos[] = {
      {"empty period", {}, 0, 0},
      {"every operation", periodo_completo(), 100, 0},
      {"a mistaken purchase reversed",
       {credito(1, "2026-12-16 09:00:00", 57, 50000, 2500, 250),
        estorno(2, "2026-12-16 09:01:00", 1, 57, 2750, 250),
        credito(3, "2026-12-16 09:02:00", 57, 5000, 250, 250)},
       250,
       0},
      {"a payment of 25.00 from 11.00, reversed, then one of 3.00",
       {pagamento(1, "2026-12-16 09:00:00", 57, 2500, 1100, 0),
        estorno(2, "2026-12-16 09:01:00", 1, 57, 0, 1100),
        pagamento(3, "2026-12-16 09:02:00", 57, 300, 1100, 800)},
       0,
       300},
      {"reversals of an earlier period's operations",
       {estorno(7, "2026-12-17 08:00:00", 5, 57, 1100, 1000),
        estorno(8, "2026-12-17 08:30:00", 6, 11, 0, 1100)},
       -100,
       -1100},
  };
  for (const Caso& c : casos) {
    const Fecho f = resumir_periodo(c.periodo);
    EXPECT_EQ(creditado_liquido(f), c.creditado) << c.nome;
    EXPECT_EQ(pago_liquido(f), c.pago) << c.nome;
  }
}

// ---- The journal's current period ----

// A working directory with a plain file COM1 for the printer (the list
// prints too).
class FechoDiario : public WorkdirTest {
 protected:
  void SetUp() override {
    WorkdirTest::SetUp();
    empty_file_printer();
  }
};

std::string l_credito(int n, const char* hora) {
  return std::to_string(n) + ";2026-12-16 " + hora + ";CREDITO;;57;ANA;20.00;1.00;10.00;11.00\r\n";
}
std::string l_fecho(int n, const char* hora) {
  return std::to_string(n) + ";2026-12-16 " + hora + ";FECHO;;;;;;;\r\n";
}
std::string l_gaveta(int n, const char* hora) {
  return std::to_string(n) + ";2026-12-16 " + hora + ";GAVETA;;;;;;;\r\n";
}

// periodo_atual gives the lines after the journal's last close, oldest
// first; a journal without a close gives all its lines, one that ends with
// a close (or has no lines) none.
TEST_F(FechoDiario, PeriodIsTheLinesAfterTheLastCloseOldestFirst) {
  struct Caso {
    const char* nome;
    std::string diario;  // "" : no journal at all
    std::vector<long> numeros;
  };
  const Caso casos[] = {
      {"no journal", "", {}},
      {"heading alone", kCab, {}},
      {"no close: every line",
       kCab + l_credito(1, "09:00:00") + l_gaveta(2, "09:01:00") + l_credito(3, "09:02:00"),
       {1, 2, 3}},
      {"after the one close",
       kCab + l_credito(1, "09:00:00") + l_fecho(2, "20:00:00") + l_gaveta(3, "21:00:00") +
           l_credito(4, "21:01:00"),
       {3, 4}},
      {"after the last of two closes",
       kCab + l_credito(1, "09:00:00") + l_fecho(2, "10:00:00") + l_credito(3, "11:00:00") +
           l_fecho(4, "12:00:00") + l_gaveta(5, "13:00:00") + l_credito(6, "14:00:00") +
           l_gaveta(7, "15:00:00"),
       {5, 6, 7}},
      {"a close as the last line", kCab + l_credito(1, "09:00:00") + l_fecho(2, "10:00:00"), {}},
      {"a close as the first line", kCab + l_fecho(1, "08:00:00") + l_credito(2, "09:00:00"), {2}},
  };
  for (const Caso& c : casos) {
    std::remove(kFicheiroDiario);
    if (!c.diario.empty()) write_file(kFicheiroDiario, c.diario);
    std::vector<Movimento> periodo{credito(99, "x", 1, 1, 1, 1)};  // replaced, not added to
    ASSERT_TRUE(periodo_atual(&periodo)) << c.nome;
    std::vector<long> numeros;
    for (const Movimento& m : periodo) numeros.push_back(m.numero);
    EXPECT_EQ(numeros, c.numeros) << c.nome;
  }
  // The lines themselves, read back whole.
  write_file(kFicheiroDiario,
             kCab + l_fecho(1, "08:00:00") + l_credito(2, "09:00:00") + l_gaveta(3, "09:30:00"));
  std::vector<Movimento> periodo;
  ASSERT_TRUE(periodo_atual(&periodo));
  ASSERT_EQ(periodo.size(), 2u);
  EXPECT_EQ(linha_diario(periodo[0]) + "\r\n", l_credito(2, "09:00:00"));
  EXPECT_EQ(linha_diario(periodo[1]) + "\r\n", l_gaveta(3, "09:30:00"));
  Fecho f = resumir_periodo(periodo);
  EXPECT_EQ(f.primeiro, "2026-12-16 09:00:00");
  EXPECT_EQ(f.ultimo, "2026-12-16 09:30:00");
}

TEST_F(FechoDiario, AJournalThatCannotBeReadIsNoPeriod) {
  write_file(kFicheiroDiario, kCab + l_credito(1, "09:00:00") + l_gaveta(2, "09:01:00"));
  FaultyFiles falhas;
  falhas.only_file(kFicheiroDiario);
  falhas.fail_from(files::Call::kPread, 1, EIO);
  files::use_calls(&falhas.table());
  std::vector<Movimento> periodo;
  EXPECT_FALSE(periodo_atual(&periodo));
  files::use_calls(nullptr);
  EXPECT_GE(falhas.count(files::Call::kPread), 1);
}

// ---- The balances the register holds ----

// saldos_ativos counts what the list counts: every record after the
// register's first line (passed over whatever it holds) whose line starts
// with "1", each balance read as the list reads it, summed in exact cents
// however far past 32 bits. The total is checked against the list's own
// total line for the same register.
TEST_F(FechoDiario, ActiveBalancesAsTheListTotalsThem) {
  std::string trinta = "Clientes\r\n";
  for (int n = 1; n <= 30; ++n) trinta += "1#" + std::to_string(n) + "#999999.99#GRANDE#\r\n";
  struct Caso {
    const char* nome;
    std::string registo;
    std::int64_t total;
    long cartoes;
  };
  const Caso casos[] = {
      {"heading alone", "Estado#Cartao#Saldo#Nome#\r\n", 0, 0},
      {"an active first line is passed over",
       "1#5#3.00#PRIMEIRA#\r\n1#57#10.00#ANA#\r\n0#58#99.00#VELHO#\r\n1#80#0#ZE#\r\n", 1000, 2},
      {"only lines starting with 1",
       "H\r\n2#9#5.00#DOIS#\r\n 1#9#5.00#ESPACO#\r\n\r\n0#9#5.00#ZERO#\r\n1#99#12.5#MEIO#\r\n"
       "1#100#0.125#OITAVO#\r\n",
       1250 + 13, 2},  // 0.125 euros is 12.5 cents, rounded up
      // A file with LF line ends keeps a lone CR in its line: card 58 is
      // the tail of card 57's record.
      {"line ends of a hand edit, the last line without one", "H\n1#57#1.00#A#\r1#58#2.00#B#\n1#59#0.05#C#",
       105, 2},
      {"CR-only register", "H\r1#57#1.00#A#\r1#58#2.00#B#\r1#59#0.05#C#", 305, 3},
      {"beyond 32 bits", trinta, std::int64_t{99999999} * 30, 30},  // 2999999970 cents
  };
  for (const Caso& c : casos) {
    write_file(kFicheiroRegisto, c.registo);
    std::int64_t total = -1;
    long cartoes = -1;
    EXPECT_TRUE(saldos_ativos(&total, &cartoes)) << c.nome;
    EXPECT_EQ(total, c.total) << c.nome;
    EXPECT_EQ(cartoes, c.cartoes) << c.nome;
    struct SoOFicheiro : SaidaLista {
      void comecar() override {}
      void linha(std::string_view, std::string_view, std::string_view) override {}
      void incompleta() override {}
      void total(const std::string&) override {}
    } sem_papel;
    ASSERT_EQ(escrever_lista(sem_papel), ResultadoLista::kFeita) << c.nome;
    const std::string lista = read_file(kFicheiroLista);
    const std::string linha_total = "Total de saldo:    " + texto_euros(c.total) + " euros\r\n";
    ASSERT_GE(lista.size(), linha_total.size()) << c.nome;
    EXPECT_EQ(lista.substr(lista.size() - linha_total.size()), linha_total) << c.nome;
  }
}

TEST_F(FechoDiario, ARegisterThatCannotBeReadToItsEndIsNoTotal) {
  std::string registo = "H\r\n";
  for (int n = 1; n <= 200; ++n) registo += "1#" + std::to_string(n) + "#1.00#CLIENTE#\r\n";
  write_file(kFicheiroRegisto, registo);
  FaultyFiles falhas;
  falhas.only_file(kFicheiroRegisto);
  falhas.cap_transfers(64);  // many reads: the third fails well before the end
  falhas.fail(files::Call::kPread, 3, EIO);
  files::use_calls(&falhas.table());
  std::int64_t total = 0;
  long cartoes = 0;
  EXPECT_FALSE(saldos_ativos(&total, &cartoes));
  files::use_calls(nullptr);
  EXPECT_GE(falhas.count(files::Call::kPread), 3);
}

}  // namespace
