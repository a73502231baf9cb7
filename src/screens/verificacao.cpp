#include "screens/verificacao.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "register/armazem.h"
#include "register/dinheiro.h"
#include "screens/anterior.h"
#include "screens/entrada_cartao.h"
#include "screens/falha.h"
#include "screens/paragem.h"
#include "screens/qwerty.h"
#include "screens/valor.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

void esvaziar_entrada() {
  std::memset(cartao, 0, sizeof cartao);
  std::memset(text, 0, sizeof text);
}

void mostrar_valor(const Cliente& c) {
  valor_lido = c.saldo;
  std::snprintf(texto_valor, sizeof texto_valor, "%s", texto_euros(valor_lido).c_str());
  nome_cliente = c.nome;
  carregar_frame(kImgValor);
  escrever_no_campo(frame, texto_valor, kValorSaldo, font, kLaranja, Corte::kNenhum);
  std::snprintf(texto_valor, sizeof texto_valor, "%d", numero_cartao);
  escrever_no_campo(frame, texto_valor, kValorCartao, font, kLaranja, Corte::kNenhum);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
}

// The look-up could not tell whether the card is there (the register not
// read to its end, or not reached): the keypad, where the look-up goes back
// to, says so in red.
void desistir(const char* porque) {
  carregar_frame(kImgTeclado);
  mensagem_breve(porque, kTecladoMensagem, kVermelho);
  carregar_frame(kImgTeclado);
  mouse_x = mouse_y = flag_mouse = 0;
}

// Says `s` in red in the registration screen's message field for two
// seconds.
void dizer(const char* s) { mensagem_breve(s, kCriarMensagem, kVermelho); }

// Refuses the number typed, which the look-up `livre` did not find free: a
// second active record of one card would make later operations lose data.
// Also when the register could not be read or reached to tell. Nothing is
// written; the entry starts empty on a fresh picture.
void recusar_numero(Resposta livre) {
  esvaziar_entrada();
  mouse_x = mouse_y = 0;
  carregar_frame(kImgCriar);
  dizer(livre == Resposta::kJaExiste     ? "Cartao ja registado"
        : livre == Resposta::kSemLigacao ? kMsgSemLigacao
                                         : kMsgErroLeitura);
  carregar_frame(kImgCriar);
  flag_mouse = 0;
}

// Card `novo` registered under the name typed on the keyboard, which opens
// for it; a registration not made says why on the registration screen.
// Leaves the keypad picture loaded and the presses dropped. Returns the
// number registered, 0 when none was.
int registar_cliente(int novo) {
  numero_cartao = novo;
  correr_qwerty(kLegendaNovoCliente);
  fechar_qwerty();
  esvaziar_entrada();
  mouse_x = mouse_y = 0;  // drops clicks made while the keyboard was open
  int registado = 0;
  // The operation's identity is made before the change is sent.
  const Feito f = armazem_em_uso().registar(novo_op_id(), numero_cartao, texto1);
  if (f.r != Resposta::kOk) {
    dizer_falha(f, dizer, "Erro ao gravar: cliente nao registado");
  } else {
    registado = numero_cartao;
  }
  carregar_frame(kImgTeclado);
  esvaziar_entrada();
  mouse_x = mouse_y = flag_mouse = 0;
  std::memset(texto1, 0, sizeof texto1);
  tk::wait_key(15);
  flag_mouse = 0;
  return registado;
}

// The registration screen "img/criar.dll", for the card the look-up did
// not find (numero_cartao); OK registers the number typed. Returns the
// number registered, 0 when none was.
int registar() {
  mouse_x = 0;
  mouse_y = 0;
  carregar_frame(kImgCriar);
  esvaziar_entrada();
  int i = 0;
  Sobreposicao numero;
  // The number looked up stays in sight while the new one is typed (the
  // entry starts empty: the number registered is the one typed here).
  const std::string procurado = "Cartao " + std::to_string(numero_cartao) + " nao encontrado";
  Sobreposicao legenda;
  legenda.desenhar(frame, procurado.c_str(), kCriarProcurado, font, kVermelhoClaro, Corte::kNenhum);
  for (;;) {
    comecar_volta_teclado(&numero, kCriarNumero, false);
    // Drawn again after every reload of the picture (clear key, refusals).
    legenda.desenhar(frame, procurado.c_str(), kCriarProcurado, font, kVermelhoClaro, Corte::kNenhum);
    std::memset(text, 0, sizeof text);

    if (acerta(kCriar[kCriVoltar].r, mouse_x, mouse_y)) {
      carregar_frame(kImgTeclado);
      esvaziar_entrada();
      mouse_x = mouse_y = flag_mouse = 0;
      return 0;
    }
    premir_digito(&kCriar[kCri0], &i, kMaxDigitosCartao);
    if (acerta(kCriar[kCriLimpar].r, mouse_x, mouse_y)) {
      esvaziar_entrada();
      i = 0;
      mouse_x = mouse_y = 0;
      carregar_frame(kImgCriar);
      flag_mouse = 0;
    }
    if (acerta(kCriar[kCriOk].r, mouse_x, mouse_y) && i > 0) {
      cartao[i] = '\0';
      const int novo = std::atoi(cartao);
      i = 0;
      const Resposta livre = armazem_em_uso().verificar_novo(novo);
      parar_se_preciso(armazem_em_uso());
      if (livre != Resposta::kOk) {
        recusar_numero(livre);
        continue;
      }
      return registar_cliente(novo);
    }
    // Show a press's effect now rather than at the next pass.
    legenda.desenhar(frame, procurado.c_str(), kCriarProcurado, font, kVermelhoClaro, Corte::kNenhum);
    mostrar_entrada(&numero, kCriarNumero);
    std::memset(text, 0, sizeof text);
  }
}

// A card registered: "Cartao N registado" on the keypad's message field
// for two seconds (presses made meanwhile stay stored), then the keypad
// picture again, loaded and not yet shown, as the look-up leaves it.
void dizer_registado(int numero) {
  const std::string dito = "Cartao " + std::to_string(numero) + " registado";
  carregar_frame(kImgTeclado);
  mensagem_breve(dito.c_str(), kTecladoMensagem, kVermelhoClaro);
  carregar_frame(kImgTeclado);
}

}  // namespace

void verificar_cartao() {
  // A change whose outcome was unknown is told first: the card typed may
  // be the one it was made on.
  if (!contar_anterior(kImgTeclado, kTecladoMensagem)) {
    mouse_x = mouse_y = flag_mouse = 0;
    return;
  }
  Armazem& a = armazem_em_uso();
  Cliente c;
  int registado = 0;
  const Resposta r = a.consultar(numero_cartao, &c);
  parar_se_preciso(a);
  if (r == Resposta::kOk) {
    mostrar_valor(c);
    introd_valor();
  } else if (r == Resposta::kNaoEncontrado) {
    registado = registar();
  } else {
    // This is no new customer: the card may well be where the register could
    // not be read. Nothing was written.
    desistir(r == Resposta::kSemLigacao ? kMsgSemLigacao : kMsgErroLeitura);
    return;
  }
  a.terminar();
  parar_se_preciso(a);
  // Said once the look-up's pass is over, so that nothing waits on it.
  if (registado != 0) dizer_registado(registado);
}
