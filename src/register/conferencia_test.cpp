// The seal and the books' check on real files in a temporary working
// directory: a journal the terminal wrote, then changed by hand in every way
// an owner or an accountant would have to notice (an amount changed, a line
// removed, added, cut short), an older journal sealed from a later line on,
// a name that the journal quotes, and a register balance edited by hand.
#include "register/conferencia.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "register/diario.h"
#include "register/registo.h"
#include "register/selo.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/sealed_journal.h"
#include "support/workdir_test.h"

namespace {

// The journal's lines, each without its line end; the file's last line end
// kept apart.
std::vector<std::string> linhas_de(const std::string& texto) {
  std::vector<std::string> v;
  std::size_t a = 0;
  while (a < texto.size()) {
    std::size_t b = texto.find("\r\n", a);
    if (b == std::string::npos) b = texto.size();
    v.push_back(texto.substr(a, b - a));
    a = b + 2;
  }
  return v;
}

std::string juntar(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\r\n";
  return s;
}

class Conferir : public WorkdirTest {
 protected:
  // The terminal's journal of five operations on two cards, the second
  // named with ";" and a double quote, and the register they leave.
  void SetUp() override {
    WorkdirTest::SetUp();
    const auto op = [](Operacao o, int cartao, const std::string& nome, std::int64_t antes,
                       std::int64_t depois) {
      Movimento m;
      m.op = o;
      m.cartao = cartao;
      m.nome = nome;
      if (o != Operacao::kRegisto) m.antes = antes;
      m.depois = depois;
      if (o == Operacao::kCredito) {
        m.montante = (depois - antes) * 20;
        m.creditado = depois - antes;
      }
      if (o == Operacao::kPagamento) m.montante = antes - depois;
      ASSERT_TRUE(acrescentar_ao_diario(&m).ok());
      concluir_no_diario();
    };
    op(Operacao::kRegisto, 57, "ANA", 0, 0);
    op(Operacao::kCredito, 57, "ANA", 0, 1000);
    op(Operacao::kRegisto, 58, kNomeDificil, 0, 0);
    op(Operacao::kCredito, 58, kNomeDificil, 0, 500);
    op(Operacao::kPagamento, 57, "ANA", 1000, 250);
    diario_ = read_file(kFicheiroDiario);
    write_file(kFicheiroRegisto, kRegisto);
  }

  // The check of the folder as it stands, in its words.
  std::vector<std::string> verificar(bool* confere) {
    Conferencia c;
    const Status lido = conferir_ficheiros(&c);
    EXPECT_TRUE(lido.ok()) << lido.message();
    std::vector<std::string> linhas;
    *confere = relatorio(c, &linhas);
    return linhas;
  }

  static constexpr const char* kNomeDificil = "RUI; \"O GRANDE\"";
  const std::string kRegisto =
      "Estado#Cartao#Saldo#Nome#\r\n1#57#2.50#ANA#\r\n1#58#5.00#RUI; \"O GRANDE\"#\r\n";
  FixedClock relogio_;
  std::string diario_;
};

TEST_F(Conferir, TheTerminalsJournalIsSealedLineByLine) {
  const std::vector<std::string> l = linhas_de(diario_);
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0], kCabecalhoDiarioSelado);
  // Each seal by hand: the previous one, then the line up to its last ";".
  std::string anterior;
  for (std::size_t k = 1; k < l.size(); ++k) {
    const std::size_t p = l[k].rfind(';');
    EXPECT_EQ(l[k].substr(p + 1), selo_de(anterior, l[k].substr(0, p + 1))) << k;
    anterior = l[k].substr(p + 1);
  }
  EXPECT_NE(l[3].find(";\"RUI; \"\"O GRANDE\"\"\";"), std::string::npos) << l[3];
  // Read back, each line keeps its seal and its fields.
  Movimento m;
  ASSERT_TRUE(ler_movimento(l[3], &m));
  EXPECT_EQ(m.nome, kNomeDificil);
  EXPECT_EQ(m.selo, l[3].substr(l[3].size() - kTamanhoSelo));
}

// Every way the file can be changed by hand, and what the chain and the
// check say of it. Line numbers count the heading as line 1. Long for its
// table: one row a case, the checks written once for all of them.
TEST_F(Conferir, AChangeMadeOutsideTheTerminalIsNamedByItsFirstLine) {
  struct Caso {
    const char* nome;
    std::function<std::string(std::vector<std::string>)> mudar;  // the journal's lines to the file's bytes
    Quebra quebra;
    long linha;
    std::vector<std::string> ditos;
  };
  const std::string nao = "Diario e registo nao conferem";
  const Caso casos[] = {
      {"untouched",
       [](std::vector<std::string> l) { return juntar(l); },
       Quebra::kNenhuma,
       0,
       {"Diario e registo conferem (5 linhas seladas)"}},
      {"one amount changed",
       [](std::vector<std::string> l) {
         l[2].replace(l[2].find(";200.00;10.00;0.00;10.00;"), 25, ";900.00;45.00;0.00;45.00;");
         return juntar(l);
       },
       Quebra::kAlterada,
       3,
       {"Diario: linha 3 (operacao 2): selo nao confere, linha alterada", nao}},
      {"the quoted name changed",
       [](std::vector<std::string> l) {
         l[4].replace(l[4].find("GRANDE"), 6, "GRANDI");
         return juntar(l);
       },
       Quebra::kAlterada,
       5,
       {"Diario: linha 5 (operacao 4): selo nao confere, linha alterada", nao}},
      {"a line removed",
       [](std::vector<std::string> l) {
         l.erase(l.begin() + 3);
         return juntar(l);
       },
       Quebra::kRetirada,
       4,
       {"Diario: linha 4 (operacao 4): selo nao confere, linha retirada antes desta", nao}},
      {"the first line removed",
       [](std::vector<std::string> l) {
         l.erase(l.begin() + 1);
         return juntar(l);
       },
       Quebra::kRetirada,
       2,
       {"Diario: linha 2 (operacao 2): selo nao confere, linha retirada antes desta", nao}},
      {"a line added, unsealed",
       [](std::vector<std::string> l) {
         l.insert(l.begin() + 3, "9;2026-12-16 09:00:00;GAVETA;;;;;;;");
         return juntar(l);
       },
       Quebra::kAcrescentada,
       4,
       {"Diario: linha 4 (operacao 9): selo nao confere, linha acrescentada", nao}},
      {"a line added with a made-up seal",
       [](std::vector<std::string> l) {
         l.insert(l.begin() + 2, "9;2026-12-16 09:00:00;GAVETA;;;;;;;;" + std::string(64, 'a'));
         return juntar(l);
       },
       Quebra::kAcrescentada,
       3,
       {"Diario: linha 3 (operacao 9): selo nao confere, linha acrescentada", nao}},
      {"a line added at the end",
       [](std::vector<std::string> l) {
         l.push_back("6;2026-12-16 09:00:00;CREDITO;;57;ANA;20.00;1.00;2.50;3.50");
         return juntar(l);
       },
       Quebra::kAcrescentada,
       7,
       {"Diario: linha 7 (operacao 6): selo nao confere, linha acrescentada",
        "Cartao 57: saldo no registo 2.50, no diario 3.50 (operacao 6)", nao}},
      {"the last line cut",
       [](std::vector<std::string> l) {
         const std::string s = juntar(l);
         return s.substr(0, s.size() - 12);
       },
       // Its payment no longer reads: card 57's last line is the credit before it.
       Quebra::kAlterada,
       6,
       {"Diario: linha 6: selo nao confere, linha alterada",
        "Cartao 57: saldo no registo 2.50, no diario 10.00 (operacao 2)", nao}},
      {"the last line's seal replaced",
       [](std::vector<std::string> l) {
         l[5].replace(l[5].size() - 64, 64, std::string(64, '0'));
         return juntar(l);
       },
       Quebra::kAlterada,
       6,
       {"Diario: linha 6 (operacao 5): selo nao confere, linha alterada", nao}},
  };
  for (const Caso& c : casos) {
    write_file(kFicheiroDiario, c.mudar(linhas_de(diario_)));
    ResultadoSelos r;
    ASSERT_TRUE(conferir_selos(&r)) << c.nome;
    EXPECT_EQ(r.quebra, c.quebra) << c.nome;
    EXPECT_EQ(r.linha_quebra, c.linha) << c.nome;
    bool confere = false;
    EXPECT_EQ(verificar(&confere), c.ditos) << c.nome;
    EXPECT_EQ(confere, c.quebra == Quebra::kNenhuma) << c.nome;
    EXPECT_EQ(quebra_no_diario(),
              c.linha == 0 ? "" : "Diario alterado fora do terminal: linha " + std::to_string(c.linha))
        << c.nome;
  }
}

// A journal from before the seal keeps its lines as they are; the chain
// starts at its first sealed line, and the check says where.
TEST_F(Conferir, AnOlderJournalIsSealedFromItsNextLineOn) {
  const std::string antigo = std::string(kCabecalhoDiario) +
                             "\r\n"
                             "1;2026-12-15 18:00:00;REGISTO;;57;ANA;;;;0.00\r\n"
                             "2;2026-12-15 18:01:00;CREDITO;;57;ANA;20.00;1.00;0.00;1.00\r\n";
  write_file(kFicheiroDiario, antigo);
  write_file(kFicheiroRegisto, "H\r\n1#57#1.00#ANA#\r\n");
  bool confere = false;
  EXPECT_EQ(verificar(&confere),
            std::vector<std::string>{"Diario e registo conferem (0 linhas seladas, diario sem selo)"});
  EXPECT_TRUE(confere);
  Movimento m;
  m.op = Operacao::kPagamento;
  m.cartao = 57;
  m.nome = "ANA";
  m.montante = 40;
  m.antes = 100;
  m.depois = 60;
  ASSERT_TRUE(acrescentar_ao_diario(&m).ok());
  concluir_no_diario();
  Movimento g;
  g.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&g).ok());
  write_file(kFicheiroRegisto, "H\r\n1#57#0.60#ANA#\r\n");
  const std::string agora = read_file(kFicheiroDiario);
  EXPECT_EQ(agora, sealed(antigo,
                          "3;2026-12-16 09:00:00;PAGAMENTO;;57;ANA;0.40;;1.00;0.60\r\n"
                          "4;2026-12-16 09:00:00;GAVETA;;;;;;;\r\n"));
  EXPECT_EQ(verificar(&confere),
            std::vector<std::string>{"Diario e registo conferem (2 linhas seladas, selo desde a linha 4)"});
  EXPECT_TRUE(confere);
  // An older line changed is not the seal's to see; a sealed one is.
  std::string mudado = agora;
  mudado.replace(mudado.find(";20.00;1.00;0.00;1.00"), 21, ";20.00;9.00;0.00;9.00");
  write_file(kFicheiroDiario, mudado);
  EXPECT_TRUE(quebra_no_diario().empty());
  mudado = agora;
  mudado.replace(mudado.find(";0.40;;1.00;0.60"), 16, ";0.10;;1.00;0.90");
  write_file(kFicheiroDiario, mudado);
  EXPECT_EQ(quebra_no_diario(), "Diario alterado fora do terminal: linha 4");
}

// A balance edited by hand in the register, and the other ways the register
// and the journal can part: each card is named, the seals being whole.
TEST_F(Conferir, ARegisterEditedByHandIsCaughtCardByCard) {
  const struct {
    const char* nome;
    std::string registo;
    std::vector<std::string> ditos;
  } casos[] = {
      {"a balance edited",
       "H\r\n1#57#25.00#ANA#\r\n1#58#5.00#RUI; \"O GRANDE\"#\r\n",
       {"Cartao 57: saldo no registo 25.00, no diario 2.50 (operacao 5)", "Diario e registo nao conferem"}},
      {"a card removed",
       "H\r\n1#57#2.50#ANA#\r\n",
       {"Cartao 58: sem registo ativo, no diario 5.00 (operacao 4)", "Diario e registo nao conferem"}},
      {"a card annulled by hand",
       "H\r\n1#57#2.50#ANA#\r\n0#58#5.00#RUI; \"O GRANDE\"#\r\n",
       {"Cartao 58: sem registo ativo, no diario 5.00 (operacao 4)", "Diario e registo nao conferem"}},
      {"a card from before the journal is not compared",
       "H\r\n1#57#2.50#ANA#\r\n1#58#5.00#RUI; \"O GRANDE\"#\r\n1#99#7.00#VELHO#\r\n",
       {"Diario e registo conferem (5 linhas seladas)"}},
      {"a second active record of a card is no card",
       "H\r\n1#57#2.50#ANA#\r\n1#58#5.00#RUI; \"O GRANDE\"#\r\n1#57#9.00#ANA#\r\n",
       {"Diario e registo conferem (5 linhas seladas)"}},
  };
  for (const auto& c : casos) {
    write_file(kFicheiroRegisto, c.registo);
    bool confere = true;
    EXPECT_EQ(verificar(&confere), c.ditos) << c.nome;
    EXPECT_EQ(confere, c.ditos.size() == 1) << c.nome;
  }
  // An annulment journaled: the card may stay annulled; active again by hand, it is named.
  Movimento a;
  a.op = Operacao::kAnulacao;
  a.cartao = 58;
  a.nome = kNomeDificil;
  a.antes = a.depois = 500;
  ASSERT_TRUE(acrescentar_ao_diario(&a).ok());
  concluir_no_diario();
  write_file(kFicheiroRegisto, "H\r\n1#57#2.50#ANA#\r\n0#58#5.00#RUI; \"O GRANDE\"#\r\n");
  bool confere = false;
  EXPECT_EQ(verificar(&confere), std::vector<std::string>{"Diario e registo conferem (6 linhas seladas)"});
  write_file(kFicheiroRegisto, kRegisto);
  EXPECT_EQ(verificar(&confere),
            (std::vector<std::string>{"Cartao 58: ativo no registo com 5.00, anulado no diario (operacao 6)",
                                      "Diario e registo nao conferem"}));
}

// A journal with CR alone at the end of its lines is sealed and checked the
// same: the line ends are not sealed.
TEST_F(Conferir, ACrOnlyJournalKeepsItsSeals) {
  std::string so_cr;
  for (const char ch : diario_) {
    if (ch != '\n') so_cr += ch;
  }
  write_file(kFicheiroDiario, so_cr);
  bool confere = false;
  EXPECT_EQ(verificar(&confere), std::vector<std::string>{"Diario e registo conferem (5 linhas seladas)"});
  Movimento g;
  g.op = Operacao::kGaveta;
  ASSERT_TRUE(acrescentar_ao_diario(&g).ok());
  EXPECT_EQ(read_file(kFicheiroDiario).back(), '\r');
  EXPECT_EQ(verificar(&confere), std::vector<std::string>{"Diario e registo conferem (6 linhas seladas)"});
}

}  // namespace
