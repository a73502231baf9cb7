#include "ui/ecras.h"

#include <cstring>

#include "platform/toolkit.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/imagem_erro.h"
#include "ui/retangulos.h"

namespace {
std::uint64_t g_cargas = 0;
}

void carregar_frame(const char* caminho) {
  // A picture deleted while the terminal runs: stop with its name here, as
  // start-up does, instead of OpenCV aborting on the empty picture later.
  if (!carregar(frame, caminho)) parar_sem_imagem(caminho);
  ++g_cargas;
}

std::uint64_t cargas_frame() { return g_cargas; }

void repor_cargas_frame() { g_cargas = 0; }

void Sobreposicao::desenhar(cv::Mat& img, const char* s, const CampoTexto& c, const Fonte& f,
                            const cv::Scalar& cor, Corte corte) {
  if (valido_ && carga_ == g_cargas && texto_ == s) return;
  if (!valido_ || carga_ != g_cargas) {
    // A fresh picture: nothing of ours in the field yet, which is still the
    // colour the picture gives it.
    escala_ = 0;
    fundo_ = cor_do_campo(img, c.area);
  }
  // An empty text draws nothing: leave the picture (and its version) alone.
  if (*s != '\0') {
    const Ajuste a = ajustar(s, f, c, corte);
    // Ink at the font's scale under ink at the same scale is covered by the
    // longer text; under or over a smaller one it shows, so wipe it.
    if (escala_ != 0 && (escala_ != f.escala || a.escala != f.escala)) limpar_campo(img, c.area, fundo_);
    Fonte desenhada = f;
    desenhada.escala = a.escala;
    escrever(img, a.texto.c_str(), c.x, c.y, desenhada, cor);
    escala_ = a.escala;
  }
  valido_ = true;
  carga_ = g_cargas;
  texto_ = s;
}

void mensagem_breve(const char* s, const CampoTexto& c, const cv::Scalar& cor) {
  mensagem_por(s, c, cor, 2000);
}

void mensagem_por(const char* s, const CampoTexto& c, const cv::Scalar& cor, int ms) {
  escrever_no_campo(frame, s, c, font, cor, Corte::kNenhum);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
  tk::wait_key(ms);
}

void desenhar_entrada(Sobreposicao* entrada, const CampoTexto& c) {
  std::memcpy(text, cartao, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  entrada->desenhar(frame, text, c, font, kLaranja, Corte::kNenhum);
}

void mostrar_entrada(Sobreposicao* entrada, const CampoTexto& c) {
  desenhar_entrada(entrada, c);
  tk::show(kJanelaPrincipal, frame);
}

void comecar_volta_teclado(Sobreposicao* entrada, const CampoTexto& c, bool repor_callback) {
  tk::wait_key(2);
  tk::set_fullscreen(kJanelaPrincipal);
  if (repor_callback) tk::set_mouse_callback(kJanelaPrincipal, mouseEvent);
  tk::show(kJanelaPrincipal, frame);
  desenhar_entrada(entrada, c);
}

bool premir_digito(const Botao* teclas, int* n, int maximo) {
  for (int d = 0; d <= 9; ++d) {
    if (!acerta(teclas[d].r, mouse_x, mouse_y)) continue;
    if (d == 0 && *n == 0) return false;  // a number never starts with 0
    if (*n < maximo) cartao[(*n)++] = static_cast<char>('0' + d);
    mouse_x = mouse_y = flag_mouse = 0;
    return true;
  }
  return false;
}
