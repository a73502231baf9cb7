// Customers' names beyond ASCII through the terminal, over a real register
// file in a temporary folder and a pseudo-terminal printer: a table of
// names (UTF-8, Windows-1252, an undefined byte, the longest a record
// holds) through the amount screen (pixels), the receipts (bytes, in each
// code page), the list file and the printed list, the search, the keyboard
// and the registration.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/charset.h"
#include "platform/toolkit.h"
#include "printer/pagina.h"
#include "recibos/lista_impressa.h"
#include "register/armazem.h"
#include "register/lista.h"
#include "register/registo.h"
#include "screens/qwerty.h"
#include "screens/verificacao.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/pty.h"
#include "support/scripted_toolkit.h"
#include "support/terminal_setup.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

const char* const T = kJanelaPrincipal;

// "JOÃO CONCEIÇÃO" as a register holds it in either encoding.
const std::string kJoaoUtf8 = "JO\xC3\x83O CONCEI\xC3\x87\xC3\x83O";
const std::string kJoao1252 = "JO\xC3O CONCEI\xC7\xC3O";
const std::string kJoaoAscii = "JOAO CONCEICAO";

// The longest name a record holds, 169 characters, accented, in
// Windows-1252 (one byte each) and the same letters without accents.
std::string nome_longo(bool acentos) {
  const std::string a =
      acentos ? "JO\xC3O CONCEI\xC7\xC3O ANT\xD3NIO ESPA\xD1\xC1 " : "JOAO CONCEICAO ANTONIO ESPANA ";
  std::string s;
  while (s.size() < 169) s += a;
  return s.substr(0, 169);
}

std::string bytes(const char* s, std::size_t n) { return std::string(s, n); }

class Nomes : public ::testing::Test {
 public:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    open_main_window();
    write_file(kFicheiroRegisto, "1#57#10.00#ANA#\r\n");
    pty_ = std::make_unique<PtyPort>("COM1", true);
    open_printer_on_com1();
    set_credit_percent(5);
  }
  void TearDown() override { reset_globals(); }

  void registo_com(const std::string& nome) { write_file(kFicheiroRegisto, "1#57#10.00#" + nome + "#\r\n"); }

  // A credit of 20 on card 57, the look-up returning to the keypad.
  void creditar_20() {
    press_amount_key(kit_, kVal2);
    press_amount_key(kit_, kVal0);
    press_amount_key(kit_, kValCreditar, true);
    numero_cartao = 57;
    verificar_cartao();
    EXPECT_EQ(kit_.steps_left(), 0u);
  }

  void clicar(const char* janela, const Retangulo& r) {
    kit_.click(janela, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2).idle(1);
  }
  void tecla(const char* nome) {
    for (const Botao& b : kQwerty) {
      if (std::string(b.nome) == nome) return clicar(kJanelaQwerty, b.r);
    }
    for (const Botao& b : kQwertyAcentos) {
      if (std::string(b.nome) == nome) return clicar(kJanelaQwerty, b.r);
    }
    FAIL() << "no key " << nome;
  }

  TempWorkdir dir_{false};
  ScriptedToolkit kit_;
  std::unique_ptr<PtyPort> pty_;
};

// ---- Receipts: bytes in each code page ----

struct CasoRecibo {
  const char* nome;
  std::string registo;  // the name as the register holds it
  Pagina pagina;
  std::string cliente;  // the "Cliente:" line's name as the printer gets it; "" for `registo` itself
};

class RecibosNomes : public Nomes, public ::testing::WithParamInterface<CasoRecibo> {};

TEST_P(RecibosNomes, CreditoNaPaginaConfigurada) {
  const CasoRecibo& c = GetParam();
  registo_com(c.registo);
  pagina_impressora = static_cast<int>(c.pagina);
  creditar_20();
  const bool ascii = charset::is_ascii(c.registo);
  const std::string pagina = ascii ? "" : std::string{'\x1b', 't', static_cast<char>(c.pagina)};
  const std::string esperado =
      bytes("\x1b\x61\x31\x1d\x21\x22", 6) + "Cartao n: 57\n\n" + bytes("\x1d\x21\x01", 3) + pagina +
      "Cliente: " + (ascii ? c.registo : c.cliente) + "\n\n" + "Tinha: 10.00 Euros    Tem: 11.00 Euros\n" +
      bytes("\x1d\x21\x00", 3) + "1.00 Euros adicionado ao seu cartao.\n" +
      bytes("\x1b\x61\x30\x1d\x21\x00", 6) + "\n\n\n\n\n\n" + bytes("\x1b\x69", 2);
  EXPECT_EQ(pty_->drain(), esperado);
  // The operation never re-encodes the name: its bytes stay in the record.
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#57#11.00#" + c.registo + "#\r\n");
}

std::string longo_em(Pagina p) {
  std::string s = nome_longo(true);
  return na_pagina(s, p);
}

INSTANTIATE_TEST_SUITE_P(
    Nomes, RecibosNomes,
    ::testing::Values(
        // An ASCII name prints exactly as it always did, in every page.
        CasoRecibo{"ascii_pc860", "ANA", Pagina::kPc860, ""},
        CasoRecibo{"ascii_wpc1252", "ANA", Pagina::kWpc1252, ""},
        CasoRecibo{"ascii_pc858", "ANA", Pagina::kPc858, ""},
        CasoRecibo{"utf8_pc860", kJoaoUtf8, Pagina::kPc860, "JO\x8EO CONCEI\x80\x8EO"},
        CasoRecibo{"utf8_wpc1252", kJoaoUtf8, Pagina::kWpc1252, "JO\xC3O CONCEI\xC7\xC3O"},
        CasoRecibo{"utf8_pc858", kJoaoUtf8, Pagina::kPc858, "JO\xC7O CONCEI\x80\xC7O"},
        CasoRecibo{"w1252_pc860", kJoao1252, Pagina::kPc860, "JO\x8EO CONCEI\x80\x8EO"},
        CasoRecibo{"w1252_wpc1252", kJoao1252, Pagina::kWpc1252, "JO\xC3O CONCEI\xC7\xC3O"},
        CasoRecibo{"w1252_pc858", kJoao1252, Pagina::kPc858, "JO\xC7O CONCEI\x80\xC7O"},
        // Ä is not in PC860: its base letter.
        CasoRecibo{"sem_letra_pc860", "M\xC3\x84RTA", Pagina::kPc860, "MARTA"},
        CasoRecibo{"indefinido_pc860", "JO\x81O", Pagina::kPc860, "JO?O"},
        CasoRecibo{"longo_pc860", nome_longo(true), Pagina::kPc860, longo_em(Pagina::kPc860)},
        CasoRecibo{"longo_pc858", nome_longo(true), Pagina::kPc858, longo_em(Pagina::kPc858)}),
    [](const ::testing::TestParamInfo<CasoRecibo>& p) { return std::string(p.param.nome); });

// ---- The amount screen after OK: pixels ----

// The amount screen with `nome` drawn as the screen draws it.
cv::Mat ecra_com(const std::string& nome) {
  cv::Mat m = plain_picture("valor");
  escrever(m, "10.00", 36, 304, font, kLaranja);
  escrever(m, "57", 42, 230, font, kLaranja);
  escrever_no_campo(m, nome.c_str(), kValorNome, font_mini, kPreto, Corte::kReticencias);
  return m;
}

cv::Mat ecra_mostrado(Nomes& t, ScriptedToolkit& kit, const std::string& nome) {
  t.registo_com(nome);
  cv::Mat visto;
  kit.call([] {});  // the first poll shows the screen as the look-up drew it
  kit.idle(1).call([&] { visto = kit.last(T).clone(); });
  press_amount_key(kit, kValCancelar, true);
  numero_cartao = 57;
  verificar_cartao();
  return visto;
}

TEST_F(Nomes, EcraDoValorDesenhaOsAcentos) {
  const cv::Mat utf8 = ecra_mostrado(*this, kit_, kJoaoUtf8);
  const cv::Mat w1252 = ecra_mostrado(*this, kit_, kJoao1252);
  const cv::Mat ascii = ecra_mostrado(*this, kit_, kJoaoAscii);
  // Either encoding: the same pixels, those the screen's drawing gives.
  EXPECT_EQ(cv::norm(utf8, w1252, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(utf8, ecra_com(kJoaoUtf8), cv::NORM_INF), 0);
  // The accented name is the unaccented one plus marks above the capitals
  // (and the cedilla under the baseline): the letters themselves, their
  // size and places, are today's.
  int b = 0;
  const int capital = cv::getTextSize("H", cv::FONT_HERSHEY_SIMPLEX, font_mini.escala, 1, &b).height;
  cv::Mat dif;
  cv::absdiff(utf8, ascii, dif);
  cv::cvtColor(dif, dif, cv::COLOR_BGR2GRAY);
  int acima = 0, abaixo = 0;
  for (int y = 0; y < dif.rows; ++y) {
    for (int x = 0; x < dif.cols; ++x) {
      if (dif.at<uchar>(y, x) == 0) continue;
      ASSERT_GE(x, kValorNome.x) << y;
      const bool sobre = y < kValorNome.y - capital;
      const bool sob = y >= kValorNome.y - 1;  // the cedilla hangs from the baseline
      ASSERT_TRUE(sobre || sob) << "x " << x << " y " << y;
      ASSERT_GE(y, kValorNome.area.topo);
      (sobre ? acima : abaixo)++;
    }
  }
  EXPECT_GT(acima, 0);
  EXPECT_GT(abaixo, 0);  // the cedilla
}

TEST_F(Nomes, UmByteIndefinidoEUmaMarcaVisivel) {
  const cv::Mat com = ecra_com("JO\x81O");
  // One mark where the byte is: not nothing, not two signs.
  EXPECT_NE(cv::norm(com, ecra_com("JOO"), cv::NORM_INF), 0);
  EXPECT_NE(cv::norm(com, ecra_com("JO?O"), cv::NORM_INF), 0);
  int b = 0;
  const int largura = cv::getTextSize("JO?O", cv::FONT_HERSHEY_SIMPLEX, font_mini.escala, 1, &b).width;
  // As wide as one "?": the last O stands where it stands after one sign.
  const cv::Rect ultimo(kValorNome.x + largura - 14, kValorNome.area.topo, 16, 32);
  EXPECT_EQ(cv::norm(com(ultimo), ecra_com("JO?O")(ultimo), cv::NORM_INF), 0);
  // The same character in UTF-8 draws the same.
  EXPECT_EQ(cv::norm(com, ecra_com("JO\xC2\x81O"), cv::NORM_INF), 0);
}

TEST_F(Nomes, NomeMaisLongoCortadoEntreCaracteres) {
  const Ajuste com = ajustar(nome_longo(true), font_mini, kValorNome, Corte::kReticencias);
  const Ajuste sem = ajustar(nome_longo(false), font_mini, kValorNome, Corte::kReticencias);
  ASSERT_TRUE(charset::valid_utf8(com.texto));
  // The same letters fit: the accents take no width.
  EXPECT_EQ(com.escala, sem.escala);
  EXPECT_EQ(charset::fold(com.texto), charset::fold(sem.texto));
  EXPECT_EQ(com.texto.substr(com.texto.size() - 3), "...");
  // In UTF-8 the same.
  const Ajuste utf8 = ajustar(charset::to_utf8(nome_longo(true)), font_mini, kValorNome, Corte::kReticencias);
  EXPECT_EQ(utf8.texto, com.texto);
}

// ---- The list file and the printed list ----

TEST_F(Nomes, ListaGuardaOsBytesEImprimeNaPagina) {
  write_file(kFicheiroRegisto, "Cabecalho\r\n1#1#1.00#ANA#\r\n1#2#2.00#" + kJoao1252 + "#\r\n1#3#3.00#" +
                                   kJoaoUtf8 + "#\r\n1#4#0#" + nome_longo(true) + "#\r\n");
  pagina_impressora = static_cast<int>(Pagina::kPc860);
  EXPECT_EQ(imprimir_lista(), ResultadoLista::kFeita);
  EXPECT_EQ(read_file(kFicheiroLista),
            "Numero do cartao;Numero de pontos;Nome do cliente;\r\n1;1.00;ANA;\r\n2;2.00;" + kJoao1252 +
                ";\r\n3;3.00;" + kJoaoUtf8 + ";\r\n4;0;" + nome_longo(true) +
                ";\r\nTotal de saldo:    6.00 euros\r\n");
  const std::string impresso = pty_->drain();
  const std::string esc_t = std::string("\x1b\x74\x03", 3);
  // The page once, before the first name that needs it.
  EXPECT_EQ(impresso.find(esc_t), impresso.find(" 2    2.00") - esc_t.size());
  EXPECT_EQ(impresso.find(esc_t, impresso.find(esc_t) + 1), std::string::npos);
  EXPECT_NE(impresso.find(" 2    2.00    JO\x8EO CONCEI\x80\x8EO\n"), std::string::npos);
  EXPECT_NE(impresso.find(" 3    3.00    JO\x8EO CONCEI\x80\x8EO\n"), std::string::npos);
  EXPECT_NE(impresso.find(" 4    0    " + na_pagina(nome_longo(true), Pagina::kPc860) + "\n"),
            std::string::npos);
}

TEST_F(Nomes, ListaSoAsciiSemPagina) {
  write_file(kFicheiroRegisto, "Cabecalho\r\n1#1#1.00#ANA#\r\n");
  EXPECT_EQ(imprimir_lista(), ResultadoLista::kFeita);
  EXPECT_EQ(pty_->drain().find("\x1b\x74"), std::string::npos);
}

// ---- The search ----

TEST_F(Nomes, ProcuraIgnoraAcentosECapitais) {
  write_file(kFicheiroRegisto, "1#1#0#" + kJoao1252 + "#\r\n1#2#0#" + kJoaoUtf8 +
                                   "#\r\n1#3#0#JOSE#\r\n0#4#0#" + kJoaoAscii + "#\r\n1#5#0#joana#\r\n");
  struct Caso {
    std::string procurado;
    std::vector<int> cartoes;
  };
  const Caso casos[] = {
      {"JOAO", {1, 2}},     {"jo\xC3\xA3o", {1, 2}}, {"CONCEICAO", {1, 2}},
      {"JO", {1, 2, 3, 5}}, {"JOANA", {5}},          {"", {1, 2, 3, 5}},
  };
  for (const Caso& c : casos) {
    std::vector<Cliente> achados;
    ASSERT_TRUE(armazem_em_uso().procurar(c.procurado, &achados));
    std::vector<int> cartoes;
    for (const Cliente& a : achados) cartoes.push_back(a.cartao);
    EXPECT_EQ(cartoes, c.cartoes) << c.procurado;
  }
  // The result keeps each name's bytes, drawn with its accents.
  std::vector<Cliente> achados;
  ASSERT_TRUE(armazem_em_uso().procurar("conceicao", &achados));
  ASSERT_EQ(achados.size(), 2u);
  EXPECT_EQ(achados[0].nome, kJoao1252);
  EXPECT_EQ(achados[1].nome, kJoaoUtf8);
}

// ---- The keyboard ----

class TecladoNomes : public Nomes {
 public:
  // Runs the keyboard through the clicks of `teclas` and the confirm key.
  std::string escrever_teclas(const std::vector<const char*>& teclas) {
    for (const char* t : teclas) tecla(t);
    tecla("confirmar");
    correr_qwerty();
    fechar_qwerty();
    return texto1;
  }
};

TEST_F(TecladoNomes, TeclaDeAcentoPercorreAsFormas) {
  struct Caso {
    std::vector<const char*> teclas;
    std::string texto;
  };
  const Caso casos[] = {
      {{"A", "acento"}, "\xC3\x81"},                                             // Á
      {{"A", "acento", "acento"}, "\xC3\x80"},                                   // À
      {{"A", "acento", "acento", "acento"}, "\xC3\x82"},                         // Â
      {{"A", "acento", "acento", "acento", "acento"}, "\xC3\x83"},               // Ã
      {{"A", "acento", "acento", "acento", "acento", "acento"}, "\xC3\x84"},     // Ä
      {{"A", "acento", "acento", "acento", "acento", "acento", "acento"}, "A"},  // back to A
      {{"E", "acento", "acento", "acento"}, "\xC3\x8A"},                         // Ê
      {{"N", "acento"}, "\xC3\x91"},                                             // Ñ
      {{"N", "acento", "acento"}, "N"},
      {{"B", "acento"}, "B"},  // no accent for B
      {{"acento"}, ""},
      {{"J", "O", "A", "acento", "acento", "acento", "acento", "O", "espaco", "cedilha"},
       "JO\xC3\x83O \xC3\x87"},
      // The backspace takes the whole last character.
      {{"A", "cedilha", "apagar"}, "A"},
      {{"A", "acento", "apagar", "B"}, "B"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(escrever_teclas(c.teclas), c.texto) << c.teclas.size();
    EXPECT_TRUE(charset::valid_utf8(texto1));
  }
}

TEST_F(TecladoNomes, TextoFicaNoLimiteEmBytes) {
  std::vector<const char*> teclas(168, "A");
  teclas.push_back("cedilha");  // two bytes: 170, refused
  EXPECT_EQ(escrever_teclas(teclas), std::string(168, 'A'));
  teclas.back() = "B";
  teclas.push_back("acento");  // B has no accent
  EXPECT_EQ(escrever_teclas(teclas), std::string(168, 'A') + "B");
  teclas = std::vector<const char*>(169, "A");
  teclas.push_back("acento");  // Á would make 170 bytes
  EXPECT_EQ(escrever_teclas(teclas), std::string(169, 'A'));
  teclas = std::vector<const char*>(167, "A");
  teclas.push_back("cedilha");  // 169 bytes: taken
  EXPECT_EQ(escrever_teclas(teclas), std::string(167, 'A') + "\xC3\x87");
}

TEST_F(TecladoNomes, TextoEscritoDesenhadoComAcentos) {
  cv::Mat visto;
  tecla("C");
  tecla("acento");
  kit_.call([&] { visto = kit_.last(kJanelaQwerty).clone(); });
  tecla("confirmar");
  correr_qwerty();
  fechar_qwerty();
  cv::Mat esperado = frame_teclado.clone();
  escrever(esperado, "\xC3\x87", kQwertyTexto.x, kQwertyTexto.y, font, kPreto);
  EXPECT_EQ(cv::norm(visto, esperado, cv::NORM_INF), 0);
  cv::Mat so_c = frame_teclado.clone();
  escrever(so_c, "C", kQwertyTexto.x, kQwertyTexto.y, font, kPreto);
  EXPECT_NE(cv::norm(visto, so_c, cv::NORM_INF), 0);
}

// ---- Registration: the register's own encoding ----

struct CasoRegisto {
  const char* nome;
  std::string registo;  // what the register holds before
  std::string novo;     // the new name's bytes in it
};

class RegistosNomes : public TecladoNomes, public ::testing::WithParamInterface<CasoRegisto> {};

TEST_P(RegistosNomes, NomeNovoNaCodificacaoDoRegisto) {
  const CasoRegisto& c = GetParam();
  write_file(kFicheiroRegisto, c.registo);
  clicar(T, kCriar[kCri4].r);
  clicar(T, kCriar[kCriOk].r);
  for (const char* t : {"J", "O", "A", "acento", "acento", "acento", "acento", "O"}) tecla(t);
  tecla("confirmar");
  kit_.idle(1);  // "Cartao 4 registado"
  numero_cartao = 9;
  verificar_cartao();
  EXPECT_EQ(read_file(kFicheiroRegisto), c.registo + "1#4#0#" + c.novo + "#\r\n");
}

INSTANTIATE_TEST_SUITE_P(Nomes, RegistosNomes,
                         ::testing::Values(
                             // No accented name yet: Windows-1252, as a spreadsheet on Windows
                             // reads the list file.
                             CasoRegisto{"so_ascii", "1#57#10.00#ANA#\r\n", "JO\xC3O"},
                             CasoRegisto{"vazio", "", "JO\xC3O"},
                             CasoRegisto{"windows1252", "1#57#10.00#" + kJoao1252 + "#\r\n", "JO\xC3O"},
                             CasoRegisto{"utf8", "1#57#10.00#" + kJoaoUtf8 + "#\r\n", "JO\xC3\x83O"}),
                         [](const ::testing::TestParamInfo<CasoRegisto>& p) {
                           return std::string(p.param.nome);
                         });

}  // namespace
