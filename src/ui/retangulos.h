// Every screen's hit rectangles, in the order the screen tests them, and the
// places where the screens draw their texts. The screen code and the picture
// generator (tools/make_pictures.cpp) both read these tables, so a button is
// drawn exactly where it is hit.
#pragma once

#include <cstddef>

// A hit rectangle in picture pixels. A press at (x, y) hits when
// esq < x <= dir and topo < y <= fundo: strict on the left and top edges,
// inclusive on the right and bottom edges.
struct Retangulo {
  int esq, dir, topo, fundo;
};

inline bool acerta(const Retangulo& r, int x, int y) {
  return r.esq < x && x <= r.dir && r.topo < y && y <= r.fundo;
}

// One button of a screen: what it is called in the code, the label the
// picture shows, and its rectangle.
struct Botao {
  const char* nome;
  const char* rotulo;
  Retangulo r;
};

// A place where a screen draws a changing text: the baseline origin, and the
// plain field the picture keeps free around it.
struct CampoTexto {
  const char* nome;
  int x, y;        // left end of the baseline
  Retangulo area;  // the plain field (same edge convention)
};

// Every screen picture is this size.
constexpr int kLarguraEcra = 640;
constexpr int kAlturaEcra = 480;

// ---- Mode menu ("img/modo.dll"), in test order ----
enum BotaoMenu {
  kMenuLeitor,
  kMenuLista,
  kMenuTeclado,
  kMenuSair,
  kMenuReimprimir,
  kMenuEstornar,
  kMenuGaveta,
  kMenuFecho,
  kMenuTransferir,  // right of SAIR, under TECLADO's caption
  kMenuN
};
// The row of journal buttons stands above the message field and answers
// exactly where it is drawn: a touch on the field's blank top acts on none.
extern const Botao kMenu[kMenuN];
extern const CampoTexto kMenuMensagem;  // "Lista impressa para ficheiro"
// The first line of the reversal's question, on the message field, in the
// small font: "ESTORNAR CREDITO 20.00, cartao 57?" at (60, 153).
extern const CampoTexto kMenuPergunta;
// Its second line, how to confirm, at (60, 175): the lowest baseline whose
// descenders stay in the field, and the first line sits 22 px above it.
extern const CampoTexto kMenuConfirmar;

// ---- Card number keypad ("img/teclado.dll"), in test order ----
enum BotaoTeclado {
  kTecProcurar,
  kTecSair,
  kTecVoltar,
  kTec0,
  kTec1,
  kTec2,
  kTec3,
  kTec4,
  kTec5,
  kTec6,
  kTec7,
  kTec8,
  kTec9,
  kTecLimpar,
  kTecOk,
  kTecN
};
extern const Botao kTeclado[kTecN];
extern const CampoTexto kTecladoNumero;    // typed number at (50, 260)
extern const CampoTexto kTecladoMensagem;  // short red messages (register unreadable)
// A transfer's question on the keypad's message field, in the small font:
// "Transferir 40.00 Euros de 57 para 90?" at (20, 435), how to confirm at
// (20, 457), as the menu's question stands in its field.
extern const CampoTexto kTecladoPergunta;
extern const CampoTexto kTecladoConfirmar;

// ---- Card reader prompt ("img/cartao.dll") ----
extern const CampoTexto kLeitorNumero;  // number read at (50, 260)

// ---- Registration keypad ("img/criar.dll"), in test order ----
enum BotaoCriar {
  kCriVoltar,
  kCri0,
  kCri1,
  kCri2,
  kCri3,
  kCri4,
  kCri5,
  kCri6,
  kCri7,
  kCri8,
  kCri9,
  kCriLimpar,
  kCriOk,
  kCriN
};
extern const Botao kCriar[kCriN];
extern const CampoTexto kCriarNumero;    // typed number at (50, 260)
extern const CampoTexto kCriarMensagem;  // short red messages (refused number)
// Under the title bar, above the keys: which card number the look-up did
// not find, "Cartao 2002 nao encontrado", at (20, 118).
extern const CampoTexto kCriarProcurado;

// ---- Amount screen ("img/valor.dll"), in test order ----
enum BotaoValor {
  kVal0,
  kVal1,
  kVal2,
  kVal3,
  kVal4,
  kVal5,
  kVal6,
  kVal7,
  kVal8,
  kVal9,
  kValPonto,
  kValLimpar,
  kValCancelar,
  kValCreditar,
  kValPagar,
  kValAnular,
  kValHistorico,
  kValN
};
extern const Botao kValor[kValN];
extern const CampoTexto kValorSaldo;     // balance at (36, 304) on entry
extern const CampoTexto kValorSaldo2;    // balance at (42, 324) after the clear key
extern const CampoTexto kValorCartao;    // card number at (42, 230)
extern const CampoTexto kValorMontante;  // typed amount at (450, 180)
extern const CampoTexto kValorNome;      // customer name at (150, 120)
extern const CampoTexto
    kValorMensagem;  // short red messages (refused credit, failed save), left of HISTORICO

// ---- Search result window ("img/search.dll") ----
extern const Botao kProcuraFechar;      // close button
extern const CampoTexto kProcuraTexto;  // search text at (208, 114)
extern const Retangulo kProcuraLista;   // where the result lines go
// The result lines' layout: the first line's baseline starts at (x, y), each
// next one `passo` lower; a second column starts `entre_colunas` to the
// right.
struct ColunasProcura {
  int x, y, passo, entre_colunas;
};
extern const ColunasProcura kProcuraColunas;

// ---- Card history window ("img/historico.dll") ----
extern const Botao kHistoricoFechar;       // close button, as on the search result window
extern const CampoTexto kHistoricoCartao;  // card number and name at (14, 102)
extern const Retangulo kHistoricoLista;    // where the history lines go, under the column headings
// The history lines' layout: date and operation drawn from their left ends,
// amount and balance after right-aligned on theirs; the picture's column
// headings on `titulos_y`, the first line's baseline and the step down.
// `fim_valor`: the right end of the balance's movement, signed, between
// the amount (the purchase or the amount typed) and the balance after.
struct ColunasHistorico {
  int quando, operacao, fim_montante, fim_saldo;
  int titulos_y, primeira_y, passo;
  int fim_valor;
};
extern const ColunasHistorico kHistoricoColunas;
// ---- On-screen keyboard ("img/qwerty.dll"), in test order ----
// Character keys carry their character in `rotulo`; the three special keys
// are kQwertyConfirmar, kQwertyApagar and kQwertySairPrograma.
constexpr std::size_t kQwertyN = 40;
extern const Botao kQwerty[kQwertyN];
extern const std::size_t kQwertyConfirmar, kQwertyApagar, kQwertySairPrograma;
extern const CampoTexto kQwertyTexto;  // typed text at (20, 408)
// What to type, when the caller says it ("Nome do novo cliente"): in the
// small print of the pictures' hints, on the strip between the space bar's
// row and the text field, from its left end.
extern const CampoTexto kQwertyLegenda;
// The keys for the letters of names beyond A to Z, in the keyboard's free
// space and tested after kQwerty: the accent key (turns the last letter
// typed into its next accented form) left of A, and the key of "Ç" right of
// L, where a Portuguese keyboard has it.
enum BotaoAcento { kQwertyAcento, kQwertyCedilha, kQwertyAcentosN };
extern const Botao kQwertyAcentos[kQwertyAcentosN];
constexpr int kLarguraQwerty = 490;
constexpr int kAlturaQwerty = 430;
