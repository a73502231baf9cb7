#include "shell/menu.h"

#include "funcoes.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "recibos/lista_impressa.h"
#include "register/armazem.h"
#include "screens/anterior.h"
#include "screens/aviso_impressora.h"
#include "screens/entrada_cartao.h"
#include "screens/menu_operacoes.h"
#include "screens/transferir.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

// While the printer is slow to take the list: the window goes on drawing
// and answering. The last press made meanwhile is kept and acted on once
// the list is done, as a press made during a message is.
void manter_ecra() { tk::wait_key(1); }

// The list button: the customer list printed and written to its file, the
// screen saying so meanwhile and how it went after, for two seconds; then
// the printer's word and the plain menu.
void imprimir_a_lista() {
  // A long list takes minutes at the printer's speed: the screen says so
  // and the window keeps answering while the port waits.
  escrever_no_campo(frame, "A imprimir a lista...", kMenuMensagem, font, kVermelhoClaro, Corte::kNenhum);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
  espera_impressora = manter_ecra;
  // A printer that cannot print gets nothing; the file is written all the
  // same.
  comecar_impressao();
  const ResultadoLista feita = imprimir_lista(armazem_em_uso());
  espera_impressora = nullptr;
  carregar_frame(kImgModo);
  const char* const msg = feita == ResultadoLista::kFeita         ? "Lista impressa para ficheiro"
                          : feita == ResultadoLista::kErroLeitura ? kMsgErroLeitura
                          : feita == ResultadoLista::kSemLigacao  ? kMsgSemLigacao
                                                                  : "Erro ao gravar a lista";
  escrever_no_campo(frame, msg, kMenuMensagem, font,
                    feita == ResultadoLista::kFeita ? kVermelhoClaro : kVermelho, Corte::kNenhum);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
  tk::wait_key(2000);
  carregar_frame(kImgModo);
  avisar_impressora(kMenuMensagem);
  carregar_frame(kImgModo);
  // A press made meanwhile acts on the plain menu, not under the message.
  tk::show(kJanelaPrincipal, frame);
}

// The journal's buttons, for a press at (mouse_x, mouse_y): they act once
// per press, like the list.
void botoes_do_diario() {
  if (acerta(kMenu[kMenuReimprimir].r, mouse_x, mouse_y)) reimprimir();
  if (acerta(kMenu[kMenuEstornar].r, mouse_x, mouse_y)) estornar();
  if (acerta(kMenu[kMenuGaveta].r, mouse_x, mouse_y)) gaveta();
  if (acerta(kMenu[kMenuFecho].r, mouse_x, mouse_y)) pedir_fecho();
  if (acerta(kMenu[kMenuTransferir].r, mouse_x, mouse_y)) {
    transferir();
    carregar_frame(kImgModo);
  }
}

// One pass of the menu with a press to act on (flag_mouse) or the first
// pass (salto): each button tested in turn on the coordinates as the ones
// before it left them.
void atender_toque() {
  tk::show(kJanelaPrincipal, frame);
  // A question waiting for its second press is dropped by any other press.
  if (flag_mouse == 1) {
    esquecer_estorno(!acerta(kMenu[kMenuEstornar].r, mouse_x, mouse_y));
    esquecer_fecho(!acerta(kMenu[kMenuFecho].r, mouse_x, mouse_y));
  }
  if (acerta(kMenu[kMenuLeitor].r, mouse_x, mouse_y) && leitura_cartao == 1) {
    modo_leitura = 1;
    funcionario();
    carregar_frame(kImgModo);
  }
  // Tested on the coordinates as the reader test left them: the card
  // entry clears them, so with a reader configured the list is out of
  // reach.
  if (acerta(kMenu[kMenuLista].r, mouse_x, mouse_y) && contar_anterior(kImgModo, kMenuMensagem)) {
    imprimir_a_lista();
  }
  if (acerta(kMenu[kMenuTeclado].r, mouse_x, mouse_y) || salto == 1) {
    modo_leitura = 2;
    funcionario();
    carregar_frame(kImgModo);
  }
  if (flag_mouse == 1) botoes_do_diario();
  if (acerta(kMenu[kMenuSair].r, mouse_x, mouse_y)) {
    sair_escolha = 1;
    mouse_x = 0;
    mouse_y = 0;
  }
  flag_mouse = 0;
}

}  // namespace

void escolha() {
  mouse_x = 0;
  mouse_y = 0;
  sair_escolha = 0;
  carregar_frame(kImgModo);
  while (sair_escolha == 0) {
    tk::wait_key(2);
    tk::show(kJanelaPrincipal, frame);
    esquecer_estorno(false);
    esquecer_fecho(false);
    if (flag_mouse == 1 || salto == 1) atender_toque();
    salto = 0;
  }
  sair = 1;
}
