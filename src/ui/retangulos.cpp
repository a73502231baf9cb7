/*
 * Lays out the screens in pixels as constant tables: where each key is pressed and where each text
 * is drawn. A rectangle is written left, right, top, bottom, not as two corner points. A text
 * field gives its baseline origin, then the area that ajustar fits the text to and limpar_campo
 * paints over. The numbers are positions in the screen pictures, so a redrawn picture needs its
 * table changed with it. Row order matters as well: premir_digito finds digits by their distance
 * from the 0 key, and the keyboard has index constants.
 */
#include "ui/retangulos.h"

// The first two rows share one rectangle, so a point such as (100, 250) lies in both leitor and
// lista, and position alone cannot tell them apart.
const Botao kMenu[kMenuN] = {
    {"leitor", "LEITOR / LISTA", {68, 242, 224, 288}},  {"lista", "LEITOR / LISTA", {68, 242, 224, 288}},
    {"teclado", "TECLADO", {334, 508, 220, 286}},       {"sair", "SAIR", {226, 360, 344, 410}},
    {"reimprimir", "REIMPRIMIR", {30, 170, 100, 135}},  {"estornar", "ESTORNAR", {180, 320, 100, 135}},
    {"gaveta", "GAVETA", {330, 470, 100, 135}},         {"fecho", "FECHO DO DIA", {480, 620, 100, 135}},
    {"transferir", "TRANSFERIR", {400, 600, 340, 400}},
};
const CampoTexto kMenuMensagem = {"mensagem", 60, 170, {40, 600, 136, 182}};
// Question and confirmation are two lines in the single message's area, with baselines 22 pixels
// apart, so wiping one of these fields clears the others too. For cabe, the upper line may rise at
// most 153 - 136 = 17 pixels.
const CampoTexto kMenuPergunta = {"pergunta", 60, 153, {40, 600, 136, 182}};
const CampoTexto kMenuConfirmar = {"confirmar", 60, 175, {40, 600, 136, 182}};

// The digits must stay together, 0 first and then 1 to 9: premir_digito takes a pointer to the 0
// row, here index 3, and reads digit d at teclas[d], so 7 is found at index 10.
const Botao kTeclado[kTecN] = {
    {"procurar", "PROCURAR", {456, 562, 129, 182}},
    {"sair", "SAIR", {456, 562, 349, 395}},
    {"voltar", "VOLTAR", {474, 547, 241, 294}},
    {"0", "0", {168, 236, 339, 400}},
    {"1", "1", {168, 236, 147, 206}},
    {"2", "2", {243, 312, 147, 206}},
    {"3", "3", {319, 385, 147, 206}},
    {"4", "4", {168, 236, 211, 270}},
    {"5", "5", {243, 312, 211, 270}},
    {"6", "6", {319, 385, 211, 270}},
    {"7", "7", {168, 236, 276, 333}},
    {"8", "8", {243, 312, 276, 333}},
    {"9", "9", {319, 385, 276, 333}},
    {"limpar", "C", {243, 312, 339, 400}},
    {"ok", "OK", {319, 385, 339, 400}},
};
// Ends at 164, just short of the first key column at 168, which leaves 114 pixels from x = 50;
// longer numbers are drawn smaller.
const CampoTexto kTecladoNumero = {"numero", 50, 260, {38, 164, 228, 272}};
const CampoTexto kTecladoMensagem = {"mensagem", 20, 448, {8, 632, 418, 470}};
const CampoTexto kTecladoPergunta = {"pergunta", 20, 435, {8, 632, 418, 470}};
const CampoTexto kTecladoConfirmar = {"confirmar", 20, 457, {8, 632, 418, 470}};

const CampoTexto kLeitorNumero = {"numero", 50, 260, {38, 600, 228, 272}};

const Botao kCriar[kCriN] = {
    {"voltar", "VOLTAR", {474, 547, 241, 294}}, {"0", "0", {168, 236, 339, 400}},
    {"1", "1", {168, 236, 147, 206}},           {"2", "2", {243, 312, 147, 206}},
    {"3", "3", {319, 385, 147, 206}},           {"4", "4", {168, 236, 211, 270}},
    {"5", "5", {243, 312, 211, 270}},           {"6", "6", {319, 385, 211, 270}},
    {"7", "7", {168, 236, 276, 333}},           {"8", "8", {243, 312, 276, 333}},
    {"9", "9", {319, 385, 276, 333}},           {"limpar", "C", {243, 312, 339, 400}},
    {"ok", "OK", {319, 385, 339, 400}},
};
const CampoTexto kCriarNumero = {"numero", 50, 260, {38, 164, 228, 272}};
const CampoTexto kCriarMensagem = {"mensagem", 20, 448, {8, 632, 418, 470}};
const CampoTexto kCriarProcurado = {"procurado", 20, 118, {8, 632, 84, 136}};

// The digit run starts at index 0 here. The rectangle that means OK on the other two keypads is
// cancelar on this one.
const Botao kValor[kValN] = {
    {"0", "0", {168, 236, 339, 400}},
    {"1", "1", {168, 236, 147, 206}},
    {"2", "2", {243, 312, 147, 206}},
    {"3", "3", {319, 385, 147, 206}},
    {"4", "4", {168, 236, 211, 270}},
    {"5", "5", {243, 312, 211, 270}},
    {"6", "6", {319, 385, 211, 270}},
    {"7", "7", {168, 236, 276, 333}},
    {"8", "8", {243, 312, 276, 333}},
    {"9", "9", {319, 385, 276, 333}},
    {"ponto", ".", {92, 160, 342, 402}},
    {"limpar", "C", {243, 312, 339, 400}},
    {"cancelar", "X", {319, 385, 339, 400}},
    {"creditar", "CREDITAR", {437, 560, 214, 250}},
    {"pagar", "PAGAR", {435, 560, 283, 320}},
    {"anular", "ANULAR", {438, 563, 353, 390}},
    {"historico", "HISTORICO", {437, 560, 410, 450}},
};
const CampoTexto kValorSaldo = {"saldo", 36, 304, {28, 164, 278, 336}};
const CampoTexto kValorSaldo2 = {"saldo", 42, 324, {28, 164, 278, 336}};
const CampoTexto kValorCartao = {"cartao", 42, 230, {28, 164, 200, 240}};
const CampoTexto kValorMontante = {"montante", 450, 180, {440, 636, 150, 192}};
const CampoTexto kValorNome = {"nome", 150, 120, {140, 636, 96, 128}};
// Stops at 432 where the other screens' messages run to 632: the historico key starts at 437 and
// shares rows 418 to 450 with this area, so a wider wipe would paint over it.
const CampoTexto kValorMensagem = {"mensagem", 20, 448, {8, 432, 418, 470}};

const Botao kHistoricoFechar = {"fechar", "FECHAR", {493, 586, 315, 370}};
const CampoTexto kHistoricoCartao = {"cartao", 14, 102, {4, 632, 80, 110}};
const Retangulo kHistoricoLista = {4, 488, 142, 476};
const ColunasHistorico kHistoricoColunas = {10, 160, 324, 484, 134, 158, 19, 402};

const Botao kProcuraFechar = {"fechar", "FECHAR", {493, 586, 315, 370}};
const CampoTexto kProcuraTexto = {"texto", 208, 114, {200, 632, 92, 124}};
const Retangulo kProcuraLista = {4, 488, 126, 412};
const ColunasProcura kProcuraColunas = {10, 144, 20, 240};

const Botao kQwerty[kQwertyN] = {
    {"Q", "Q", {9, 44, 20, 72}},
    {"W", "W", {56, 92, 20, 72}},
    {"E", "E", {105, 139, 20, 72}},
    {"R", "R", {153, 187, 20, 72}},
    {"T", "T", {201, 235, 20, 72}},
    {"Y", "Y", {241, 284, 20, 72}},
    {"U", "U", {296, 332, 20, 72}},
    {"I", "I", {345, 381, 20, 72}},
    {"O", "O", {392, 428, 20, 72}},
    {"P", "P", {441, 476, 20, 72}},
    {"A", "A", {33, 67, 100, 153}},
    {"S", "S", {81, 116, 100, 153}},
    {"D", "D", {127, 165, 100, 153}},
    {"F", "F", {176, 212, 100, 153}},
    {"G", "G", {224, 259, 100, 153}},
    {"H", "H", {273, 309, 100, 153}},
    {"J", "J", {320, 357, 100, 153}},
    {"K", "K", {369, 405, 100, 153}},
    {"L", "L", {418, 452, 100, 153}},
    {"Z", "Z", {76, 111, 179, 231}},
    {"X", "X", {125, 158, 179, 231}},
    {"C", "C", {173, 207, 179, 231}},
    {"V", "V", {220, 256, 179, 231}},
    {"B", "B", {269, 304, 179, 231}},
    {"N", "N", {317, 356, 179, 231}},
    {"M", "M", {364, 399, 179, 231}},
    {"confirmar", "OK", {4, 54, 179, 231}},
    {"apagar", "<-", {422, 471, 179, 231}},
    {"1", "1", {8, 46, 249, 292}},
    {"2", "2", {55, 93, 249, 292}},
    {"3", "3", {99, 139, 249, 292}},
    {"4", "4", {145, 186, 249, 292}},
    {"5", "5", {195, 233, 249, 292}},
    {"6", "6", {241, 280, 249, 292}},
    {"7", "7", {289, 326, 249, 292}},
    {"8", "8", {335, 374, 249, 292}},
    {"9", "9", {382, 420, 249, 292}},
    {"0", "0", {429, 467, 249, 292}},
    {"espaco", " ", {10, 396, 309, 356}},
    {"sair", "SAIR", {414, 473, 304, 360}},
};
// Indices into kQwerty: 0 to 25 are letters, 28 to 37 digits and 38 the space. A row inserted or
// moved ahead of these keys shifts them, and the constants must follow.
const std::size_t kQwertyConfirmar = 26, kQwertyApagar = 27, kQwertySairPrograma = 39;
const CampoTexto kQwertyTexto = {"texto", 20, 408, {4, 486, 372, 426}};
const CampoTexto kQwertyLegenda = {"legenda", 8, 368, {4, 486, 358, 369}};
// A table of its own, so these keys leave kQwerty's indices untouched; they sit at the two ends of
// the A to L row.
const Botao kQwertyAcentos[kQwertyAcentosN] = {
    {"acento", "~", {4, 31, 100, 153}},
    {"cedilha", "\u00C7", {452, 487, 100, 153}},
};
