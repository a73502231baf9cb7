#include "screens/qwerty.h"

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>

#include "funcoes.h"
#include "platform/charset.h"
#include "platform/toolkit.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/retangulos.h"

namespace {

constexpr int kEsperaMs = 8;

// What the keyboard shows when frame_teclado could not be loaded: a white
// picture of the keyboard's size with every key outlined and labelled, so the
// operator can still type and confirm (showing an empty picture would abort
// the toolkit).
cv::Mat desenhar_teclado_substituto() {
  cv::Mat img(kAlturaQwerty, kLarguraQwerty, CV_8UC3, cv::Scalar(255, 255, 255));
  Fonte pequena;
  iniciar_fonte(&pequena, 0.5, 1);
  const auto tecla = [&](const Botao& b) {
    cv::rectangle(img, cv::Point(b.r.esq + 1, b.r.topo + 1), cv::Point(b.r.dir, b.r.fundo), kPreto, 1,
                  cv::LINE_8);
    escrever(img, b.rotulo, b.r.esq + 6, b.r.fundo - 8, pequena, kPreto);
  };
  for (const Botao& b : kQwerty) tecla(b);
  for (const Botao& b : kQwertyAcentos) tecla(b);
  return img;
}

// Drawn once, the first time it is needed, and never drawn on again.
const cv::Mat& teclado_substituto() {
  static const cv::Mat img = desenhar_teclado_substituto();
  tk::mark_changed(img);
  return img;
}

const cv::Mat& fundo() { return frame_teclado.empty() ? teclado_substituto() : frame_teclado; }

// What correr_qwerty was told the text is; nullptr: nothing said.
const char* g_legenda = nullptr;

// The small print of the pictures' hints under the keys.
const Fonte kFonteLegenda{0.42, 1};

void desenhar_legenda(cv::Mat& img) {
  if (g_legenda == nullptr) return;
  escrever(img, g_legenda, kQwertyLegenda.x, kQwertyLegenda.y, kFonteLegenda, kVermelhoClaro);
}

// Puts `novo` (UTF-8) in texto1 and its length in i, when it fits.
void trocar_texto(const std::string& novo) {
  if (novo.size() > kTextoMaximo) return;
  std::memset(texto1, 0, sizeof texto1);
  std::memcpy(texto1, novo.data(), novo.size());
  i = static_cast<int>(novo.size());
}

// Changes texto1, i, sair2 or sair as key number `k` of kQwerty says.
void aplicar_tecla(std::size_t k) {
  if (k == kQwertyConfirmar) {
    sair2 = 1;
    i = 0;  // texto1 keeps the text for the caller
  } else if (k == kQwertyApagar) {
    if (i > 0 && i < static_cast<int>(sizeof texto1)) {
      // The whole last character: its continuation bytes, then its first.
      --i;
      while (i > 0 && (static_cast<unsigned char>(texto1[i]) & 0xC0) == 0x80) {
        texto1[i] = '\0';
        --i;
      }
      texto1[i] = '\0';
    }
  } else if (k == kQwertySairPrograma) {
    sair = 1;  // the keyboard stays open: only the confirm key ends it
  } else if (i >= 0 && i < static_cast<int>(kTextoMaximo)) {
    texto1[i] = kQwerty[k].rotulo[0];
    ++i;
    texto1[i] = '\0';
  }
}

// The keys of letters beyond A to Z (kQwertyAcentos).
void aplicar_acento(std::size_t k) {
  if (i < 0 || i > static_cast<int>(kTextoMaximo)) return;
  const std::string atual(texto1, static_cast<std::size_t>(i));
  trocar_texto(k == kQwertyAcento ? acentuar(atual) : atual + kQwertyAcentos[k].rotulo);
}

// The cycles of the accent key, each from its plain capital.
constexpr const char32_t* kCiclos[] = {
    U"A\u00C1\u00C0\u00C2\u00C3\u00C4",
    U"E\u00C9\u00C8\u00CA\u00CB",
    U"I\u00CD\u00CC\u00CE\u00CF",
    U"O\u00D3\u00D2\u00D4\u00D5\u00D6",
    U"U\u00DA\u00D9\u00DB\u00DC",
    U"N\u00D1",
    U"C\u00C7",
};

}  // namespace

std::string acentuar(std::string_view escrito) {
  if (escrito.empty()) return std::string(escrito);
  // The keyboard's own UTF-8: its last character is the last decoded one.
  std::u32string cs = charset::decode(escrito);
  for (const char32_t* ciclo : kCiclos) {
    const std::u32string_view c(ciclo);
    const std::size_t k = c.find(cs.back());
    if (k == std::u32string_view::npos) continue;
    cs.back() = c[(k + 1) % c.size()];
    return charset::utf8(cs);
  }
  return std::string(escrito);
}

namespace {

// The key hit by the stored click, if any, applied.
void aplicar_clique() {
  for (std::size_t k = 0; k < kQwertyN; ++k) {
    if (acerta(kQwerty[k].r, mouse_x_t, mouse_y_t)) {
      aplicar_tecla(k);
      return;
    }
  }
  for (std::size_t k = 0; k < kQwertyAcentosN; ++k) {
    if (acerta(kQwertyAcentos[k].r, mouse_x_t, mouse_y_t)) {
      aplicar_acento(k);
      return;
    }
  }
}

}  // namespace

void qwerty() {
  aplicar_clique();
  // Redrawn after every click, hit or not, from the clean keyboard picture.
  backup_qwerty = fundo().clone();
  tk::mark_changed(backup_qwerty);
  desenhar_legenda(backup_qwerty);
  escrever_no_campo(backup_qwerty, texto1, kQwertyTexto, font, kPreto, Corte::kReticencias);
  tk::show(kJanelaQwerty, backup_qwerty);
  mouse_x_t = 0;
  mouse_y_t = 0;
}

void correr_qwerty(const char* legenda) {
  g_legenda = legenda;
  tk::create_window(kJanelaQwerty, tk::kAutoSize);
  tk::show(kJanelaQwerty, fundo());
  tk::set_mouse_callback(kJanelaQwerty, mouseEvent2);
  mouse_x_t = 0;
  mouse_y_t = 0;
  sair = 0;
  tk::show(kJanelaQwerty, fundo());
  if (backup_qwerty.empty()) {
    backup_qwerty = fundo().clone();
    tk::mark_changed(backup_qwerty);
  }
  desenhar_legenda(backup_qwerty);
  sair2 = 0;
  std::memset(texto1, 0, sizeof texto1);
  i = 0;
  while (sair2 == 0) {
    // Cheap when nothing changed: the toolkit shows only a changed picture.
    tk::show(kJanelaQwerty, backup_qwerty);
    tk::set_mouse_callback(kJanelaQwerty, mouseEvent2);
    tk::wait_key(kEsperaMs);
    if (flag_mouse_t == 1) {
      qwerty();
      flag_mouse_t = 0;
    }
  }
  g_legenda = nullptr;
}

void repor_qwerty() { g_legenda = nullptr; }

void destruir_janela_qwerty() { tk::destroy_window(kJanelaQwerty); }

void libertar_qwerty() { backup_qwerty.release(); }

void fechar_qwerty() {
  destruir_janela_qwerty();
  libertar_qwerty();
}
