// tabelas: prints the screens' own tables (src/ui/retangulos.h), the overlay
// colours (src/ui/desenho.h) and the picture sizes as shell assignments, so
// the end-to-end tests and the benchmarks click and look where the terminal
// itself hits and draws, never at hand-copied places.
//
//   tabelas        prints the assignments on standard output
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
//   COR_LARANJA_R=240                   an overlay colour, 0..255 a channel
//   COR_LARANJA_G=160
//   COR_LARANJA_B=75
//
// A name is the screen's prefix (MENU, TECLADO, LEITOR, CRIAR, VALOR,
// PROCURA, QWERTY) and the entry's `nome` in upper case, any character other
// than a letter or digit made "_". An entry whose name was already given on
// its screen gets "_2", "_3"... (kValorSaldo2 is VALOR_SALDO_2). Exits 1,
// printing nothing, when two entries still end with the same name.
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ui/desenho.h"
#include "ui/retangulos.h"

namespace {

class Saida {
 public:
  // Adds NAME=VALUE; remembers a clash to report at the end.
  void valor(const std::string& nome, long v) { juntar(nome, std::to_string(v)); }
  void lista(const std::string& nome, const std::vector<int>& vs) {
    std::string s = "\"";
    for (std::size_t i = 0; i < vs.size(); ++i) {
      if (i) s += ' ';
      s += std::to_string(vs[i]);
    }
    juntar(nome, s + "\"");
  }

  // The rectangle and its middle point under NAME_.
  void retangulo(const std::string& nome, const Retangulo& r) {
    lista(nome + "_RECT", {r.esq, r.topo, r.dir, r.fundo});
    // The pixels hit are esq+1..dir and topo+1..fundo.
    valor(nome + "_X", (r.esq + 1 + r.dir) / 2);
    valor(nome + "_Y", (r.topo + 1 + r.fundo) / 2);
  }

  // The screen's name for `nome`: "_2", "_3"... after a repeated one.
  std::string nome_no_ecra(const std::string& ecra, const char* nome) {
    std::string base = ecra + "_";
    for (const char* p = nome; *p; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      base += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
    }
    std::string n = base;
    for (int k = 2; !dados_.insert(n).second; ++k) n = base + "_" + std::to_string(k);
    return n;
  }

  void botao(const std::string& ecra, const Botao& b) { retangulo(nome_no_ecra(ecra, b.nome), b.r); }

  void campo(const std::string& ecra, const CampoTexto& c) {
    const std::string n = nome_no_ecra(ecra, c.nome);
    retangulo(n, c.area);
    valor(n + "_BASE_X", c.x);
    valor(n + "_BASE_Y", c.y);
  }

  void cor(const std::string& nome, const cv::Scalar& bgr) {
    valor("COR_" + nome + "_R", static_cast<long>(bgr[2]));
    valor("COR_" + nome + "_G", static_cast<long>(bgr[1]));
    valor("COR_" + nome + "_B", static_cast<long>(bgr[0]));
  }

  void comentario(const std::string& s) { linhas_.push_back("# " + s); }

  // Prints everything; false (nothing printed) when a name came twice.
  bool imprimir() const {
    if (!repetidos_.empty()) {
      for (const auto& n : repetidos_) std::fprintf(stderr, "tabelas: nome repetido %s\n", n.c_str());
      return false;
    }
    for (const auto& l : linhas_) std::printf("%s\n", l.c_str());
    return std::fflush(stdout) == 0;
  }

 private:
  void juntar(const std::string& nome, const std::string& v) {
    if (!nomes_.insert(nome).second) repetidos_.push_back(nome);
    linhas_.push_back(nome + "=" + v);
  }

  std::vector<std::string> linhas_;
  std::set<std::string> nomes_;  // every assignment's name
  std::set<std::string> dados_;  // every entry's name, before its suffixes
  std::vector<std::string> repetidos_;
};

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "uso: tabelas\n");
    return 2;
  }
  Saida s;
  s.comentario("tabelas: src/ui/retangulos.h, src/ui/desenho.h");
  s.valor("ECRA_LARGURA", kLarguraEcra);
  s.valor("ECRA_ALTURA", kAlturaEcra);
  s.valor("QWERTY_LARGURA", kLarguraQwerty);
  s.valor("QWERTY_ALTURA", kAlturaQwerty);

  for (const Botao& b : kMenu) s.botao("MENU", b);
  s.campo("MENU", kMenuMensagem);

  for (const Botao& b : kTeclado) s.botao("TECLADO", b);
  s.campo("TECLADO", kTecladoNumero);
  s.campo("TECLADO", kTecladoMensagem);

  s.campo("LEITOR", kLeitorNumero);

  for (const Botao& b : kCriar) s.botao("CRIAR", b);
  s.campo("CRIAR", kCriarNumero);
  s.campo("CRIAR", kCriarMensagem);

  for (const Botao& b : kValor) s.botao("VALOR", b);
  s.campo("VALOR", kValorSaldo);
  s.campo("VALOR", kValorSaldo2);
  s.campo("VALOR", kValorCartao);
  s.campo("VALOR", kValorMontante);
  s.campo("VALOR", kValorNome);
  s.campo("VALOR", kValorMensagem);

  s.botao("PROCURA", kProcuraFechar);
  s.campo("PROCURA", kProcuraTexto);
  s.retangulo(s.nome_no_ecra("PROCURA", "lista"), kProcuraLista);

  for (const Botao& b : kQwerty) s.botao("QWERTY", b);
  s.campo("QWERTY", kQwertyTexto);

  s.cor("LARANJA", kLaranja);
  s.cor("VERMELHO_CLARO", kVermelhoClaro);
  s.cor("PRETO", kPreto);
  s.cor("VERMELHO", kVermelho);
  return s.imprimir() ? 0 : 1;
}
