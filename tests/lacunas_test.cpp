// Edges that a wrong comparison, a narrow integer or a lost error would
// break without any other test noticing: a scratch write that fails long
// before the commit, the largest balance, list totals beyond 32 bits, a
// search that must look at names only, and the annulment receipt's bytes.
//
// Each runs on real files in a working directory in memory, with a plain
// file COM1 collecting the printer's bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <opencv2/core.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "recibos/lista_impressa.h"
#include "recibos/recibos.h"
#include "register/diario.h"
#include "register/lista.h"
#include "register/registo.h"
#include "screens/resultado_procura.h"
#include "screens/verificacao.h"
#include "support/capture.h"
#include "support/field_pixels.h"
#include "support/file_faults.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/scripted_toolkit.h"
#include "support/shm_workdir.h"
#include "support/terminal_setup.h"
#include "transcript.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/retangulos.h"

namespace {

const char* const T = kJanelaPrincipal;

// A terminal ready for a look-up, its printer on the plain file COM1.
class Lacuna : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    open_main_window();
    empty_file_printer();
    set_credit_percent(5);
  }
  void TearDown() override {
    files::use_calls(nullptr);
    reset_globals();
  }

  // Presses a key of the amount screen; `ultimo`: the look-up returns on it.
  void premir(BotaoValor b, bool ultimo = false) { press_amount_key(kit_, b, ultimo); }
  void digitos(const std::string& s) {
    for (char c : s) premir(c == '.' ? kValPonto : static_cast<BotaoValor>(kVal0 + (c - '0')));
  }
  // The name search for `texto`, closed at once; the picture it showed.
  cv::Mat procurar(const char* texto) {
    const Retangulo& f = kProcuraFechar.r;
    kit_.click(kJanelaProcura, (f.esq + f.dir) / 2, (f.topo + f.fundo) / 2);
    checkForName(texto);
    EXPECT_EQ(kit_.steps_left(), 0u);
    return kit_.last(kJanelaProcura).clone();
  }

  ShmWorkdir dir_{false};
  ScriptedToolkit kit_;
};

// ---- A scratch write that fails long before the commit ----

// A register of `linhas` records after a heading, the card 57 at `posicao`
// (from 1) among them.
std::string registo_grande(int linhas, int posicao) {
  std::string s = "Estado#Cartao#Saldo#Nome#\r\n";
  s.reserve(static_cast<std::size_t>(linhas) * 32);
  for (int n = 1; n <= linhas; ++n) {
    if (n == posicao) {
      s += "1#57#10.00#ANA#\r\n";
    } else {
      s += "1#" + std::to_string(100000 + n) + "#" + std::to_string(n % 977) + ".50#CLIENTE " +
           std::to_string(n) + "#\r\n";
    }
  }
  return s;
}

// The pass writes through a large buffer, so on a register several times its
// size the first write is made while the pass still copies, long before the
// commit: that write failing must stop the commit just as a failed commit
// write does, not leave a scratch file short of its first block that the
// commit would then install.
TEST_F(Lacuna, PrimeiraEscritaDoPasseFalhaNumRegistoGrandeENadaMuda) {
  constexpr int kLinhas = 150000;
  struct Caso {
    int posicao;  // of card 57
    int erro;
  };
  const Caso casos[] = {{kLinhas, ENOSPC}, {kLinhas, EIO}, {1, ENOSPC}, {kLinhas / 2, EIO}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << "card at line " << c.posicao << ", errno " << c.erro);
    const std::string antes = registo_grande(kLinhas, c.posicao);
    ASSERT_GT(antes.size(), std::size_t{4} << 20);
    write_file(kFicheiroRegisto, antes);
    write_file("COM1", "");
    FaultyFiles falhas;
    falhas.except_file(kFicheiroDiario);  // the pass's own first write
    falhas.fail(files::Call::kWrite, 1, c.erro);
    files::use_calls(&falhas.table());
    premir(kVal5);
    premir(kValCreditar);  // the two-second message takes this poll
    CapturedFd err(STDERR_FILENO);
    numero_cartao = 57;
    verificar_cartao();
    const std::string e = err.take();
    files::use_calls(nullptr);
    EXPECT_GE(falhas.count(files::Call::kWrite), 1);
    EXPECT_TRUE(read_file(kFicheiroRegisto) == antes) << "the register changed";
    EXPECT_EQ(read_file("COM1"), "");
    EXPECT_NE(e.find("Erro ao gravar ficheiro de clientes"), std::string::npos) << e;
    EXPECT_EQ(kit_.steps_left(), 0u);
    // The terminal goes on: the next credit is saved and printed.
    premir(kVal5);
    premir(kValCreditar, true);
    numero_cartao = 57;
    verificar_cartao();
    std::string esperado = antes;
    esperado.replace(esperado.find("\r\n1#57#10.00#ANA#\r\n") + 2, 15, "1#57#10.25#ANA#");
    EXPECT_TRUE(read_file(kFicheiroRegisto) == esperado) << "the next credit was not saved as it should";
    EXPECT_NE(transcript::transcribe(read_file("COM1")).find("Tem: 10.25 Euros"), std::string::npos);
  }
}

// ---- The largest balance ----

struct CasoLimite {
  const char* nome;
  const char* saldo;   // card 57's balance before
  std::int64_t ppm;    // credit share
  const char* valor;   // amount typed
  const char* depois;  // balance written; nullptr: refused
};

void PrintTo(const CasoLimite& c, std::ostream* os) { *os << c.nome; }

class LimiteSaldo : public Lacuna, public ::testing::WithParamInterface<CasoLimite> {};

// The message field's plain background with `texto` drawn on it as the
// screens draw a short red message.
cv::Mat faixa_com_mensagem(const char* texto) {
  cv::Mat m = plain_picture("valor");
  escrever(m, texto, kValorMensagem.x, kValorMensagem.y, font, kVermelho);
  const Retangulo& a = kValorMensagem.area;
  return m(cv::Rect(a.esq, a.topo, a.dir - a.esq, a.fundo - a.topo)).clone();
}

// Whether some picture shown in the main window has exactly `faixa` in its
// message field.
bool mostrou_faixa(const std::vector<cv::Mat>& mostradas, const cv::Mat& faixa) {
  const Retangulo& a = kValorMensagem.area;
  const cv::Rect r(a.esq, a.topo, a.dir - a.esq, a.fundo - a.topo);
  for (const cv::Mat& m : mostradas) {
    if (m.size() != plain_picture("valor").size()) continue;
    if (cv::norm(m(r), faixa, cv::NORM_INF) == 0) return true;
  }
  return false;
}

// A balance of exactly 999999.99 is the largest the register holds and is
// taken; one cent more is refused with its message, and nothing is written
// or printed.
TEST_P(LimiteSaldo, AteAoSaldoMaximoAceitaUmCentimoAcimaRecusa) {
  const CasoLimite& c = GetParam();
  const std::string antes = std::string("H\r\n1#57#") + c.saldo + "#ANA#\r\n1#58#1.00#RUI#\r\n";
  write_file(kFicheiroRegisto, antes);
  percentagem_ppm = c.ppm;
  kit_.call([] {});
  digitos(c.valor);
  if (c.depois) {
    premir(kValCreditar, true);
  } else {
    premir(kValCreditar);  // refused: the message for two seconds, then a fresh entry
    kit_.call([] { EXPECT_STREQ(cartao, ""); });
    premir(kValCancelar, true);
  }
  numero_cartao = 57;
  verificar_cartao();
  EXPECT_EQ(kit_.steps_left(), 0u);
  const std::string impresso = transcript::transcribe(read_file("COM1"));
  const bool mensagem = mostrou_faixa(kit_.shown[T], faixa_com_mensagem("Saldo maximo excedido"));
  if (c.depois) {
    EXPECT_EQ(read_file(kFicheiroRegisto),
              std::string("H\r\n1#57#") + c.depois + "#ANA#\r\n1#58#1.00#RUI#\r\n");
    EXPECT_NE(impresso.find(std::string("Tinha: ") + c.saldo + " Euros    Tem: " + c.depois + " Euros"),
              std::string::npos)
        << impresso;
    EXPECT_FALSE(mensagem);
  } else {
    EXPECT_EQ(read_file(kFicheiroRegisto), antes);
    EXPECT_EQ(read_file("COM1"), "");
    EXPECT_TRUE(mensagem) << "\"Saldo maximo excedido\" was not shown";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lacunas, LimiteSaldo,
    ::testing::Values(CasoLimite{"cem_por_cento_ate_ao_maximo", "999989.99", 100000000, "10", "999999.99"},
                      CasoLimite{"cem_por_cento_um_centimo_acima", "999990.00", 100000000, "10", nullptr},
                      CasoLimite{"cinco_por_cento_ate_ao_maximo", "999999.49", 5000000, "10", "999999.99"},
                      // 5% of 10.10 is 0.505, rounded up to 0.51.
                      CasoLimite{"cinco_por_cento_arredondado_acima", "999999.49", 5000000, "10.1", nullptr},
                      CasoLimite{"um_centimo_ate_ao_maximo", "999999.98", 5000000, ".2", "999999.99"},
                      CasoLimite{"um_centimo_acima_do_maximo", "999999.99", 5000000, ".2", nullptr}),
    [](const ::testing::TestParamInfo<CasoLimite>& i) { return std::string(i.param.nome); });

// ---- List totals beyond 32 bits ----

struct CasoTotal {
  const char* nome;
  int maximos;        // records of 999999.99
  const char* resto;  // one more record's balance
  const char* total;
};

void PrintTo(const CasoTotal& c, std::ostream* os) { *os << c.nome; }

class TotalLista : public Lacuna, public ::testing::WithParamInterface<CasoTotal> {};

// The total is exact in cents however far it goes past 2^31 and 2^32 cents,
// where a 32-bit sum wraps (to a negative total, or to a few cents).
TEST_P(TotalLista, TotalExatoNoFicheiroENaImpressora) {
  const CasoTotal& c = GetParam();
  std::string r = "Clientes\r\n";
  for (int n = 1; n <= c.maximos; ++n) r += "1#" + std::to_string(n) + "#999999.99#GRANDE#\r\n";
  r += std::string("1#99#") + c.resto + "#RESTO#\r\n";
  write_file(kFicheiroRegisto, r);
  imprimir_lista();
  const std::string csv = read_file(kFicheiroLista);
  const std::string linha_total = std::string("Total de saldo:    ") + c.total + " euros";
  ASSERT_GE(csv.size(), linha_total.size() + 2);
  EXPECT_EQ(csv.substr(csv.size() - linha_total.size() - 2), linha_total + "\r\n");
  std::size_t linhas = 0;
  for (std::size_t p = 0; (p = csv.find("\r\n", p)) != std::string::npos; p += 2) ++linhas;
  EXPECT_EQ(linhas, static_cast<std::size_t>(c.maximos) + 3);  // heading, records, total
  EXPECT_NE(csv.find(std::string("\r\n99;") + c.resto + ";RESTO;\r\n"), std::string::npos);
  const std::string impresso = read_file("COM1");
  const std::size_t p = impresso.find(linha_total + "\n");
  EXPECT_NE(p, std::string::npos);
  EXPECT_EQ(impresso.find("Total de saldo:", p + 1), std::string::npos) << "a second total";
}

INSTANTIATE_TEST_SUITE_P(Lacunas, TotalLista,
                         ::testing::Values(CasoTotal{"abaixo_de_2_31", 21, "474836.68", "21474836.47"},
                                           CasoTotal{"exatamente_2_31", 21, "474836.69", "21474836.48"},
                                           CasoTotal{"exatamente_2_32", 42, "949673.38", "42949672.96"},
                                           CasoTotal{"2_32_mais_um", 42, "949673.39", "42949672.97"},
                                           CasoTotal{"acima_de_2_33", 86, "0.01", "85999999.15"}),
                         [](const ::testing::TestParamInfo<CasoTotal>& i) {
                           return std::string(i.param.nome);
                         });

// ---- The search looks at names only ----

class ProcuraSoNomes : public Lacuna, public ::testing::WithParamInterface<const char*> {};

// A text found in a record's line but in no name (its card, its balance, the
// separators) lists nothing: the result is the very picture of a search
// over a register without customers.
TEST_P(ProcuraSoNomes, TextoForaDosNomesNaoEncontraNada) {
  const char* texto = GetParam();
  write_file(kFicheiroRegisto, "NUMERO#CARTAO#SALDO#NOME#\r\n");
  const cv::Mat nada = procurar(texto);
  write_file(kFicheiroRegisto,
             "NUMERO#CARTAO#SALDO#NOME#\r\n1#57#12.50#ANA#\r\n1#8123#999.75#RUI#\r\n1#640#0#ZE#\r\n");
  EXPECT_TRUE(same_pixels(procurar(texto), nada)) << "\"" << texto << "\" listed a customer";
  // A listed line does show: a name found differs from nothing found.
  EXPECT_FALSE(same_pixels(procurar("RUI"), procurar("ZZZ")));
}

INSTANTIATE_TEST_SUITE_P(Lacunas, ProcuraSoNomes,
                         ::testing::Values("57", "8123", "12.50", "999", ".75", "640", "#", "1#57", "ANA#",
                                           "#RUI", "50#A"));

// ---- The annulment receipt, byte for byte ----

struct CasoAnulacao {
  int cartao;
  const char* nome;
  std::string bytes;
};

void PrintTo(const CasoAnulacao& c, std::ostream* os) { *os << c.cartao << " \"" << c.nome << "\""; }

class ReciboAnulacao : public Lacuna, public ::testing::WithParamInterface<CasoAnulacao> {};

TEST_P(ReciboAnulacao, BytesExatos) {
  const CasoAnulacao& c = GetParam();
  recibo_anulacao(c.cartao, c.nome);
  EXPECT_EQ(read_file("COM1"), c.bytes);
}

// Centred, three times the size: ">>> ANULADO <<<", the card; one wide and
// twice high: the customer; back to left and normal size, six line feeds,
// the cut.
std::string anulacao(const std::string& cartao, const std::string& nome) {
  return std::string("\x1b\x61\x31") + "\x1d\x21\x22" + ">>> ANULADO <<<\n\n" + "\x1d\x21\x22" +
         "Cartao n: " + cartao + "\n\n" + "\x1d\x21\x01" + "Cliente: " + nome + "\n" + "\x1b\x61\x30" +
         std::string("\x1d\x21\x00", 3) + "\n\n\n\n\n\n" + "\x1b\x69";
}

INSTANTIATE_TEST_SUITE_P(
    Lacunas, ReciboAnulacao,
    ::testing::Values(CasoAnulacao{57, "ANA",
                                   std::string("\x1b\x61\x31\x1d\x21\x22>>> ANULADO <<<\n\n\x1d\x21\x22"
                                               "Cartao n: 57\n\n\x1d\x21\x01"
                                               "Cliente: ANA\n\x1b\x61\x30\x1d\x21\x00\n\n\n\n\n\n\x1b\x69",
                                               70)},
                      CasoAnulacao{2147483647, "MARIA JOSE DA SILVA",
                                   anulacao("2147483647", "MARIA JOSE DA SILVA")},
                      CasoAnulacao{1, "", anulacao("1", "")}));

}  // namespace
