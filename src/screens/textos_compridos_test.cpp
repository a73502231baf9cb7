// The longest texts a shop's data gives, on the real screen pictures: a
// 9-digit card, a balance up to 999999.99, an amount of the entry's full
// length, names of 169 characters, long search and typed texts. Each stays
// inside its field (every pixel the screen changed lies in the field's
// plain area), at a legible scale, and a number keeps all its digits.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "funcoes.h"
#include "painter.h"
#include "platform/toolkit.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/estorno.h"
#include "register/registo.h"
#include "screens/entrada_cartao.h"
#include "screens/historico.h"
#include "screens/menu_operacoes.h"
#include "screens/qwerty.h"
#include "screens/resultado_procura.h"
#include "screens/valor.h"
#include "screens/verificacao.h"
#include "support/field_pixels.h"
#include "support/fixture.h"
#include "support/scripted_toolkit.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

const char* const T = kJanelaPrincipal;

// The picture file `caminho` as the screen loads it, before anything is
// drawn on it.
cv::Mat fresca(const char* caminho) {
  cv::Mat m;
  EXPECT_TRUE(carregar(m, caminho)) << caminho;
  return m;
}

cv::Rect lisa(const CampoTexto& c) { return painter::plain_area(c.area); }

// Draws `s` on `img` as its field shows it: the scale and text ajustar
// gives, with plain escrever. Checks on the way that the text is legible
// (at or above the minimum scale) and, for a number, whole.
void desenhar_esperado(cv::Mat& img, const std::string& s, const CampoTexto& c, const Fonte& f,
                       const cv::Scalar& cor, Corte corte) {
  const Ajuste a = ajustar(s, f, c, corte);
  EXPECT_GE(a.escala, escala_minima(f)) << s;
  if (corte == Corte::kNenhum) {
    EXPECT_EQ(a.texto, s) << "a number lost digits";
  }
  Fonte desenhada = f;
  desenhada.escala = a.escala;
  escrever(img, a.texto.c_str(), c.x, c.y, desenhada, cor);
}

// A 169-character name as a register can hold one, `palavras` over and
// over.
std::string nome_de_169(const std::string& palavras) {
  std::string s;
  while (s.size() < kTextoMaximo) s += palavras;
  return s.substr(0, kTextoMaximo);
}

// ---- The longest number each field gets, and every fixed message ----

// The widest text of `n` characters the amount entry takes (digits and the
// point).
std::string montante_mais_largo(int n) {
  char largo = '0';
  int maior = 0;
  for (char c : std::string("0123456789.")) {
    int base = 0;
    const int w = cv::getTextSize(std::string(1, c), cv::FONT_HERSHEY_SIMPLEX, 1.0, 1, &base).width;
    if (w > maior) {
      maior = w;
      largo = c;
    }
  }
  return std::string(static_cast<std::size_t>(n), largo);
}

TEST(NumerosMaisCompridos, FitWholeAtOrAboveTheMinimumScale) {
  const std::string cartao9(static_cast<std::size_t>(kMaxDigitosCartao), '9');
  const std::string saldo = texto_euros(kSaldoMaximo);
  ASSERT_EQ(saldo, "999999.99");
  const std::string montante = montante_mais_largo(kMaxCaracteresValor);
  // The longest question of a reversal: the longer of the two operations
  // that are reversed, the largest amount the entry can give, a 9-digit card.
  const std::string pergunta =
      "ESTORNAR PAGAMENTO " + texto_euros(999999999LL * 100) + ", cartao " + cartao9 + "?";
  struct Caso {
    const CampoTexto& c;
    const Fonte& f;
    std::string s;
  };
  const Fonte grande{1.0, 1}, pequena{0.7, 0};
  const Caso casos[] = {
      {kTecladoNumero, grande, cartao9},
      {kCriarNumero, grande, cartao9},
      {kLeitorNumero, grande, cartao9},
      {kValorCartao, grande, cartao9},
      {kValorSaldo, grande, saldo},
      {kValorSaldo2, grande, saldo},
      {kValorMontante, grande, montante},
      {kMenuPergunta, pequena, pergunta},
      {kMenuConfirmar, pequena, kMsgConfirmarEstorno},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(std::string(k.c.nome) + ": " + k.s);
    for (Corte corte : {Corte::kNenhum, Corte::kReticencias}) {
      const Ajuste a = ajustar(k.s, k.f, k.c, corte);
      EXPECT_EQ(a.texto, k.s);
      EXPECT_GE(a.escala, escala_minima(k.f));
      EXPECT_TRUE(cabe(k.s, a.escala, k.f.espessura, k.c.x, k.c.y, k.c.area));
    }
  }
}

// Every short message the screens say, in each field it is said in, fits
// whole, in the big font, at or above the minimum scale.
TEST(Mensagens, FitWholeInTheirFields) {
  struct Caso {
    const CampoTexto& c;
    std::vector<std::string> ditos;
  };
  std::vector<std::string> menu = {
      "A imprimir a lista...", "Lista impressa para ficheiro", "Erro ao gravar a lista",
      "Erro ao ler o diario",  "Sem recibo para reimprimir",   kMsgErroLeitura,
      kMsgErroDiario,          "Impressora nao responde",      "Erro na impressora"};
  for (Recusa r :
       {Recusa::kSemOperacao, Recusa::kJaEstornada, Recusa::kCartaoAnulado, Recusa::kSaldoGasto,
        Recusa::kAcimaDoMaximo, Recusa::kErroLeitura, Recusa::kErroDiario, Recusa::kErroGravacao}) {
    menu.push_back(texto_recusa(r));
  }
  const Caso casos[] = {
      {kMenuMensagem, menu},
      {kTecladoMensagem, {kMsgErroLeitura}},
      {kCriarMensagem,
       {"Cartao ja registado", kMsgErroLeitura, kMsgErroDiario, "Erro ao gravar: cliente nao registado"}},
      {kValorMensagem,
       {kMsgErroDiario, "Erro ao ler: nada foi alterado", "Erro ao gravar: nada foi alterado",
        "Saldo maximo excedido", "Impressora nao responde", "Erro na impressora"}},
  };
  const Fonte grande{1.0, 1};
  for (const Caso& k : casos) {
    for (const std::string& s : k.ditos) {
      SCOPED_TRACE(std::string(k.c.nome) + ": " + s);
      const Ajuste a = ajustar(s, grande, k.c, Corte::kNenhum);
      EXPECT_EQ(a.texto, s);
      EXPECT_GE(a.escala, escala_minima(grande));
      EXPECT_TRUE(cabe(s, a.escala, 1, k.c.x, k.c.y, k.c.area));
    }
  }
}

// ---- The screens, driven through the scripted toolkit ----

class TextosCompridos : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    iniciar_fonte(&font, 1.0, 1);
    iniciar_fonte(&font_mini, 0.7, 0);
    carregar(frame_teclado, kImgQwerty);
    tk::create_window(T, tk::kNormal);
    tk::set_mouse_callback(T, mouseEvent);
  }
  void TearDown() override { reset_globals(); }

  void premir(const Retangulo& r) { kit_.click(T, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2).idle(1); }
  void premir_qwerty(const Botao& b) {
    kit_.click(kJanelaQwerty, (b.r.esq + b.r.dir) / 2, (b.r.topo + b.r.fundo) / 2);
  }
  // The keypad's digit key `d` (kTeclado and kCriar share the layout).
  static const Retangulo& digito(const Botao* zero, char d) { return zero[d - '0'].r; }

  // Checks the number field `c` of the main window's last picture after
  // `s` was typed a digit at a time onto `limpa`: while the number fits, the
  // successive texts drawn one over the other at the font's scale, as
  // always; once it is made smaller, the whole number at its scale alone.
  // Nothing outside the field changed.
  void numero_digitado(const std::string& s, const CampoTexto& c, const cv::Mat& limpa) {
    SCOPED_TRACE(std::string(c.nome) + " \"" + s + "\"");
    const cv::Mat& visto = kit_.last(T);
    cv::Mat esperado = limpa.clone();
    const Ajuste a = ajustar(s, font, c, Corte::kNenhum);
    if (a.escala == font.escala) {
      for (std::size_t n = 1; n <= s.size(); ++n)
        escrever(esperado, s.substr(0, n).c_str(), c.x, c.y, font, kLaranja);
    } else {
      desenhar_esperado(esperado, s, c, font, kLaranja, Corte::kNenhum);
    }
    EXPECT_TRUE(same_pixels(visto, esperado));
    EXPECT_EQ(changed_outside(visto, limpa, {lisa(c)}), 0);
    EXPECT_GT(changed_inside(visto, limpa, lisa(c)), 0);
  }

  TempWorkdir dir_;  // the real pictures of img/
  ScriptedToolkit kit_;
};

// The keypad: 9 digits typed, each shown at once; OK shows the whole
// number, then the registration screen (the card is new) takes 9 digits
// too; its back key returns to the keypad.
TEST_F(TextosCompridos, NineDigitCardOnTheKeypadAndTheRegistration) {
  write_file(kFicheiroRegisto, "1#57#10.00#ANA#\r\n");
  const cv::Mat teclado = fresca(kImgTeclado);
  const std::string numero = "987654321";
  // The registration screen says which number was not found.
  cv::Mat criar = fresca(kImgCriar);
  desenhar_esperado(criar, "Cartao " + numero + " nao encontrado", kCriarProcurado, font, kVermelhoClaro,
                    Corte::kNenhum);
  std::string s;
  for (char d : numero) {
    premir(digito(&kTeclado[kTec0], d));
    s += d;
    kit_.idle(1).call([this, s, teclado] { numero_digitado(s, kTecladoNumero, teclado); });
  }
  premir(kTeclado[kTecOk].r);
  // Now on the registration screen: the keypad showed the whole number on
  // OK, before the look-up.
  kit_.call([this, teclado, numero] {
    cv::Mat ok = teclado.clone();
    desenhar_esperado(ok, numero, kTecladoNumero, font, kLaranja, Corte::kNenhum);
    bool mostrado = false;
    for (const cv::Mat& m : kit_.shown[T]) mostrado = mostrado || same_pixels(m, ok);
    EXPECT_TRUE(mostrado) << "the number on OK is not what the keypad showed";
  });
  s.clear();
  for (char d : numero) {
    premir(digito(&kCriar[kCri0], d));
    s += d;
    kit_.idle(1).call([this, s, criar] { numero_digitado(s, kCriarNumero, criar); });
  }
  premir(kCriar[kCriVoltar].r);
  kit_.idle(2);
  kit_.click(T, (kTeclado[kTecSair].r.esq + kTeclado[kTecSair].r.dir) / 2,
             (kTeclado[kTecSair].r.topo + kTeclado[kTecSair].r.fundo) / 2);
  modo_leitura = 2;
  funcionario();
  EXPECT_EQ(kit_.steps_left(), 0u);
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#57#10.00#ANA#\r\n");
}

// The card reader reads at most 8 digits; drawn as always. A 9-digit
// number fits its wide field as it is too.
TEST_F(TextosCompridos, CardReaderNumber) {
  const cv::Mat cartao_limpo = fresca(kImgCartao);
  cv::Mat esperado = cartao_limpo.clone();
  escrever(esperado, "98765432", kLeitorNumero.x, kLeitorNumero.y, font, kLaranja);
  kit_.keys(";98765432_\r").call([&] {
    EXPECT_TRUE(same_pixels(kit_.last(T), esperado));
    EXPECT_EQ(changed_outside(kit_.last(T), cartao_limpo, {lisa(kLeitorNumero)}), 0);
  });
  modo_leitura = 1;
  funcionario();
  EXPECT_EQ(numero_cartao, 98765432);
  EXPECT_EQ(kit_.steps_left(), 0u);

  cv::Mat nove = cartao_limpo.clone();
  const Ajuste a = escrever_no_campo(nove, "987654321", kLeitorNumero, font, kLaranja, Corte::kNenhum);
  EXPECT_EQ(a.escala, 1.0);
  EXPECT_EQ(a.texto, "987654321");
  EXPECT_EQ(changed_outside(nove, cartao_limpo, {lisa(kLeitorNumero)}), 0);
}

// The amount screen of a card: its number, balance and name on entry; an
// amount of the entry's full length; the balance again after the clear key.
struct CasoValor {
  const char* nome;
  int cartao_n;
  std::string saldo, cliente;
};

void PrintTo(const CasoValor& k, std::ostream* os) { *os << k.nome; }

class EcraValor : public TextosCompridos, public ::testing::WithParamInterface<CasoValor> {};

TEST_P(EcraValor, EveryTextInsideItsField) {
  const CasoValor& k = GetParam();
  write_file(kFicheiroRegisto,
             "1#11#5.00#RUI#\r\n1#" + std::to_string(k.cartao_n) + "#" + k.saldo + "#" + k.cliente + "#\r\n");
  const cv::Mat limpa = fresca(kImgValor);
  const std::string num = std::to_string(k.cartao_n);
  const std::vector<cv::Rect> campos = {lisa(kValorSaldo), lisa(kValorCartao), lisa(kValorNome),
                                        lisa(kValorMontante)};

  // On entry: balance at (36, 304), card, name.
  cv::Mat entrada = limpa.clone();
  desenhar_esperado(entrada, k.saldo, kValorSaldo, font, kLaranja, Corte::kNenhum);
  desenhar_esperado(entrada, num, kValorCartao, font, kLaranja, Corte::kNenhum);
  desenhar_esperado(entrada, k.cliente, kValorNome, font_mini, kPreto, Corte::kReticencias);
  kit_.idle(1).call([&] {
    EXPECT_TRUE(same_pixels(kit_.last(T), entrada));
    EXPECT_EQ(changed_outside(kit_.last(T), limpa, campos), 0);
  });

  // The longest amount the entry takes fits as it is, so it is drawn over
  // itself as it grows, as always.
  const std::string montante(static_cast<std::size_t>(kMaxCaracteresValor), '9');
  ASSERT_EQ(ajustar(montante, font, kValorMontante, Corte::kNenhum).escala, font.escala);
  cv::Mat com_montante = entrada.clone();
  std::string s;
  for (char d : montante) {
    premir(digito(&kValor[kVal0], d));
    s += d;
    desenhar_esperado(com_montante, s, kValorMontante, font, kLaranja, Corte::kNenhum);
  }
  kit_.idle(1).call([&] {
    EXPECT_STREQ(cartao, montante.c_str());
    EXPECT_TRUE(same_pixels(kit_.last(T), com_montante));
    EXPECT_EQ(changed_outside(kit_.last(T), limpa, campos), 0);
  });

  // After the clear key: the balance at (42, 324).
  const std::vector<cv::Rect> depois = {lisa(kValorSaldo2), lisa(kValorCartao), lisa(kValorNome)};
  cv::Mat limpo = limpa.clone();
  desenhar_esperado(limpo, k.saldo, kValorSaldo2, font, kLaranja, Corte::kNenhum);
  desenhar_esperado(limpo, num, kValorCartao, font, kLaranja, Corte::kNenhum);
  desenhar_esperado(limpo, k.cliente, kValorNome, font_mini, kPreto, Corte::kReticencias);
  premir(kValor[kValLimpar].r);
  kit_.idle(1).call([&] {
    EXPECT_TRUE(same_pixels(kit_.last(T), limpo));
    EXPECT_EQ(changed_outside(kit_.last(T), limpa, depois), 0);
  });
  kit_.click(T, (kValor[kValCancelar].r.esq + kValor[kValCancelar].r.dir) / 2,
             (kValor[kValCancelar].r.topo + kValor[kValCancelar].r.fundo) / 2);

  numero_cartao = k.cartao_n;
  verificar_cartao();
  EXPECT_EQ(kit_.steps_left(), 0u);
  EXPECT_EQ(nome_cliente, k.cliente);
}

INSTANTIATE_TEST_SUITE_P(
    Cartoes, EcraValor,
    ::testing::Values(CasoValor{"short", 57, "10.00", "ANA"},
                      CasoValor{"largest", 999999999, "999999.99", nome_de_169("MARIA DA CONCEICAO SANTOS ")},
                      CasoValor{"wide_letters", 987654321, "987654.32", std::string(169, 'W')},
                      CasoValor{"long_name_made_smaller", 123456789, "0.00",
                                "MARIA DA CONCEICAO FERNANDES DOS SANTOS"}),
    [](const testing::TestParamInfo<CasoValor>& p) { return std::string(p.param.nome); });

// The short case is drawn as the screen always drew it, at the fonts' own
// scales; the long ones really are made smaller or cut.
TEST(CasosDoEcraValor, ShortFitsLongDoesNot) {
  const Fonte grande{1.0, 1}, pequena{0.7, 0};
  EXPECT_EQ(ajustar("10.00", grande, kValorSaldo, Corte::kNenhum).escala, 1.0);
  EXPECT_EQ(ajustar("57", grande, kValorCartao, Corte::kNenhum).escala, 1.0);
  EXPECT_EQ(ajustar("ANA", pequena, kValorNome, Corte::kReticencias).escala, 0.7);
  EXPECT_LT(ajustar("999999.99", grande, kValorSaldo, Corte::kNenhum).escala, 1.0);
  EXPECT_LT(ajustar("999999.99", grande, kValorSaldo2, Corte::kNenhum).escala, 1.0);
  EXPECT_LT(ajustar("999999999", grande, kValorCartao, Corte::kNenhum).escala, 1.0);
  const Ajuste nome =
      ajustar(nome_de_169("MARIA DA CONCEICAO SANTOS "), pequena, kValorNome, Corte::kReticencias);
  EXPECT_EQ(nome.texto.substr(nome.texto.size() - 3), "...");
  const Ajuste menor =
      ajustar("MARIA DA CONCEICAO FERNANDES DOS SANTOS", pequena, kValorNome, Corte::kReticencias);
  EXPECT_LT(menor.escala, 0.7);
  EXPECT_EQ(menor.texto, "MARIA DA CONCEICAO FERNANDES DOS SANTOS");
}

// The keyboard: the typed text at lengths that fit, that are made smaller,
// and that are cut, up to the longest it types.
TEST_F(TextosCompridos, KeyboardTypedTextUpTo169) {
  const cv::Mat limpa = frame_teclado.clone();
  const std::string palavras = "JOAO PEDRO 123 ";
  const std::vector<std::size_t> vistos = {10, 30, 60, kTextoMaximo};
  std::size_t n = 0, proximo = 0;
  bool cortado = false, reduzido = false;
  kit_.record = false;  // 170 keyboard pictures: only the ones looked at are checked
  while (n < kTextoMaximo + 1) {
    const char c = palavras[n % palavras.size()];
    for (const Botao& b : kQwerty) {
      if (b.rotulo[0] == c && b.rotulo[1] == '\0') premir_qwerty(b);
    }
    ++n;
    if (proximo < vistos.size() && n == vistos[proximo]) {
      ++proximo;
      kit_.call([&, n] {
        const std::string dito = nome_de_169(palavras).substr(0, n);
        SCOPED_TRACE(dito);
        EXPECT_EQ(std::string(texto1), dito);
        cv::Mat esperado = limpa.clone();
        desenhar_esperado(esperado, dito, kQwertyTexto, font, kPreto, Corte::kReticencias);
        EXPECT_TRUE(same_pixels(backup_qwerty, esperado));
        EXPECT_EQ(changed_outside(backup_qwerty, limpa, {lisa(kQwertyTexto)}), 0);
        EXPECT_GT(changed_inside(backup_qwerty, limpa, lisa(kQwertyTexto)), 0);
        const Ajuste a = ajustar(dito, font, kQwertyTexto, Corte::kReticencias);
        cortado = cortado || a.texto != dito;
        reduzido = reduzido || (a.texto == dito && a.escala < font.escala);
      });
    }
  }
  // One key past the longest: nothing more is typed.
  kit_.call([&] { EXPECT_EQ(std::string(texto1).size(), kTextoMaximo); });
  premir_qwerty(kQwerty[kQwertyConfirmar]);
  correr_qwerty();
  EXPECT_EQ(kit_.steps_left(), 0u);
  EXPECT_EQ(proximo, vistos.size());
  EXPECT_TRUE(cortado) << "no length was cut";
  EXPECT_TRUE(reduzido) << "no length was made smaller";
  fechar_qwerty();
}

// The search window's text: as always when short; smaller, or cut, when
// long. No register line matches, so the list stays empty.
TEST_F(TextosCompridos, SearchText) {
  write_file(kFicheiroRegisto, "1#57#10.00#ANA#\r\n");
  const cv::Mat limpa = fresca(kFicheiroProcura);
  for (const std::string& procurado :
       {std::string("SILVA"), std::string("MARIA DA CONCEICAO FERNANDES DOS SANTOS"),
        nome_de_169("JOAQUIM PAGY DA SILVA ")}) {
    SCOPED_TRACE(procurado);
    cv::Mat esperado = limpa.clone();
    desenhar_esperado(esperado, procurado, kProcuraTexto, Fonte{0.7, 0}, kVermelhoClaro, Corte::kReticencias);
    // No customer has such a name.
    escrever(esperado, "Nenhum cliente encontrado", kProcuraColunas.x, kProcuraColunas.y, Fonte{0.7, 0},
             kPreto);
    kit_.call([&] {
      const cv::Mat& visto = kit_.last(kJanelaProcura);
      EXPECT_TRUE(same_pixels(visto, esperado));
      EXPECT_EQ(changed_outside(visto, limpa, {lisa(kProcuraTexto), painter::plain_area(kProcuraLista)}), 0);
      EXPECT_GT(changed_inside(visto, limpa, lisa(kProcuraTexto)), 0);
    });
    kit_.click(kJanelaProcura, kProcuraFechar.r.esq + 10, kProcuraFechar.r.topo + 10);
    checkForName(procurado.c_str());
    EXPECT_EQ(kit_.steps_left(), 0u);
  }
  // The short one is as it always was.
  EXPECT_EQ(ajustar("SILVA", Fonte{0.7, 0}, kProcuraTexto, Corte::kReticencias).escala, 0.7);
}

// The history window's title: the card's number and a 169-character name.
// The number comes first and is never what is cut.
TEST_F(TextosCompridos, HistoryTitle) {
  const cv::Mat limpa = fresca(kImgHistorico);
  for (const std::string& nome : {std::string("ANA"), nome_de_169("MARIA DA CONCEICAO SANTOS ")}) {
    SCOPED_TRACE(nome);
    cv::Mat img = limpa.clone();
    desenhar_historico(img, 999999999, nome, {}, false);
    const std::string titulo = "Cartao 999999999  " + nome;
    const Ajuste a = ajustar(titulo, font_mini, kHistoricoCartao, Corte::kReticencias);
    EXPECT_EQ(a.texto.substr(0, 16), "Cartao 999999999");
    cv::Mat esperado = limpa.clone();
    desenhar_esperado(esperado, titulo, kHistoricoCartao, font_mini, kPreto, Corte::kReticencias);
    const cv::Rect titulo_lisa = lisa(kHistoricoCartao);
    EXPECT_TRUE(same_pixels(img(titulo_lisa), esperado(titulo_lisa)));
    // Besides the title, only the list's "no operations" line.
    EXPECT_EQ(changed_outside(img, limpa, {titulo_lisa, painter::plain_area(kHistoricoLista)}), 0);
    EXPECT_GT(changed_inside(img, limpa, titulo_lisa), 0);
  }
}

// The reversal's question for the widest operation a register allows: a
// payment of 999999.99 from a 9-digit card. Both lines stay in the menu's
// message field, descenders too.
TEST_F(TextosCompridos, ReversalQuestion) {
  write_file(kFicheiroRegisto, "1#999999999#0.00#ANA#\r\n");
  write_file(kFicheiroDiario,
             std::string(kCabecalhoDiario) +
                 "\r\n1;2026-12-16 08:00:00;PAGAMENTO;;999999999;ANA;999999.99;;999999.99;0.00\r\n");
  const cv::Mat limpa = fresca(kImgModo);
  cv::Mat esperado = limpa.clone();
  desenhar_esperado(esperado, "Devolver 999999.99 Euros ao cartao 999999999 (ANA)?", kMenuPergunta, font_mini,
                    kVermelho, Corte::kNenhum);
  desenhar_esperado(esperado, kMsgConfirmarEstorno, kMenuConfirmar, font_mini, kVermelho, Corte::kNenhum);
  estornar();
  const cv::Mat& visto = kit_.last(T);
  EXPECT_TRUE(same_pixels(visto, esperado));
  EXPECT_EQ(changed_outside(visto, limpa, {lisa(kMenuMensagem)}), 0);
  EXPECT_GT(changed_inside(visto, limpa, lisa(kMenuMensagem)), 0);
}

// Every message, said on its screen, stays in its field whole.
TEST_F(TextosCompridos, MessagesOnTheirScreens) {
  struct Caso {
    const char* ecra;
    const CampoTexto& c;
    const char* dito;
  };
  const Caso casos[] = {
      {kImgValor, kValorMensagem, "Erro ao gravar: nada foi alterado"},
      {kImgValor, kValorMensagem, kMsgErroDiario},
      {kImgValor, kValorMensagem, "Saldo maximo excedido"},
      {kImgCriar, kCriarMensagem, "Erro ao gravar: cliente nao registado"},
      {kImgTeclado, kTecladoMensagem, kMsgErroLeitura},
      {kImgModo, kMenuMensagem, "Cartao anulado: estorno recusado"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.dito);
    carregar_frame(k.ecra);
    const cv::Mat limpa = frame.clone();
    cv::Mat esperado = limpa.clone();
    desenhar_esperado(esperado, k.dito, k.c, font, kVermelho, Corte::kNenhum);
    kit_.call([&] {
      EXPECT_TRUE(same_pixels(kit_.last(T), esperado));
      EXPECT_EQ(changed_outside(kit_.last(T), limpa, {lisa(k.c)}), 0);
    });
    mensagem_breve(k.dito, k.c, kVermelho);
    EXPECT_EQ(kit_.steps_left(), 0u);
  }
}

}  // namespace
