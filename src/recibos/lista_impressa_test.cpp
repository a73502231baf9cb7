// The customer list on real files: "Lista de clientes.csv" byte for byte and
// the printed list as the exact bytes that reach the printer port (COM1 in
// the working directory, a link to a plain file that collects them).
#include "recibos/lista_impressa.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "funcoes.h"
#include "printer/porta.h"
#include "register/lista.h"
#include "register/registo.h"
#include "support/fixture.h"
#include "transcript.h"

namespace {

struct Linha {
  std::string cartao, saldo, nome;
};

// The printer's command bytes.
const std::string kJustCentro = "\x1b\x61\x31";
const std::string kJustEsq = "\x1b\x61\x30";
const std::string kAltura11 = "\x1d\x21\x01";
const std::string kAltura00 = std::string("\x1d\x21\x00", 3);
const std::string kSublinhar11 = "\x1b\x2d\x31";
const std::string kSublinharNao = "\x1b\x2d\x30";
const std::string kCorte = "\x1b\x69";

// A field of the list file: quoted, a double quote doubled, when it holds
// ";" or a double quote (as the journal quotes it).
std::string csv(const std::string& v) {
  if (v.find_first_of(";\"") == std::string::npos) return v;
  std::string s = "\"";
  for (char c : v) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
}

std::string csv_esperado(const std::vector<Linha>& linhas, const std::string& total) {
  std::string s = "Numero do cartao;Numero de pontos;Nome do cliente;\r\n";
  for (const auto& l : linhas) s += csv(l.cartao) + ";" + csv(l.saldo) + ";" + csv(l.nome) + ";\r\n";
  return s + "Total de saldo:    " + total + " euros\r\n";
}

std::string impresso_esperado(const std::vector<Linha>& linhas, const std::string& total) {
  std::string s = kJustCentro + kAltura11 + kSublinhar11 + "Cartao <<>> Saldo <<>> Nome\n\n" + kSublinharNao +
                  kJustEsq + kAltura00;
  for (const auto& l : linhas) {
    s += kSublinharNao + " " + l.cartao + "    " + l.saldo + "    " + l.nome + "\n" + kSublinharNao;
  }
  return s + std::string(10, '\n') + "Total de saldo:    " + total + " euros\n" + std::string(10, '\n') +
         kCorte;
}

class ListaTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    abrir_porta();
  }
  void TearDown() override {
    reset_globals();
    ::unlink(memoria_);
  }

  // COM1 is a link to a file in memory that collects the printer bytes. The
  // port opens it with O_SYNC: on the disk, the one-byte writes of a list of
  // ten thousand lines would take minutes.
  void abrir_porta() {
    const int fd = ::mkstemp(memoria_);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::symlink(memoria_, "COM1"), 0);
    std::snprintf(nome_com, sizeof nome_com, "%s", "COM1");
    velocidade = 9600;
    set_com_pin();
    ASSERT_NE(hPort, serial::kInvalid);
  }
  std::string impresso() { return read_file("COM1"); }

  TempWorkdir wd_{false};
  char memoria_[40] = "/dev/shm/tolvenar-lista-XXXXXX";
};

TEST_F(ListaTeste, ListsEveryActiveRecordAfterTheFirstLineInBothOutputs) {
  // Lines longer than 199 characters whose tails would read as records if
  // the line were cut into pieces.
  const std::string longa1 = std::string(199, 'h') + "1#98#7.00#CAUDA#";
  const std::string longa2 = std::string(250, 'x') + "#1#97#8.00#CAUDA#";
  struct Caso {
    const char* nome;
    std::string registo;
    std::vector<Linha> linhas;
    std::string total;
  } casos[] = {
      {"empty register", "", {}, "0.00"},
      {"only a heading", "Numero#Saldo#Nome#\r\n", {}, "0.00"},
      {"first line active is left out",
       "1#1#5.00#PRIMEIRO#\r\n1#2#3.00#B#\r\n",
       {{"2", "3.00", "B"}},
       "3.00"},
      {"status 0 and other lines skipped",
       "H\r\n0#5#9.00#ANULADO#\r\n\r\n 1#6#2.00#X#\r\n1#7#1.00#Y#\r\n",
       {{"7", "1.00", "Y"}},
       "1.00"},
      {"fields as text: 0, 12.50, leading zeros, LF-only lines",
       "H\n1#8#0#NOVO#\n1#9#12.50#ANA#\n1#0057#1.5#Z#\n",
       {{"8", "0", "NOVO"}, {"9", "12.50", "ANA"}, {"0057", "1.5", "Z"}},
       "14.00"},
      {"semicolon in a name", "H\r\n1#7#2.00#A;B#\r\n", {{"7", "2.00", "A;B"}}, "2.00"},
      {"same card twice: both listed and counted",
       "H\r\n1#4#1.10#A#\r\n1#4#2.20#A#\r\n",
       {{"4", "1.10", "A"}, {"4", "2.20", "A"}},
       "3.30"},
      {"empty name and after the closing #", "H\r\n1#3#0##tail\r\n", {{"3", "0", ""}}, "0.00"},
      {"long first line passed over whole, long other line skipped whole",
       longa1 + "\r\n" + longa1 + "\n1#2#1.00#B#\r\n" + longa2 + "\r\n",
       {{"2", "1.00", "B"}},
       "1.00"},
      {"last line without line end", "H\r\n1#2#1.00#B#", {{"2", "1.00", "B"}}, "1.00"},
      {"status 1 without separators",
       "H\r\n1\r\n1#5\r\n1#6#2.5\r\n",
       {{"", "", ""}, {"5", "", ""}, {"6", "2.5", ""}},
       "2.50"},
  };
  for (const auto& c : casos) {
    write_file(kFicheiroRegisto, c.registo);
    write_file("COM1", "");
    imprimir_lista();
    EXPECT_EQ(read_file(kFicheiroLista), csv_esperado(c.linhas, c.total)) << c.nome;
    EXPECT_EQ(impresso(), impresso_esperado(c.linhas, c.total)) << c.nome;
    EXPECT_EQ(read_file(kFicheiroRegisto), c.registo) << c.nome;  // only read
    EXPECT_EQ(cliente, nullptr) << c.nome;
  }
}

// A field holding ";" or a double quote is quoted in the list file as the
// journal quotes it, so a spreadsheet opens it as one column; every other
// line stays byte for byte, and the printed list shows every field as it
// is.
TEST_F(ListaTeste, FieldsHoldingSemicolonOrQuoteAreQuotedInTheFileOnly) {
  const struct {
    const char* nome;
    std::string registo;
    std::string csv;       // the list file's customer lines
    std::string impresso;  // the first printed customer line, as it is
  } casos[] = {
      {"a semicolon", "H\r\n1#7#2.00#PEREIRA; LDA#\r\n1#8#1.00#ANA#\r\n",
       "7;2.00;\"PEREIRA; LDA\";\r\n8;1.00;ANA;\r\n", " 7    2.00    PEREIRA; LDA\n"},
      {"double quotes", "H\r\n1#7#2.00#ZE \"O GRANDE\"#\r\n", "7;2.00;\"ZE \"\"O GRANDE\"\"\";\r\n",
       " 7    2.00    ZE \"O GRANDE\"\n"},
      {"both, and a lone quote", "H\r\n1#7#2.00#A;\"B#\r\n1#9#0#\"#\r\n",
       "7;2.00;\"A;\"\"B\";\r\n9;0;\"\"\"\";\r\n", " 7    2.00    A;\"B\n"},
      {"a hand-edited card and balance field", "H\r\n1#7;1#2;50#A#\r\n", "\"7;1\";\"2;50\";A;\r\n",
       " 7;1    2;50    A\n"},
      {"a comma, a quote-like apostrophe: as they are", "H\r\n1#7#2.00#SILVA, D'ARC#\r\n",
       "7;2.00;SILVA, D'ARC;\r\n", " 7    2.00    SILVA, D'ARC\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    write_file(kFicheiroRegisto, c.registo);
    write_file("COM1", "");
    imprimir_lista();
    const std::string lista = read_file(kFicheiroLista);
    const std::string cabeca = "Numero do cartao;Numero de pontos;Nome do cliente;\r\n";
    ASSERT_EQ(lista.substr(0, cabeca.size()), cabeca);
    EXPECT_EQ(lista.substr(cabeca.size(), c.csv.size()), c.csv);
    EXPECT_EQ(lista.substr(cabeca.size() + c.csv.size(), 19), "Total de saldo:    ");
    EXPECT_NE(impresso().find(c.impresso), std::string::npos) << transcript::transcribe(impresso());
  }
}

// The list file gets the register file's permission bits; on a counter
// whose register is on a server and whose folder holds no register file,
// those of its configuration: the same rule on both, never a mode of the
// list's own.
TEST_F(ListaTeste, ListFileTakesTheRegistersModeOrTheConfigurationsWithoutOne) {
  const struct {
    const char* nome;
    mode_t registo;  // 0: no register file (the list from a database's customers)
    mode_t config;
    mode_t lista;
  } casos[] = {
      {"files, register 0644", 0644, 0600, 0644},      {"files, register 0660", 0660, 0644, 0660},
      {"database, configuration 0644", 0, 0644, 0644}, {"database, configuration 0640", 0, 0640, 0640},
      {"database, configuration 0600", 0, 0600, 0600},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::remove(kFicheiroLista);
    std::remove(kFicheiroRegisto);
    write_file("data_config.dat", "L\n0\nCOM1\nV\n9600\nP\n5\n");
    ASSERT_EQ(::chmod("data_config.dat", c.config), 0);
    if (c.registo != 0) {
      write_file(kFicheiroRegisto, "H\r\n1#7#2.00#ANA#\r\n");
      ASSERT_EQ(::chmod(kFicheiroRegisto, c.registo), 0);
      ASSERT_EQ(imprimir_lista(), ResultadoLista::kFeita);
    } else {
      ASSERT_EQ(imprimir_lista({{"7", "2.00", "ANA", 200}}), ResultadoLista::kFeita);
    }
    struct stat st;
    ASSERT_EQ(::stat(kFicheiroLista, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.lista);
    EXPECT_EQ(read_file(kFicheiroLista), csv_esperado({{"7", "2.00", "ANA"}}, "2.00"));
  }
}

TEST_F(ListaTeste, PrintedListReadsAsItShouldOnThePrinter) {
  write_file(kFicheiroRegisto, "H\r\n1#57#12.50#ANA#\r\n1#8#0#RUI#\r\n");
  imprimir_lista();
  std::string avanco;
  for (int k = 0; k < 10; ++k) avanco += "[esq 1x1]\n";
  EXPECT_EQ(transcript::transcribe(impresso()),
            "[centro 1x2 sub1] Cartao <<>> Saldo <<>> Nome\n"
            "[centro 1x2 sub1]\n"
            "[esq 1x1]  57    12.50    ANA\n"
            "[esq 1x1]  8    0    RUI\n" +
                avanco + "[esq 1x1] Total de saldo:    12.50 euros\n" + avanco + "--- corte ---\n");
}

TEST_F(ListaTeste, LongFieldsAreCutAndTheTotalComesFromTheWholeBalance) {
  const std::string cartao(25, '9');
  const std::string nome(200, 'N');
  write_file(kFicheiroRegisto, "H\r\n1#" + cartao + "#1234567.891#" + nome + "#\r\n1#2#0.01#B#\r\n");
  imprimir_lista();
  const std::vector<Linha> linhas = {{cartao.substr(0, 19), "1234567.8", nome.substr(0, 169)},
                                     {"2", "0.01", "B"}};
  EXPECT_EQ(read_file(kFicheiroLista), csv_esperado(linhas, "1234567.90"));
  EXPECT_EQ(impresso(), impresso_esperado(linhas, "1234567.90"));
}

TEST_F(ListaTeste, TotalOfManyBalancesIsExact) {
  // Ten thousand single cents and some large balances: a running float sum
  // would drift by whole euros.
  std::string registo = "Clientes\r\n";
  std::vector<Linha> linhas;
  for (int n = 1; n <= 10000; ++n) {
    registo += "1#" + std::to_string(n) + "#0.01#C" + std::to_string(n) + "#\r\n";
    linhas.push_back({std::to_string(n), "0.01", "C" + std::to_string(n)});
  }
  for (int n = 0; n < 3; ++n) {
    registo += "1#2000000" + std::to_string(n) + "#999999.99#GRANDE#\r\n";
    linhas.push_back({"2000000" + std::to_string(n), "999999.99", "GRANDE"});
  }
  write_file(kFicheiroRegisto, registo);
  imprimir_lista();
  EXPECT_EQ(read_file(kFicheiroLista), csv_esperado(linhas, "3000099.97"));
  EXPECT_EQ(impresso(), impresso_esperado(linhas, "3000099.97"));
}

TEST_F(ListaTeste, RunningTwiceLeavesOnlyTheSecondList) {
  write_file(kFicheiroRegisto, "H\r\n1#1#1.00#A#\r\n1#2#2.00#B#\r\n1#3#3.00#C#\r\n");
  imprimir_lista();
  write_file(kFicheiroRegisto, "H\r\n1#4#4.00#D#\r\n");
  write_file("COM1", "");
  imprimir_lista();
  EXPECT_EQ(read_file(kFicheiroLista), csv_esperado({{"4", "4.00", "D"}}, "4.00"));
  EXPECT_EQ(impresso(), impresso_esperado({{"4", "4.00", "D"}}, "4.00"));
}

// Runs `f` in a death-test child whose console is stdout on stderr (so the
// message can be matched) and whose Enter key is an empty input.
template <typename F>
void parar_com_console(F f) {
  if (!std::freopen("/dev/null", "r", stdin)) std::_Exit(99);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  f();
  std::_Exit(0);  // not reached when the stop works
}

TEST_F(ListaTeste, MissingRegisterStopsTheProgramBeforeAnythingIsWritten) {
  write_file(kFicheiroLista, "old list\r\n");
  EXPECT_EXIT(parar_com_console([] { imprimir_lista(); }), ::testing::ExitedWithCode(1),
              "\t\tErro ao abrir ficheiro de configuracao de clientes\n\n\n\t\t\tENTER\n\n");
  EXPECT_EQ(read_file(kFicheiroLista), "old list\r\n");
  EXPECT_EQ(impresso(), "");
}

TEST_F(ListaTeste, ListFileThatCannotBeCreatedStopsTheProgramBeforeAnythingIsPrinted) {
  write_file(kFicheiroRegisto, "H\r\n1#1#1.00#A#\r\n");
  ASSERT_EQ(::mkdir(kFicheiroLista, 0755), 0);
  EXPECT_EXIT(parar_com_console([] { imprimir_lista(); }), ::testing::ExitedWithCode(1),
              "\t\tErro ao criar ficheiro excel de clientes\n\n\n\t\t\tENTER\n\n");
  EXPECT_EQ(impresso(), "");
}

}  // namespace
