// The printer's command set (ESC/POS). Each command writes its bytes straight
// to hPort, one byte per write, when called; text waiting in buffer is not
// touched.
#pragma once

#include <string>
#include <string_view>

void enter(int numero);                       // numero line feeds (none if <= 0)
void cut_paper();                             // ESC i, then closes and reopens the port
void sublinhar(int numero_linhas, int modo);  // underline on (modo 1) / off
void justificar(int modo);                    // 0 left, 1 centre, 2 right
void altura(int tamanho, int modo);           // character size step (modo 1) / normal (0)
void abrir_gaveta();                          // cash drawer pulse: 1B 70 00 28 30
void pagina_codigo(int n);                    // ESC t n: character code page n

// The names of one printout in the configured code page (pagina_impressora,
// printer/pagina.h). The first name that is not ASCII sends ESC t with that
// page before its bytes are given; a printout of ASCII names sends nothing
// more than it always did. One object per printout.
class NomesImpressos {
 public:
  // `nome` (a name's bytes as the register holds them) as the printer
  // prints it: ASCII as it is, else in the page's bytes.
  std::string operator()(std::string_view nome);

 private:
  bool pagina_enviada_ = false;
};
