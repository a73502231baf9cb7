// Shared pieces of the screens of the main window.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

#include "funcoes.h"
#include "ui/desenho.h"
#include "ui/retangulos.h"

// Picture files of the screens.
constexpr const char* kImgModo = "img/modo.dll";
constexpr const char* kImgTeclado = "img/teclado.dll";
constexpr const char* kImgCartao = "img/cartao.dll";
constexpr const char* kImgValor = "img/valor.dll";
constexpr const char* kImgCriar = "img/criar.dll";
constexpr const char* kImgQwerty = "img/qwerty.dll";
constexpr const char* kImgSearch = "img/search.dll";
constexpr const char* kImgHistorico = "img/historico.dll";

// Shown in red when the register could not be read to its end (a failing
// disk): nothing was changed.
constexpr const char* kMsgErroLeitura = "Erro ao ler os clientes";
// The journal could not take an operation's line: the operation is refused.
constexpr const char* kMsgErroDiario = "Erro no diario: nada foi alterado";
// The register's database server could not be reached (a counter on a
// shared database): nothing was printed; nothing was changed, unless the
// link broke with the commit on its way: then the next operation first
// finds out and tells which (kMsgAnteriorGravada, kMsgAnteriorNaoGravada).
// The next operation tries the server again.
constexpr const char* kMsgSemLigacao = "Sem ligacao ao servidor";
// What became of a change whose outcome was unknown when it was made.
constexpr const char* kMsgAnteriorGravada = "A operacao anterior foi gravada";
constexpr const char* kMsgAnteriorNaoGravada = "A operacao anterior nao foi gravada";
// The second line of a reversal's question.
constexpr const char* kMsgConfirmarEstorno = "Prima ESTORNAR de novo para confirmar";
// The day close's question: a close starts a new period and cannot be
// taken back, so it is asked first, on two lines as the reversal's.
constexpr const char* kMsgPerguntaFecho = "Fechar o dia? O fecho nao se desfaz.";
constexpr const char* kMsgConfirmarFecho = "Prima FECHO DO DIA de novo para confirmar";
// A transfer's steps on the keypad: which card to type, then the question's
// second line.
constexpr const char* kMsgCartaoAntigo = "Cartao antigo";
constexpr const char* kMsgCartaoNovo = "Cartao novo";
constexpr const char* kMsgConfirmarTransferencia = "OK de novo para confirmar";

// An overlay text that a screen keeps drawn into one of its fields. A
// polling loop calls desenhar() every pass; the text is drawn only when it
// changed or the picture was reloaded since, so an unchanged screen costs
// nothing and its picture is not shown again. Drawing a longer text over a
// shorter one covers it, as the entries only grow between reloads, while
// both fit the field at the font's scale. A text drawn smaller to fit
// (escrever_no_campo) does not cover the bigger ink before it: then the
// field is painted over in its own colour first.
class Sobreposicao {
 public:
  // Draws `s` in field `c` as escrever_no_campo does, unless it is what was
  // drawn there last since the picture was loaded.
  void desenhar(cv::Mat& img, const char* s, const CampoTexto& c, const Fonte& f, const cv::Scalar& cor,
                Corte corte);
  // Forget what was drawn (the picture is about to be reloaded).
  void esquecer() { valido_ = false; }

 private:
  bool valido_ = false;
  std::uint64_t carga_ = 0;
  std::string texto_;
  // The scale of the ink in the field since the picture was loaded; 0 when
  // nothing was drawn there yet.
  double escala_ = 0;
  // The field's colour in the picture as loaded, read at the first
  // desenhar after each load, before this overlay draws there.
  cv::Vec3b fundo_;
};

// The digit keys of a numeric keypad: `teclas` points at the 0 key, followed
// by 1 to 9 in table order. When the stored press (mouse_x, mouse_y) hits
// one, appends its digit to cartao at *i (the 0 key only after another
// character; nothing once *i is `maximo`) and consumes the press (mouse_x,
// mouse_y and flag_mouse set to 0). Returns whether a press was consumed.
bool premir_digito(const Botao* teclas, int* i, int maximo);

// Copies the entry typed so far (cartao) into text, the copy that is drawn,
// and draws it into field `c` through `entrada`, in the font, in orange,
// uncut, as the keypad screens draw their entry. Nothing is shown.
void desenhar_entrada(Sobreposicao* entrada, const CampoTexto& c);

// desenhar_entrada, then the main window's picture shown: a press's effect
// appears at once rather than one pass later. Costs a show when nothing
// changed.
void mostrar_entrada(Sobreposicao* entrada, const CampoTexto& c);

// What a keypad screen (card number, registration, amount) does first in
// each volta, one pass of its loop: pumps the main window for 2 ms, so that
// a press made since the last volta is stored (mouse_x, mouse_y,
// flag_mouse); puts the window full screen again; sets its mouse callback
// (mouseEvent) again when `repor_callback`; shows frame as the last volta
// left it; then draws the entry (desenhar_entrada), which the next show
// puts on screen. The screen then draws its other overlays and looks at
// the stored press.
void comecar_volta_teclado(Sobreposicao* entrada, const CampoTexto& c, bool repor_callback);

// Loads a screen picture into frame (counted as a reload by Sobreposicao).
void carregar_frame(const char* caminho);

// How many times frame was loaded; Sobreposicao compares it.
std::uint64_t cargas_frame();

// Starts the count of frame's loads again from 0, as at start-up. A
// Sobreposicao that drew before it must not be used after it.
void repor_cargas_frame();

// Draws a short message in field `c` of the main window's picture (font,
// made smaller when it does not fit, never cut), shows it for two seconds
// (clicks made meanwhile stay stored), and leaves it drawn.
void mensagem_breve(const char* s, const CampoTexto& c, const cv::Scalar& cor);

// mensagem_breve for `ms` milliseconds instead of two seconds.
void mensagem_por(const char* s, const CampoTexto& c, const cv::Scalar& cor, int ms);
