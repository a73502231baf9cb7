// print_tables: prints the screens' own tables (src/ui/retangulos.h), the
// overlay colours (src/ui/desenho.h) and the picture sizes as shell
// assignments, so the end-to-end tests and the benchmarks click and look where
// the terminal itself hits and draws, never at hand-copied places.
//
//   print_tables   prints the assignments on standard output
//
// Output, one assignment a line, safe for bash `source` (names of upper-case
// letters, digits and "_"; values decimal integers or double-quoted lists of
// them); lines starting with "#" are comments:
//
//   ECRA_LARGURA=640                    every screen picture's size
//   ECRA_ALTURA=480
//   QWERTY_LARGURA=490                  the on-screen keyboard's picture
//   QWERTY_ALTURA=430
//   VALOR_CREDITAR_RECT="437 214 560 250"   esq topo dir fundo (a press at
//                                       (x, y) hits when esq < x <= dir and
//                                       topo < y <= fundo)
//   VALOR_CREDITAR_X=499                a point well inside: the middle of
//   VALOR_CREDITAR_Y=232                the pixels the rectangle hits
//   TECLADO_NUMERO_BASE_X=50            a text field: its baseline origin,
//   TECLADO_NUMERO_BASE_Y=260           besides _RECT (its plain field), _X, _Y
//   HISTORICO_PRIMEIRA_Y=158            the history window's first listed
//   HISTORICO_PASSO=19                  line's baseline and the step down
//   PROCURA_PRIMEIRA_X=10               the search result's first line's
//   PROCURA_PRIMEIRA_Y=144              baseline origin, the step down and
//   PROCURA_PASSO=20                    the distance to its second column
//   PROCURA_ENTRE_COLUNAS=240
//   COR_LARANJA_R=240                   an overlay colour, 0..255 a channel
//   COR_LARANJA_G=160
//   COR_LARANJA_B=75
//   TEXTO_VALOR_MENSAGEM_SEM_LIGACAO_AO_SERVIDOR_RECT="20 427 407 454"
//                                       a fixed message as its screen draws
//                                       it in its field, in the screen's
//                                       font at the scale the field fits it
//                                       to: the box cv::getTextSize gives
//                                       (esq topo dir fundo: x to x + width,
//                                       y - height to y + baseline); the
//                                       ink lies within it, a pixel or three
//                                       in from its sides
//
// A name is the screen's prefix (MENU, TECLADO, LEITOR, CRIAR, VALOR,
// PROCURA, HISTORICO, QWERTY) and the entry's `nome` in upper case, any
// character other than a letter or digit made "_"; a text's name is "TEXTO_",
// its screen and field, and the text itself made so. An entry whose name was
// already given on its screen gets "_2", "_3"... (kValorSaldo2 is
// VALOR_SALDO_2). Exits 1, printing nothing, when two entries still end with
// the same name.
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <vector>

#include "register/armazem.h"
#include "register/estorno.h"
#include "register/transferencia.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

class Output {
 public:
  // Adds NAME=VALUE; remembers a clash to report at the end.
  void value(const std::string& name, long v) { add(name, std::to_string(v)); }
  void list(const std::string& name, const std::vector<int>& values) {
    std::string s = "\"";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) s += ' ';
      s += std::to_string(values[i]);
    }
    add(name, s + "\"");
  }

  // The rectangle and its middle point under NAME_.
  void rectangle(const std::string& name, const Retangulo& r) {
    list(name + "_RECT", {r.esq, r.topo, r.dir, r.fundo});
    // The pixels hit are esq+1..dir and topo+1..fundo.
    value(name + "_X", (r.esq + 1 + r.dir) / 2);
    value(name + "_Y", (r.topo + 1 + r.fundo) / 2);
  }

  // `s` in upper case, any character other than a letter or digit made "_".
  static std::string upper(const std::string& s) {
    std::string u;
    for (const char ch : s) {
      const unsigned char c = static_cast<unsigned char>(ch);
      u += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
    }
    return u;
  }

  // The screen's name for `name`: "_2", "_3"... after a repeated one.
  std::string screen_name(const std::string& screen, const char* name) {
    const std::string base = screen + "_" + upper(name);
    std::string n = base;
    for (int k = 2; !entries_.insert(n).second; ++k) n = base + "_" + std::to_string(k);
    return n;
  }

  void button(const std::string& screen, const Botao& b) { rectangle(screen_name(screen, b.nome), b.r); }

  void field(const std::string& screen, const CampoTexto& c) {
    const std::string n = screen_name(screen, c.nome);
    rectangle(n, c.area);
    value(n + "_BASE_X", c.x);
    value(n + "_BASE_Y", c.y);
  }

  // Text `s` as its screen draws it in field `c` of `screen` in font `f`
  // (never cut: messages are made smaller, as Corte::kNenhum). A text given
  // twice for the same field is printed once.
  void text(const std::string& screen, const CampoTexto& c, const std::string& s, const Fonte& f) {
    const std::string name = "TEXTO_" + upper(screen + "_" + c.nome + "_" + s) + "_RECT";
    if (!texts_.insert(name).second) return;
    const Ajuste a = ajustar(s, f, c, Corte::kNenhum);
    int base = 0;
    // escrever draws a thickness of 0 as 1.
    const cv::Size t = cv::getTextSize(a.texto, cv::FONT_HERSHEY_SIMPLEX, a.escala,
                                       f.espessura > 0 ? f.espessura : 1, &base);
    list(name, {c.x, c.y - t.height, c.x + t.width, c.y + base});
  }

  void colour(const std::string& name, const cv::Scalar& bgr) {
    value("COR_" + name + "_R", static_cast<long>(bgr[2]));
    value("COR_" + name + "_G", static_cast<long>(bgr[1]));
    value("COR_" + name + "_B", static_cast<long>(bgr[0]));
  }

  void comment(const std::string& s) { lines_.push_back("# " + s); }

  // Prints everything; false (nothing printed) when a name came twice.
  bool print() const {
    if (!repeated_.empty()) {
      for (const auto& n : repeated_) std::fprintf(stderr, "tabelas: nome repetido %s\n", n.c_str());
      return false;
    }
    for (const auto& l : lines_) std::printf("%s\n", l.c_str());
    return std::fflush(stdout) == 0;
  }

 private:
  void add(const std::string& name, const std::string& v) {
    if (!names_.insert(name).second) repeated_.push_back(name);
    lines_.push_back(name + "=" + v);
  }

  std::vector<std::string> lines_;
  std::set<std::string> names_;    // every assignment's name
  std::set<std::string> entries_;  // every entry's name, before its suffixes
  std::set<std::string> texts_;    // every text's name
  std::vector<std::string> repeated_;
};

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "uso: tabelas\n");
    return 2;
  }
  Output s;
  s.comment("tabelas: src/ui/retangulos.h, src/ui/desenho.h");
  s.value("ECRA_LARGURA", kLarguraEcra);
  s.value("ECRA_ALTURA", kAlturaEcra);
  s.value("QWERTY_LARGURA", kLarguraQwerty);
  s.value("QWERTY_ALTURA", kAlturaQwerty);

  for (const Botao& b : kMenu) s.button("MENU", b);
  s.field("MENU", kMenuMensagem);
  s.field("MENU", kMenuPergunta);
  s.field("MENU", kMenuConfirmar);

  for (const Botao& b : kTeclado) s.button("TECLADO", b);
  s.field("TECLADO", kTecladoNumero);
  s.field("TECLADO", kTecladoMensagem);
  s.field("TECLADO", kTecladoPergunta);
  s.field("TECLADO", kTecladoConfirmar);

  s.field("LEITOR", kLeitorNumero);

  for (const Botao& b : kCriar) s.button("CRIAR", b);
  s.field("CRIAR", kCriarNumero);
  s.field("CRIAR", kCriarMensagem);
  s.field("CRIAR", kCriarProcurado);

  for (const Botao& b : kValor) s.button("VALOR", b);
  s.field("VALOR", kValorSaldo);
  s.field("VALOR", kValorSaldo2);
  s.field("VALOR", kValorCartao);
  s.field("VALOR", kValorMontante);
  s.field("VALOR", kValorNome);
  s.field("VALOR", kValorMensagem);

  s.button("PROCURA", kProcuraFechar);
  s.field("PROCURA", kProcuraTexto);
  s.rectangle(s.screen_name("PROCURA", "lista"), kProcuraLista);
  s.value("PROCURA_PRIMEIRA_X", kProcuraColunas.x);
  s.value("PROCURA_PRIMEIRA_Y", kProcuraColunas.y);
  s.value("PROCURA_PASSO", kProcuraColunas.passo);
  s.value("PROCURA_ENTRE_COLUNAS", kProcuraColunas.entre_colunas);

  s.button("HISTORICO", kHistoricoFechar);
  s.field("HISTORICO", kHistoricoCartao);
  s.rectangle(s.screen_name("HISTORICO", "lista"), kHistoricoLista);
  s.value("HISTORICO_PRIMEIRA_Y", kHistoricoColunas.primeira_y);
  s.value("HISTORICO_PASSO", kHistoricoColunas.passo);

  for (const Botao& b : kQwerty) s.button("QWERTY", b);
  for (const Botao& b : kQwertyAcentos) s.button("QWERTY", b);
  s.field("QWERTY", kQwertyTexto);
  s.field("QWERTY", kQwertyLegenda);

  // The menu's one-line messages (the big font, in its message field), and
  // the second line of the reversal's question (the small font).
  s.comment("textos: src/register/estorno.cpp, src/ui/ecras.h");
  for (const Recusa r : {Recusa::kSemOperacao, Recusa::kJaEstornada, Recusa::kCartaoAnulado,
                         Recusa::kSaldoGasto, Recusa::kAcimaDoMaximo, Recusa::kErroLeitura,
                         Recusa::kErroDiario, Recusa::kErroGravacao, Recusa::kTransferencia})
    s.text("MENU", kMenuMensagem, texto_recusa(r), font);
  s.text("MENU", kMenuMensagem, kMsgSemLigacao, font);
  s.text("MENU", kMenuConfirmar, kMsgConfirmarEstorno, font_mini);
  // A transfer's steps and refusals on the keypad's message field.
  s.comment("textos: src/register/transferencia.cpp, src/ui/ecras.h");
  s.text("TECLADO", kTecladoMensagem, kMsgCartaoAntigo, font);
  s.text("TECLADO", kTecladoMensagem, kMsgCartaoNovo, font);
  for (const RecusaTransferencia r : {RecusaTransferencia::kMesmoCartao, RecusaTransferencia::kAntigoInativo,
                                      RecusaTransferencia::kNovoInativo, RecusaTransferencia::kSemSaldo,
                                      RecusaTransferencia::kAcimaDoMaximo})
    s.text("TECLADO", kTecladoMensagem, texto_recusa_transferencia(r), font);
  s.text("TECLADO", kTecladoConfirmar, kMsgConfirmarTransferencia, font_mini);
  // The amount screen's refusals (the big font, in its message field).
  s.text("VALOR", kValorMensagem, kMsgSemLigacao, font);
  s.text("VALOR", kValorMensagem, kMsgErroDiario, font);
  for (const Resposta r : {Resposta::kAcimaDoMaximo, Resposta::kSemLigacao, Resposta::kErro,
                           Resposta::kErroLeitura, Resposta::kErroGravacao})
    s.text("VALOR", kValorMensagem, texto_resposta(r), font);

  s.colour("LARANJA", kLaranja);
  s.colour("VERMELHO_CLARO", kVermelhoClaro);
  s.colour("PRETO", kPreto);
  s.colour("VERMELHO", kVermelho);
  return s.print() ? 0 : 1;
}
