#include "shell/arranque.h"

#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "funcoes.h"
#include "platform/console.h"
#include "platform/toolkit.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "register/registo.h"
#include "shell/callbacks.h"
#include "shell/config.h"
#include "shell/desenho.h"
#include "shell/ecras.h"
#include "shell/menu.h"

namespace {

// Every picture the screens load: a missing or unreadable one stops the
// start-up with its name, instead of blank screens later.
void verificar_imagens() {
  for (const char* nome : {kImgModo, kImgTeclado, kImgCartao, kImgValor, kImgCriar, kImgQwerty, kImgSearch}) {
    if (cv::imread(nome, cv::IMREAD_COLOR).empty()) {
      const std::string msg = std::string("\n\n\t\tErro ao abrir imagem ") + nome + "\n\n\n\t\t\tENTER\n";
      consola::parar(msg.c_str());
    }
  }
}

}  // namespace

void arrancar(bool (*ecra_disponivel)()) {
  iniciar_fonte(&font, 1.0, 1);
  iniciar_fonte(&font_mini, 0.7, 0);
  carregar_configuracao();

  set_com_pin();
  abrir_gaveta();  // the drawer opens once at every start
  fechar_porta();
  set_com_pin();

  FILE* teste = std::fopen(kFicheiroRegisto, "r+");
  if (teste == nullptr) consola::parar(kErroRegisto);
  std::fclose(teste);

  verificar_imagens();
  if (!ecra_disponivel()) consola::parar(kErroEcra);

  std::fputs(kMsgExecucao, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);

  tk::criar_janela(kJanelaPrincipal, tk::kNormal);
  carregar_frame(kImgModo);
  tk::mostrar(kJanelaPrincipal, frame);
  carregar(frame_teclado, kImgQwerty);
  tk::callback(kJanelaPrincipal, mouseEvent);

  while (sair == 0) {
    tk::esperar(2);
    tk::mostrar(kJanelaPrincipal, frame);
    escolha();
  }
  fechar_porta();
  std::exit(1);
}
