// The register module on real files in a temporary working directory: line
// reading and splitting, look-up passes driven as the screens drive them,
// byte-exact register contents before and after, error stops, and the
// commit under injected file-system failures.
#include "register/registo.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/status.h"
#include "support/file_faults.h"
#include "support/fixture.h"
#include "support/workdir_test.h"

namespace files {
// Names in failure messages.
static void PrintTo(Call c, std::ostream* os) { *os << call_name(c); }
}  // namespace files

namespace {

using ::testing::HasSubstr;

// The fixed name an older version used for its new register.
const std::string kNovo = std::string(kFicheiroRegisto) + ".novo";

// The working directory's file names, sorted.
std::vector<std::string> na_pasta() {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(".")) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

class RegistoTeste : public WorkdirTest {};

// A look-up pass for `numero` as the card verification runs it: every line
// is copied to the scratch file except the card's first active record; in
// its place the amount entry writes `nova` (nullopt: its cancel key). The
// pass commits when the record was found and not cancelled. Returns whether
// the card was found.
bool passe(int numero, const std::optional<std::string>& nova, bool* gravado = nullptr) {
  EXPECT_TRUE(open_register_pass().ok());
  Registo r;
  bool achado = false;
  while (ler_linha(cliente, &texto)) {
    if (!achado && parse_record(texto, &r) && r.cartao_valido && r.cartao == numero) {
      achado = true;
      flag_atraso = 0;
      if (nova) {
        escrever_linha(temp, *nova);
      } else {
        flag_atraso = 1;
      }
      continue;
    }
    escrever_linha(temp, texto);
  }
  const bool ok = achado && flag_atraso == 0 ? commit_scratch().ok() : (close_register_pass(), false);
  if (gravado) *gravado = ok;
  return achado;
}

// The registration branch: the whole register into the scratch file, the
// new record after it, commit.
bool registar(const std::string& linha) {
  EXPECT_TRUE(copy_register_to_scratch().ok());
  escrever_linha(temp, linha);
  const bool ok = commit_scratch().ok();
  flag_atraso = 1;
  close_register_pass();
  return ok;
}

// Every line of `bytes` as ler_linha gives it, with its sem_fim flag.
std::vector<std::pair<std::string, bool>> linhas_de(const std::string& bytes) {
  write_file("linhas.txt", bytes);
  LineReader f;
  EXPECT_TRUE(f.open("linhas.txt").ok());
  std::vector<std::pair<std::string, bool>> v;
  std::string l;
  bool sem_fim = false;
  while (ler_linha(&f, &l, &sem_fim)) v.emplace_back(l, sem_fim);
  EXPECT_TRUE(f.at_end());
  return v;
}

// ---------------------------------------------------------------- lines

// A file with LF line ends takes LF and CR LF as line ends and keeps any
// other CR as data; a file whose lines end with CR alone takes CR (and CR
// LF) as line ends.
TEST_F(RegistoTeste, LerLinhaTakesLfCrLfOrALoneCrAndKeepsEverythingElse) {
  const std::string longa(300, 'x');
  struct Caso {
    const char* nome;
    std::string bytes;
    std::vector<std::pair<std::string, bool>> linhas;
  } casos[] = {
      {"empty file", "", {}},
      {"CR LF and LF mixed", "a\r\nb\nc\r\n", {{"a", false}, {"b", false}, {"c", false}}},
      {"last line without line end", "a\r\nb", {{"a", false}, {"b", true}}},
      {"empty lines", "\r\n\n\r\n", {{"", false}, {"", false}, {"", false}}},
      {"a lone CR is data where lines end with LF", "a\rb\r\n\rc\n", {{"a\rb", false}, {"\rc", false}}},
      {"a hand-edited record with a CR stays one line",
       "H\r\n1#61#1.00#EVA\rX#\r\n1#62#2.00#RUI#\r\n",
       {{"H", false}, {"1#61#1.00#EVA\rX#", false}, {"1#62#2.00#RUI#", false}}},
      {"CR-only register",
       "H\r1#1#1.00#A#\r1#2#2.00#B#\r",
       {{"H", false}, {"1#1#1.00#A#", false}, {"1#2#2.00#B#", false}}},
      {"CR-only register, last line unended", "H\r1#1#1.00#A#", {{"H", false}, {"1#1#1.00#A#", true}}},
      {"CR at the very end ends the last line", "x\r", {{"x", false}}},
      {"CR at the very end after LF lines", "a\r\nx\r", {{"a", false}, {"x", false}}},
      {"CR CR LF keeps the first CR", "x\r\r\ny\r\r\n", {{"x\r", false}, {"y\r", false}}},
      {"LF CR: the CR starts the next line", "x\n\ry", {{"x", false}, {"\ry", true}}},
      {"NUL bytes are content", std::string("1#5#\0#A#\r\n", 10), {{std::string("1#5#\0#A#", 8), false}}},
      {"long line is one line", longa + "\r\n" + longa, {{longa, false}, {longa, true}}},
  };
  for (const auto& c : casos) EXPECT_EQ(linhas_de(c.bytes), c.linhas) << c.nome;
}

TEST_F(RegistoTeste, LerLinhaOnNullStreamOrAtEndClearsTheLine) {
  std::string l = "old";
  bool sem_fim = true;
  EXPECT_FALSE(ler_linha(nullptr, &l, &sem_fim));
  EXPECT_EQ(l, "");
  EXPECT_FALSE(sem_fim);
}

TEST_F(RegistoTeste, EscreverLinhaAppendsCrLf) {
  std::string saida;
  auto juntar = [](void* c, const char* d, std::size_t n) {
    static_cast<std::string*>(c)->append(d, n);
    return true;
  };
  // A block of 7 bytes: lines longer than the block, and line ends split
  // across two hand-overs.
  LineWriter f(juntar, &saida, 7);
  escrever_linha(&f, "1#57#12.50#ANA#");
  escrever_linha(&f, "");
  escrever_linha(&f, std::string("a\rb\0c", 5));
  ASSERT_TRUE(f.flush());
  EXPECT_EQ(saida, std::string("1#57#12.50#ANA#\r\n\r\na\rb\0c\r\n", 26));
  EXPECT_EQ(f.written(), 26);
}

// ---------------------------------------------------------------- splitting

// A record line: status, card, balance and name, each closed by "#", then
// whatever tail the old line kept; the balance as the caller gives it.
TEST(LinhaRegisto, StatusCardBalanceAndNameEachClosedByHashThenTheTail) {
  EXPECT_EQ(linha_registo('1', 57, "12.50", "ANA SILVA"), "1#57#12.50#ANA SILVA#");
  EXPECT_EQ(linha_registo('1', 42, "0", "RUI"), "1#42#0#RUI#");
  EXPECT_EQ(linha_registo('0', 7, "0.00", "", "1#8#3.00#EVA#"), "0#7#0.00##1#8#3.00#EVA#");
}

// How a register line splits into its fields, hand-edited lines included.
// Long for its table: one row a case, the checks written once for all of
// them.
TEST_F(RegistoTeste, ParseRecordSplitsByTheLineRule) {
  const std::string nome_longo(280, 'N');
  struct Caso {
    std::string linha;
    bool ativo;
    std::string cartao_texto;
    bool valido;
    int cartao;
    std::string saldo_texto;
    std::int64_t saldo;
    std::string nome;
  } casos[] = {
      {"1#57#12.50#ANA#", true, "57", true, 57, "12.50", 1250, "ANA"},
      {"1#57#0##", true, "57", true, 57, "0", 0, ""},
      {"1#57#0.00#ANA#tail#more", true, "57", true, 57, "0.00", 0, "ANA"},
      {"1#0057#3#A#", true, "0057", true, 57, "3", 300, "A"},
      {"1#  57#1.5#A#", true, "  57", true, 57, "1.5", 150, "A"},
      {"1#+57#1#A#", true, "+57", true, 57, "1", 100, "A"},
      {"1#57abc#1#A#", true, "57abc", true, 57, "1", 100, "A"},
      {"1#2147483647#1#A#", true, "2147483647", true, 2147483647, "1", 100, "A"},
      {"1#2147483648#1#A#", true, "2147483648", false, 0, "1", 100, "A"},
      {"1#99999999999#1#A#", true, "99999999999", false, 0, "1", 100, "A"},
      {"1#99999999999999999999999#1#A#", true, "99999999999999999999999", false, 0, "1", 100, "A"},
      {"1#-5#1#A#", true, "-5", false, 0, "1", 100, "A"},
      {"1#0#1#A#", true, "0", false, 0, "1", 100, "A"},
      {"1#abc#1#A#", true, "abc", false, 0, "1", 100, "A"},
      {"1##1#A#", true, "", false, 0, "1", 100, "A"},
      {"1#57#12.50#ANA", true, "57", true, 57, "12.50", 1250, "ANA"},  // no terminator
      {"1#57#12.50", true, "57", true, 57, "12.50", 1250, ""},
      {"1#57", true, "57", true, 57, "", 0, ""},
      {"1x57#2#B#", true, "57", true, 57, "2", 200, "B"},  // position 1 is not tested
      {"1#", true, "", false, 0, "", 0, ""},
      {"1", true, "", false, 0, "", 0, ""},
      {"1#7#1.00#" + nome_longo + "#", true, "7", true, 7, "1.00", 100, nome_longo},
      {"1#8#-3.05#A#", true, "8", true, 8, "-3.05", -305, "A"},
      {"1#8#abc#A#", true, "8", true, 8, "abc", 0, "A"},
      {"1#8#.5#A#", true, "8", true, 8, ".5", 50, "A"},
      {"1#8#5.#A#", true, "8", true, 8, "5.", 500, "A"},
      {"1#8#.#A#", true, "8", true, 8, ".", 0, "A"},
      {"1#8#1.234#A#", true, "8", true, 8, "1.234", 123, "A"},
      {"1#8#1.235#A#", true, "8", true, 8, "1.235", 124, "A"},
      {"1#8#1.2.3#A#", true, "8", true, 8, "1.2.3", 120, "A"},
      {"1#8# 5#A#", true, "8", true, 8, " 5", 500, "A"},
      {"1#8#999999999999.99#A#", true, "8", true, 8, "999999999999.99", 99999999999999, "A"},
      {"1#8#99999999999999999999#A#", true, "8", true, 8, "99999999999999999999", 1000000000000000, "A"},
      {"1#0000000057#1#A#", true, "0000000057", true, 57, "1", 100, "A"},
      {"1#00000000057#1#A#", true, "00000000057", true, 57, "1", 100, "A"},
      {"0#57#12.50#ANA#", false, "", false, 0, "", 0, ""},
      {"", false, "", false, 0, "", 0, ""},
      {" 1#57#1#A#", false, "", false, 0, "", 0, ""},
      {"Numero#Saldo#Nome#", false, "", false, 0, "", 0, ""},
  };
  Registo r;
  for (const auto& c : casos) {
    // The same Registo is reused, as the readers do: nothing may stay behind.
    r.cartao_texto = r.saldo_texto = r.nome = "stale";
    r.cartao = 99;
    r.saldo = 99;
    EXPECT_EQ(parse_record(c.linha, &r), c.ativo) << c.linha;
    EXPECT_EQ(r.ativo, c.ativo) << c.linha;
    EXPECT_EQ(r.cartao_texto, c.cartao_texto) << c.linha;
    EXPECT_EQ(r.cartao_valido, c.valido) << c.linha;
    EXPECT_EQ(r.cartao, c.cartao) << c.linha;
    EXPECT_EQ(r.saldo_texto, c.saldo_texto) << c.linha;
    EXPECT_EQ(r.saldo, c.saldo) << c.linha;
    EXPECT_EQ(r.nome, c.nome) << c.linha;
  }
}

TEST_F(RegistoTeste, ParseRecordNeverReadsPastTheLine) {
  // Views into a larger buffer whose bytes after the view would change the
  // result if they were read.
  const std::string fundo = "1#57#12.50#ANA#999";
  Registo r;
  ASSERT_TRUE(parse_record(std::string_view(fundo).substr(0, 4), &r));  // "1#57"
  EXPECT_EQ(r.cartao_texto, "57");
  EXPECT_EQ(r.saldo_texto, "");
  ASSERT_TRUE(parse_record(std::string_view(fundo).substr(0, 3), &r));  // "1#5"
  EXPECT_EQ(r.cartao, 5);
  ASSERT_TRUE(parse_record(std::string_view(fundo).substr(0, 8), &r));  // "1#57#12."
  EXPECT_EQ(r.saldo_texto, "12.");
  EXPECT_EQ(r.saldo, 1200);
  EXPECT_EQ(r.nome, "");
}

// ---------------------------------------------------------------- passes

const std::string kCinco =
    "1#1#10.00#ANA#\r\n"
    "1#2#7.25#BRUNO#\r\n"
    "1#3#0#CARLA#\r\n"
    "1#4#100.10#DUARTE#\r\n"
    "1#5#3.50#EVA#\r\n";

TEST_F(RegistoTeste, CreditReplacesTheThirdOfFiveInPlace) {
  write_file(kFicheiroRegisto, kCinco);
  bool gravado = false;
  ASSERT_TRUE(passe(3, "1#3#15.50#CARLA#", &gravado));
  EXPECT_TRUE(gravado);
  const std::string depois =
      "1#1#10.00#ANA#\r\n"
      "1#2#7.25#BRUNO#\r\n"
      "1#3#15.50#CARLA#\r\n"
      "1#4#100.10#DUARTE#\r\n"
      "1#5#3.50#EVA#\r\n";
  EXPECT_EQ(read_file(kFicheiroRegisto), depois);
  EXPECT_EQ(read_file(kFicheiroTemp), depois);
  EXPECT_EQ(na_pasta(), (std::vector<std::string>{kFicheiroRegisto, kFicheiroTemp}));
  EXPECT_EQ(cliente, nullptr);
  EXPECT_EQ(temp, nullptr);
}

TEST_F(RegistoTeste, CancelLeavesTheRegisterByteIdentical) {
  // Mixed line ends and no final line end: a cancel must not normalise them.
  const std::string antes = "Clientes\n1#1#10.00#ANA#\r\n1#2#7.25#BRUNO#\n1#3#0#CARLA#";
  write_file(kFicheiroRegisto, antes);
  bool gravado = true;
  ASSERT_TRUE(passe(2, std::nullopt, &gravado));
  EXPECT_FALSE(gravado);
  EXPECT_EQ(read_file(kFicheiroRegisto), antes);
  // The scratch file holds every line but the card's record.
  EXPECT_EQ(read_file(kFicheiroTemp), "Clientes\r\n1#1#10.00#ANA#\r\n1#3#0#CARLA#\r\n");
  // The new register written beside it is given up, leaving nothing.
  EXPECT_EQ(na_pasta(), (std::vector<std::string>{kFicheiroRegisto, kFicheiroTemp}));
  EXPECT_EQ(cliente, nullptr);
  EXPECT_EQ(temp, nullptr);
}

TEST_F(RegistoTeste, CardNotFoundCommitsNothing) {
  write_file(kFicheiroRegisto, kCinco);
  EXPECT_FALSE(passe(9, "1#9#1.00#X#"));
  EXPECT_EQ(read_file(kFicheiroRegisto), kCinco);
}

TEST_F(RegistoTeste, AnnulmentStaysInPlaceAndTheNumberRegistersAgainAtTheEnd) {
  write_file(kFicheiroRegisto, kCinco);
  ASSERT_TRUE(passe(2, "0#2#7.25#BRUNO#"));
  const std::string anulado =
      "1#1#10.00#ANA#\r\n"
      "0#2#7.25#BRUNO#\r\n"
      "1#3#0#CARLA#\r\n"
      "1#4#100.10#DUARTE#\r\n"
      "1#5#3.50#EVA#\r\n";
  EXPECT_EQ(read_file(kFicheiroRegisto), anulado);
  // The annulled card is not found any more: the registration branch.
  EXPECT_FALSE(passe(2, "1#2#99.00#NUNCA#"));
  ASSERT_TRUE(registar("1#2#0#BRUNO NOVO#"));
  EXPECT_EQ(read_file(kFicheiroRegisto), anulado + "1#2#0#BRUNO NOVO#\r\n");
  EXPECT_EQ(read_file(kFicheiroTemp), anulado + "1#2#0#BRUNO NOVO#\r\n");
  // And the new record is the one a look-up now finds.
  ASSERT_TRUE(passe(2, "1#2#4.00#BRUNO NOVO#"));
  EXPECT_EQ(read_file(kFicheiroRegisto), anulado + "1#2#4.00#BRUNO NOVO#\r\n");
}

TEST_F(RegistoTeste, NonRecordLinesSurviveEveryRewrite) {
  const std::string longa = "# " + std::string(298, '=');
  const std::string antes = "CLIENTES DA LOJA\r\n" + longa +
                            "\r\n"
                            "\r\n"
                            "0#1#4.00#ANULADO#\r\n"
                            " 1#2#5.00#COM ESPACO#\r\n"
                            "x#y#z\r\n"
                            "1#3#1.00#ANA#\r\n"
                            "1#4#2.00#RUI#\r\n";
  write_file(kFicheiroRegisto, antes);
  ASSERT_TRUE(passe(3, "1#3#6.00#ANA#"));  // credit
  ASSERT_TRUE(passe(4, "0#4#2.00#RUI#"));  // annulment
  EXPECT_FALSE(passe(2, "1#2#0.00#X#"));   // " 1#..." is no record
  ASSERT_TRUE(registar("1#9#0#NOVO#"));    // registration
  ASSERT_TRUE(passe(9, std::nullopt));     // cancel
  EXPECT_EQ(read_file(kFicheiroRegisto), "CLIENTES DA LOJA\r\n" + longa +
                                             "\r\n"
                                             "\r\n"
                                             "0#1#4.00#ANULADO#\r\n"
                                             " 1#2#5.00#COM ESPACO#\r\n"
                                             "x#y#z\r\n"
                                             "1#3#6.00#ANA#\r\n"
                                             "0#4#2.00#RUI#\r\n"
                                             "1#9#0#NOVO#\r\n");
}

TEST_F(RegistoTeste, RegistrationAppendsTheNewRecordAsALineOfItsOwn) {
  const std::string longa = "1#77#1.00#" + std::string(290, 'L') + "#";
  struct Caso {
    const char* nome;
    std::string antes;
    std::string linha;
    std::string depois;
  } casos[] = {
      {"empty register", "", "1#42#0#ANA#", "1#42#0#ANA#\r\n"},
      {"empty name", "", "1#42#0##", "1#42#0##\r\n"},
      {"after a CR LF line", "1#1#5.00#A#\r\n", "1#42#0#ANA#", "1#1#5.00#A#\r\n1#42#0#ANA#\r\n"},
      {"hand-edited last line without line end", "1#1#5.00#A#", "1#42#0#ANA#",
       "1#1#5.00#A#\r\n1#42#0#ANA#\r\n"},
      {"LF-only lines get CR LF", "H\n1#1#5.00#A#\n", "1#42#0#ANA#", "H\r\n1#1#5.00#A#\r\n1#42#0#ANA#\r\n"},
      {"long lines are copied whole", longa + "\r\n" + longa, "1#42#0#ANA#",
       longa + "\r\n" + longa + "\r\n1#42#0#ANA#\r\n"},
      {"blank lines kept", "\r\n\n", "1#42#0#ANA#", "\r\n\r\n1#42#0#ANA#\r\n"},
  };
  for (const auto& c : casos) {
    write_file(kFicheiroRegisto, c.antes);
    EXPECT_FALSE(passe(42, "1#42#9.99#NAO#")) << c.nome;
    EXPECT_EQ(read_file(kFicheiroRegisto), c.antes) << c.nome;
    ASSERT_TRUE(registar(c.linha)) << c.nome;
    EXPECT_EQ(read_file(kFicheiroRegisto), c.depois) << c.nome;
    EXPECT_EQ(read_file(kFicheiroTemp), c.depois) << c.nome;
  }
}

TEST_F(RegistoTeste, ScratchFromALongerEarlierPassIsCutToThisPasssLines) {
  std::string grande;
  for (int n = 1; n <= 500; ++n)
    grande += "1#" + std::to_string(n) + "#1.00#CLIENTE " + std::to_string(n) + "#\r\n";
  write_file(kFicheiroRegisto, grande);
  ASSERT_TRUE(passe(250, "1#250#2.00#CLIENTE 250#"));
  ASSERT_EQ(read_file(kFicheiroTemp).size(), grande.size());
  // A much shorter register now: a cancel, a commit and a registration each
  // leave the scratch file with their own lines only.
  write_file(kFicheiroRegisto, kCinco);
  ASSERT_TRUE(passe(3, std::nullopt));
  EXPECT_EQ(read_file(kFicheiroTemp),
            "1#1#10.00#ANA#\r\n1#2#7.25#BRUNO#\r\n1#4#100.10#DUARTE#\r\n1#5#3.50#EVA#\r\n");
  ASSERT_TRUE(passe(3, "1#3#1.00#CARLA#"));
  EXPECT_EQ(read_file(kFicheiroTemp), read_file(kFicheiroRegisto));
  EXPECT_EQ(read_file(kFicheiroRegisto).size(), kCinco.size() + 3);
  write_file(kFicheiroRegisto, "");
  ASSERT_TRUE(registar("1#42#0#ANA#"));
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#42#0#ANA#\r\n");
  EXPECT_EQ(read_file(kFicheiroTemp), "1#42#0#ANA#\r\n");
}

TEST_F(RegistoTeste, CopyRegisterToScratchLeavesTempOpenAfterTheLastLine) {
  write_file(kFicheiroRegisto, "1#1#5.00#A#\n1#2#1.00#B#");
  EXPECT_TRUE(open_register_pass().ok());
  ASSERT_TRUE(ler_linha(cliente, &texto));
  escrever_linha(temp, "dropped by the restart");
  EXPECT_TRUE(copy_register_to_scratch().ok());
  EXPECT_EQ(cliente, nullptr);
  ASSERT_NE(temp, nullptr);
  close_register_pass();
  EXPECT_EQ(temp, nullptr);
  EXPECT_EQ(read_file(kFicheiroTemp), "1#1#5.00#A#\r\n1#2#1.00#B#\r\n");
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#1#5.00#A#\n1#2#1.00#B#");
}

TEST_F(RegistoTeste, LongRecordIsFoundAndReplacedWhole) {
  const std::string nome(280, 'M');
  const std::string antes = "1#1#1.00#A#\r\n1#7#2.00#" + nome + "#\r\n1#8#3.00#B#\r\n";
  write_file(kFicheiroRegisto, antes);
  EXPECT_TRUE(open_register_pass().ok());
  Registo r;
  bool achado = false;
  while (ler_linha(cliente, &texto)) {
    if (parse_record(texto, &r) && r.cartao == 7) {
      achado = true;
      EXPECT_EQ(r.nome, nome);
      EXPECT_EQ(r.saldo, 200);
      escrever_linha(temp, "1#7#4.00#" + r.nome + "#");
      continue;
    }
    escrever_linha(temp, texto);
  }
  ASSERT_TRUE(achado);
  ASSERT_TRUE(commit_scratch().ok());
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#1#1.00#A#\r\n1#7#4.00#" + nome + "#\r\n1#8#3.00#B#\r\n");
}

TEST_F(RegistoTeste, CommitKeepsTheRegistersPermissionBits) {
  write_file(kFicheiroRegisto, kCinco);
  ASSERT_EQ(::chmod(kFicheiroRegisto, 0640), 0);
  ASSERT_TRUE(passe(1, "1#1#11.00#ANA#"));
  struct stat st;
  ASSERT_EQ(::stat(kFicheiroRegisto, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(RegistoTeste, AbrirRegistoLeituraReadsFromTheFirstLine) {
  write_file(kFicheiroRegisto, "1#1#5.00#A#\r\n");
  LineReader* f = abrir_registo_leitura();
  ASSERT_NE(f, nullptr);
  std::string l;
  ASSERT_TRUE(ler_linha(f, &l));
  EXPECT_EQ(l, "1#1#5.00#A#");
  EXPECT_FALSE(ler_linha(f, &l));
  EXPECT_TRUE(f->at_end());
  f->close();
}

// ---------------------------------------------------------------- failures the terminal stops on

// A register or scratch file that cannot be opened, and a damaged line, are
// returned to the caller with the stop's message: the register never ends
// the process, and what was there is left as it was. Long for its table: one
// row a case, the checks written once for all of them.
TEST_F(RegistoTeste, FailuresTheTerminalStopsOnAreReturnedAndTheProcessGoesOn) {
  const std::string longa = "H\r\n1#1#1.00#A#\r\n" + std::string(2 * LineReader::kMaxLine, 'z') + "\r\n";
  char msg_longa[160];
  std::snprintf(msg_longa, sizeof msg_longa, kErroLinhaLonga, 3L);
  enum Chamada { kPasse, kCopia, kLeitura };
  const struct Caso {
    const char* nome;
    const char* registo;  // nullptr: no register file
    bool temp_pasta;      // a folder where the scratch file would be
    long falha_open;      // the n-th open fails with kErroSeam (0: none)
    Chamada chamada;
    int erro;
    const char* mensagem;
  } casos[] = {
      {"pass, no register", nullptr, false, 0, kPasse, ENOENT, kErroRegisto},
      {"copy, no register", nullptr, false, 0, kCopia, ENOENT, kErroRegisto},
      {"reader, no register", nullptr, false, 0, kLeitura, ENOENT, kErroRegisto},
      {"pass, scratch file is a folder", kCinco.c_str(), true, 0, kPasse, EISDIR, kErroRegisto},
      {"copy, scratch file is a folder", kCinco.c_str(), true, 0, kCopia, EISDIR, kErroRegisto},
      {"pass, register open fails", kCinco.c_str(), false, 1, kPasse, EACCES, kErroRegisto},
      {"pass, scratch open fails", kCinco.c_str(), false, 2, kPasse, EACCES, kErroRegisto},
      {"copy, scratch open fails", kCinco.c_str(), false, 2, kCopia, EACCES, kErroRegisto},
      {"reader, register open fails", kCinco.c_str(), false, 1, kLeitura, EACCES, kErroRegisto},
      {"copy, damaged line", longa.c_str(), false, 0, kCopia, EFBIG, msg_longa},
      {"reader, damaged line", longa.c_str(), false, 0, kLeitura, EFBIG, msg_longa},
  };
  for (const Caso& c : casos) {
    std::remove(kFicheiroRegisto);
    ::rmdir(kFicheiroTemp);
    std::remove(kFicheiroTemp);
    if (c.registo) write_file(kFicheiroRegisto, c.registo);
    if (c.temp_pasta) {
      ASSERT_EQ(::mkdir(kFicheiroTemp, 0755), 0) << c.nome;
    }
    FaultyFiles env;
    if (c.falha_open > 0) env.fail(files::Call::kOpen, c.falha_open, EACCES);
    files::use_calls(&env.table());
    Status s;
    std::string linha;
    switch (c.chamada) {
      case kPasse:
        s = open_register_pass();
        EXPECT_EQ(cliente, nullptr) << c.nome;
        EXPECT_EQ(temp, nullptr) << c.nome;
        break;
      case kCopia:
        s = copy_register_to_scratch();
        close_register_pass();
        break;
      case kLeitura: {
        LineReader* f = abrir_registo_leitura();
        while (ler_linha(f, &linha)) {
        }
        EXPECT_EQ(f->error(), c.erro) << c.nome;
        f->close();
        s = paragem_do_registo();
        break;
      }
    }
    files::use_calls(nullptr);
    EXPECT_FALSE(s.ok()) << c.nome;
    EXPECT_EQ(s.code(), c.erro) << c.nome;
    EXPECT_EQ(s.message(), c.mensagem) << c.nome;
    EXPECT_EQ(paragem_do_registo().message(), c.mensagem) << c.nome;
    if (c.registo) {
      EXPECT_EQ(read_file(kFicheiroRegisto), c.registo) << c.nome;
    }
    // The next pass over a good register starts clean.
    write_file(kFicheiroRegisto, kCinco);
    ::rmdir(kFicheiroTemp);
    ASSERT_TRUE(open_register_pass().ok()) << c.nome;
    EXPECT_TRUE(paragem_do_registo().ok()) << c.nome;
    close_register_pass();
  }
}

// ---------------------------------------------------------------- the commit

// Records the order of the seam calls of one commit.
struct Gravador {
  FaultyFiles env;
  std::vector<files::Call> ops;
  Gravador() {
    env.before = [this](files::Call op, long) { ops.push_back(op); };
  }
};

TEST_F(RegistoTeste, CommitSyncsScratchThenNewFileThenRenamesThenSyncsTheDirectory) {
  write_file(kFicheiroRegisto, kCinco);
  EXPECT_TRUE(open_register_pass().ok());
  while (ler_linha(cliente, &texto)) escrever_linha(temp, texto);
  escrever_linha(temp, "1#6#0#NOVO#");
  Gravador g;
  files::use_calls(&g.env.table());
  ASSERT_TRUE(commit_scratch().ok());
  files::use_calls(nullptr);
  // The last block out to the scratch file and copied on to the new
  // register (written side by side during the pass); scratch cut to this pass's
  // lines and durable; new register durable, closed, renamed; directory
  // durable; scratch cut and closed.
  // The new register, unnamed until then, gets a name of its own just
  // before the rename.
  const std::vector<files::Call> esperado = {
      files::Call::kClose,  // the register stream, read to its end
      files::Call::kWrite,    files::Call::kCopyRange,   files::Call::kFtruncate, files::Call::kFsync,
      files::Call::kFsync,    files::Call::kLinkUnnamed, files::Call::kClose,     files::Call::kRename,
      files::Call::kFsyncDir, files::Call::kFtruncate,   files::Call::kClose,
  };
  EXPECT_EQ(g.ops, esperado);
  EXPECT_EQ(g.env.count(files::Call::kFsync) + g.env.count(files::Call::kFsyncDir), 3);
  EXPECT_EQ(read_file(kFicheiroRegisto), kCinco + "1#6#0#NOVO#\r\n");
}

TEST_F(RegistoTeste, FilesOfOtherProcessesNamesAreNeverTouched) {
  // Names another terminal (or an older version of this one) may be using
  // right now: a pass must neither remove, nor rename, nor write them.
  const std::string otros[] = {
      kNovo, std::string(kFicheiroRegisto) + ".novo-1-0",
      std::string(kFicheiroRegisto) + ".novo-" + std::to_string(::getpid() + 1) + "-0"};
  for (const auto& n : otros) write_file(n, "another process's half-written register\r\n1#");
  write_file(kFicheiroRegisto, kCinco);
  ASSERT_TRUE(passe(5, std::nullopt));
  ASSERT_TRUE(passe(5, "1#5#4.00#EVA#"));
  ASSERT_TRUE(registar("1#6#0#NOVO#"));
  for (const auto& n : otros) EXPECT_EQ(read_file(n), "another process's half-written register\r\n1#") << n;
  EXPECT_EQ(read_file(kFicheiroRegisto),
            kCinco.substr(0, kCinco.rfind("1#5#")) + "1#5#4.00#EVA#\r\n1#6#0#NOVO#\r\n");
  // And nothing of this process's own is left beside the register.
  EXPECT_EQ(na_pasta().size(), 2u + 3u);  // register, scratch file and the three others
}

TEST_F(RegistoTeste, CommitIsCorrectThroughShortTransfersAndEveryCopyPath) {
  std::string grande;
  for (int n = 1; n <= 3000; ++n)
    grande += "1#" + std::to_string(n) + "#1.00#CLIENTE " + std::to_string(n) + "#\r\n";
  struct Caso {
    const char* nome;
    bool sem_novo;   // the new register cannot be created when the pass opens: copied at the commit
    bool sem_copia;  // copy_file_range refused: read/write
    std::size_t bloco;
    bool com_nome = false;  // no unnamed files on this file system: made under a name of its own
  } casos[] = {
      {"written side by side, short copies", false, false, 509},
      {"written side by side by read/write, short writes", false, true, 509},
      {"written side by side under its own name", false, false, 509, true},
      {"copied in the kernel", true, false, 0},
      {"copied in the kernel, short copies", true, false, 4093},
      {"copied by read/write", true, true, 0},
      {"copied by read/write, short writes", true, true, 511},
  };
  for (const auto& c : casos) {
    write_file(kFicheiroRegisto, grande);
    FaultyFiles env;
    // Open 1 is the register, 2 the scratch file, 3 the new register.
    if (c.sem_novo) env.fail(files::Call::kOpen, 3, EACCES);
    if (c.com_nome) env.fail(files::Call::kOpen, 3, EOPNOTSUPP);
    if (c.sem_copia) env.fail(files::Call::kCopyRange, 1, ENOSYS);
    env.cap_transfers(c.bloco);
    files::use_calls(&env.table());
    EXPECT_TRUE(open_register_pass().ok());
    while (ler_linha(cliente, &texto)) escrever_linha(temp, texto);
    escrever_linha(temp, "1#9999#0#FIM#");
    EXPECT_TRUE(commit_scratch().ok()) << c.nome;
    files::use_calls(nullptr);
    EXPECT_EQ(read_file(kFicheiroRegisto), grande + "1#9999#0#FIM#\r\n") << c.nome;
    EXPECT_EQ(read_file(kFicheiroTemp), grande + "1#9999#0#FIM#\r\n") << c.nome;
    EXPECT_EQ(na_pasta(), (std::vector<std::string>{kFicheiroRegisto, kFicheiroTemp})) << c.nome;
  }
}

// A commit that fails at any of its calls leaves the old register whole and
// says why. Long for its table: one row a case, the checks written once for
// all of them.
TEST_F(RegistoTeste, FailedCommitKeepsTheOldRegisterAndReportsIt) {
  struct Falha {
    files::Call op;
    int n;
    int erro;
    bool desde = false;  // that call and every later one fail
  };
  struct Caso {
    const char* nome;
    bool desde_o_passe;  // the faults apply from the pass's opening, else from the commit
    std::vector<Falha> falhas;
  } casos[] = {
      {"scratch write: disk full", false, {{files::Call::kWrite, 1, ENOSPC}}},
      {"scratch write: I/O error", false, {{files::Call::kWrite, 1, EIO}}},
      {"new register write: disk full", false, {{files::Call::kCopyRange, 1, ENOSPC}}},
      {"new register write by read/write: disk full",
       false,
       {{files::Call::kCopyRange, 1, ENOSYS}, {files::Call::kWrite, 2, ENOSPC}}},
      {"scratch cut to its new length", false, {{files::Call::kFtruncate, 1, EIO}}},
      {"scratch fsync", false, {{files::Call::kFsync, 1, EIO}}},
      {"new register fsync", false, {{files::Call::kFsync, 2, EIO}}},
      {"new register close", false, {{files::Call::kClose, 2, EIO}}},  // 1 is the register stream
      {"rename", false, {{files::Call::kRename, 1, EIO}}},
      {"new register cannot be named", false, {{files::Call::kLinkUnnamed, 1, EIO}}},
      {"no unnamed files, rename fails",
       true,
       {{files::Call::kOpen, 3, EOPNOTSUPP}, {files::Call::kRename, 1, EIO}}},
      {"new register cannot take the register's mode", true, {{files::Call::kFchmod, 2, EPERM, true}}},
      {"new register cannot take the register's ACL", true, {{files::Call::kCopyAcl, 1, EIO, true}}},
      {"new register cannot be created", true, {{files::Call::kOpen, 3, EACCES, true}}},
      {"copy at the commit: disk full",
       true,
       {{files::Call::kOpen, 3, EACCES}, {files::Call::kCopyRange, 1, ENOSPC}}},
      {"copy at the commit: I/O error",
       true,
       {{files::Call::kOpen, 3, EACCES}, {files::Call::kCopyRange, 1, EIO}}},
      {"copy by read/write: disk full",
       true,
       {{files::Call::kOpen, 3, EACCES},
        {files::Call::kCopyRange, 1, ENOSYS},
        {files::Call::kWrite, 2, ENOSPC}}},
  };
  for (const auto& c : casos) {
    write_file(kFicheiroRegisto, kCinco);
    FaultyFiles env;
    for (const auto& f : c.falhas) {
      if (f.desde) {
        env.fail_from(f.op, f.n, f.erro);
      } else {
        env.fail(f.op, f.n, f.erro);
      }
    }
    if (c.desde_o_passe) files::use_calls(&env.table());
    EXPECT_TRUE(open_register_pass().ok());
    Registo r;
    while (ler_linha(cliente, &texto)) {
      escrever_linha(temp, parse_record(texto, &r) && r.cartao == 3 ? "1#3#50.00#CARLA#" : texto);
    }
    files::use_calls(&env.table());
    ::testing::internal::CaptureStderr();
    const bool ok = commit_scratch().ok();
    const std::string erro = ::testing::internal::GetCapturedStderr();
    files::use_calls(nullptr);
    EXPECT_FALSE(ok) << c.nome;
    EXPECT_EQ(read_file(kFicheiroRegisto), kCinco) << c.nome;
    EXPECT_EQ(erro,
              "Erro ao gravar ficheiro de clientes (erro " + std::to_string(c.falhas.back().erro) + ")\n")
        << c.nome;
    EXPECT_EQ(na_pasta(), (std::vector<std::string>{kFicheiroRegisto, kFicheiroTemp})) << c.nome;
    EXPECT_EQ(cliente, nullptr) << c.nome;
    EXPECT_EQ(temp, nullptr) << c.nome;
    // The next pass works normally.
    ASSERT_TRUE(passe(3, "1#3#1.00#CARLA#")) << c.nome;
    EXPECT_THAT(read_file(kFicheiroRegisto), HasSubstr("\r\n1#3#1.00#CARLA#\r\n")) << c.nome;
  }
}

TEST_F(RegistoTeste, FailedDirectorySyncAfterTheRenameIsASavedChangeAndIsTriedAgain) {
  write_file(kFicheiroRegisto, kCinco);
  EXPECT_TRUE(open_register_pass().ok());
  while (ler_linha(cliente, &texto)) escrever_linha(temp, texto);
  escrever_linha(temp, "1#6#0#NOVO#");
  FaultyFiles env;
  env.fail(files::Call::kFsyncDir, 1, EIO);
  files::use_calls(&env.table());
  ::testing::internal::CaptureStderr();
  // The rename is made: the change is saved, whatever the folder's fsync says.
  EXPECT_TRUE(commit_scratch().ok());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("pasta do ficheiro de clientes nao sincronizada (erro 5)"));
  EXPECT_EQ(read_file(kFicheiroRegisto), kCinco + "1#6#0#NOVO#\r\n");
  // The next pass syncs that folder again before its own work, and once it
  // succeeds it is not tried any more.
  env.reset();
  ASSERT_TRUE(passe(6, "1#6#1.00#NOVO#"));
  EXPECT_EQ(env.count(files::Call::kFsyncDir), 2);
  env.reset();
  ASSERT_TRUE(passe(6, "1#6#2.00#NOVO#"));
  EXPECT_EQ(env.count(files::Call::kFsyncDir), 1);
  files::use_calls(nullptr);
  EXPECT_EQ(na_pasta(), (std::vector<std::string>{kFicheiroRegisto, kFicheiroTemp}));
}

// A folder left to sync again is forgotten by forget_pending_dirs (and so by
// the tests' reset): the next pass syncs only its own folder.
TEST_F(RegistoTeste, AFolderLeftToSyncAgainIsForgottenWhenAsked) {
  write_file(kFicheiroRegisto, kCinco);
  EXPECT_TRUE(open_register_pass().ok());
  while (ler_linha(cliente, &texto)) escrever_linha(temp, texto);
  FaultyFiles env;
  env.fail(files::Call::kFsyncDir, 1, EIO);
  files::use_calls(&env.table());
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(commit_scratch().ok());
  ::testing::internal::GetCapturedStderr();
  files::forget_pending_dirs();
  env.reset();
  ASSERT_TRUE(passe(5, "1#5#4.00#EVA#"));
  EXPECT_EQ(env.count(files::Call::kFsyncDir), 1);
  files::use_calls(nullptr);
}

TEST_F(RegistoTeste, CommitWithoutAnOpenPassIsRefused) {
  write_file(kFicheiroRegisto, kCinco);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(commit_scratch().ok());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Erro ao gravar ficheiro de clientes"));
  EXPECT_EQ(read_file(kFicheiroRegisto), kCinco);
}

}  // namespace
