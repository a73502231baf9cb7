#include "screens/qwerty.h"

#include <cstring>
#include <opencv2/imgproc.hpp>

#include "funcoes.h"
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
const cv::Mat& teclado_substituto() {
  static cv::Mat img;
  if (img.empty()) {
    img = cv::Mat(kAlturaQwerty, kLarguraQwerty, CV_8UC3, cv::Scalar(255, 255, 255));
    Fonte pequena;
    iniciar_fonte(&pequena, 0.5, 1);
    for (const Botao& b : kQwerty) {
      cv::rectangle(img, cv::Point(b.r.esq + 1, b.r.topo + 1), cv::Point(b.r.dir, b.r.fundo), kPreto, 1,
                    cv::LINE_8);
      escrever(img, b.rotulo, b.r.esq + 6, b.r.fundo - 8, pequena, kPreto);
    }
  }
  tk::mark_changed(img);
  return img;
}

const cv::Mat& fundo() { return frame_teclado.empty() ? teclado_substituto() : frame_teclado; }

// Changes texto1, i, sair2 or sair as key number `k` of kQwerty says.
void aplicar_tecla(std::size_t k) {
  if (k == kQwertyConfirmar) {
    sair2 = 1;
    i = 0;  // texto1 keeps the text for the caller
  } else if (k == kQwertyApagar) {
    if (i > 0 && i < static_cast<int>(sizeof texto1)) {
      --i;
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

}  // namespace

void qwerty() {
  for (std::size_t k = 0; k < kQwertyN; ++k) {
    if (acerta(kQwerty[k].r, mouse_x_t, mouse_y_t)) {
      aplicar_tecla(k);
      break;
    }
  }
  // Redrawn after every click, hit or not, from the clean keyboard picture.
  backup_qwerty = fundo().clone();
  tk::mark_changed(backup_qwerty);
  escrever_no_campo(backup_qwerty, texto1, kQwertyTexto, font, kPreto, Corte::kReticencias);
  tk::show(kJanelaTeclado, backup_qwerty);
  mouse_x_t = 0;
  mouse_y_t = 0;
}

void correr_qwerty() {
  tk::create_window(kJanelaTeclado, tk::kAutoSize);
  tk::show(kJanelaTeclado, fundo());
  tk::set_mouse_callback(kJanelaTeclado, mouseEvent2);
  mouse_x_t = 0;
  mouse_y_t = 0;
  sair = 0;
  tk::show(kJanelaTeclado, fundo());
  if (backup_qwerty.empty()) {
    backup_qwerty = fundo().clone();
    tk::mark_changed(backup_qwerty);
  }
  sair2 = 0;
  std::memset(texto1, 0, sizeof texto1);
  i = 0;
  while (sair2 == 0) {
    // Cheap when nothing changed: the toolkit shows only a changed picture.
    tk::show(kJanelaTeclado, backup_qwerty);
    tk::set_mouse_callback(kJanelaTeclado, mouseEvent2);
    tk::wait_key(kEsperaMs);
    if (flag_mouse_t == 1) {
      qwerty();
      flag_mouse_t = 0;
    }
  }
}

void destruir_janela_qwerty() { tk::destroy_window(kJanelaTeclado); }

void libertar_qwerty() { backup_qwerty.release(); }

void fechar_qwerty() {
  destruir_janela_qwerty();
  libertar_qwerty();
}
