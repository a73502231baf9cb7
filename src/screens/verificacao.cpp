#include "screens/verificacao.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/registo.h"
#include "screens/entrada_cartao.h"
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

void mostrar_valor(const Registo& r) {
  valor_lido = r.saldo;
  std::snprintf(texto_valor, sizeof texto_valor, "%s", texto_euros(valor_lido).c_str());
  nome_cliente = r.nome;
  flag_atraso = 0;
  carregar_frame(kImgValor);
  escrever_no_campo(frame, texto_valor, kValorSaldo, font, kLaranja, Corte::kNenhum);
  std::snprintf(texto_valor, sizeof texto_valor, "%d", numero_cartao);
  escrever_no_campo(frame, texto_valor, kValorCartao, font, kLaranja, Corte::kNenhum);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
}

// The register could not be read to its end: the pass ends without a
// commit and the keypad, where the look-up goes back to, says so in red.
void desistir_por_erro_de_leitura() {
  close_register_pass();
  flag_atraso = 1;
  carregar_frame(kImgTeclado);
  mensagem_breve(kMsgErroLeitura, kTecladoMensagem, kVermelho);
  carregar_frame(kImgTeclado);
  mouse_x = mouse_y = flag_mouse = 0;
}

// The registration screen "img/criar.dll". The register has been copied
// whole into temp; OK appends the new record and commits.
void registar() {
  copy_register_to_scratch();
  if (erro_leitura_passe() != 0) {
    // A register that cannot be read whole cannot take a new line at its
    // end: say so on the keypad and register nothing.
    desistir_por_erro_de_leitura();
    return;
  }
  mouse_x = 0;
  mouse_y = 0;
  carregar_frame(kImgCriar);
  esvaziar_entrada();
  int i = 0;
  int ok = 0;
  Sobreposicao numero;
  while (ok == 0) {
    tk::wait_key(2);
    tk::set_fullscreen(kJanelaPrincipal);
    tk::show(kJanelaPrincipal, frame);
    std::memcpy(text, cartao, sizeof text - 1);
    numero.desenhar(frame, text, kCriarNumero, font, kLaranja, Corte::kNenhum);
    std::memset(text, 0, sizeof text);

    if (acerta(kCriar[kCriVoltar].r, mouse_x, mouse_y)) {
      carregar_frame(kImgTeclado);
      esvaziar_entrada();
      i = 0;
      mouse_x = mouse_y = flag_mouse = 0;
      ok = 1;
      flag_atraso = 1;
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
      Registo r;
      const int ativo = procurar_cartao(novo, &r);
      if (ativo != 0) {
        // A second active record of one card would make later operations
        // lose data: refuse the number, write nothing. Also when the
        // register could not be read to its end to tell.
        esvaziar_entrada();
        i = 0;
        mouse_x = mouse_y = 0;
        carregar_frame(kImgCriar);
        mensagem_breve(ativo > 0 ? "Cartao ja registado" : kMsgErroLeitura, kCriarMensagem, kVermelho);
        carregar_frame(kImgCriar);
        flag_mouse = 0;
        continue;
      }
      numero_cartao = novo;
      correr_qwerty();
      fechar_qwerty();
      esvaziar_entrada();
      i = 0;
      mouse_x = mouse_y = 0;  // drops clicks made while the keyboard was open
      escrever_linha(temp, linha_registo('1', numero_cartao, "0", texto1));
      Movimento m;
      m.op = Operacao::kRegisto;
      m.cartao = numero_cartao;
      m.nome = texto1;
      m.depois = 0;
      if (!acrescentar_ao_diario(&m)) {
        const int erro = errno;
        close_register_pass();
        std::fprintf(stderr, "Erro ao gravar o diario de operacoes (erro %d)\n", erro);
        std::fflush(stderr);
        mensagem_breve(kMsgErroDiario, kCriarMensagem, kVermelho);
      } else if (!commit_scratch()) {
        retirar_do_diario();
        mensagem_breve("Erro ao gravar: cliente nao registado", kCriarMensagem, kVermelho);
      }
      carregar_frame(kImgTeclado);
      esvaziar_entrada();
      mouse_x = mouse_y = flag_mouse = 0;
      ok = 1;
      flag_atraso = 1;
      std::memset(texto1, 0, sizeof texto1);
      tk::wait_key(15);
      flag_mouse = 0;
    }
    if (ok == 0) {
      // Show a press's effect now rather than at the next pass.
      std::memcpy(text, cartao, sizeof text - 1);
      numero.desenhar(frame, text, kCriarNumero, font, kLaranja, Corte::kNenhum);
      std::memset(text, 0, sizeof text);
      tk::show(kJanelaPrincipal, frame);
    }
  }
}

}  // namespace

bool concluir_passe() {
  const bool ok = gravar_passe();
  // The change is committed (or abandoned): the pass has nothing left to do.
  flag_atraso = 1;
  return ok;
}

void verificar_cartao() {
  open_register_pass();
  bool achado = false;
  Registo r;
  while (cliente != nullptr && ler_linha(cliente, &texto)) {
    // Only the first active record of the card is handled; any later one is
    // copied unchanged.
    if (!achado && parse_record(texto, &r) && r.cartao_valido && r.cartao == numero_cartao) {
      achado = true;
      mostrar_valor(r);
      introd_valor();
      // An operation has already finished the pass (and closed cliente).
      continue;
    }
    escrever_linha(temp, texto);
  }
  if (!achado && erro_leitura_passe() != 0) {
    // The card may well be in the part that could not be read: this is no
    // new customer. Nothing is written; the keypad says why.
    desistir_por_erro_de_leitura();
    return;
  }
  if (!achado) registar();
  if (flag_atraso == 0)
    commit_scratch();
  else
    close_register_pass();
}
