// The printer commands: the bytes of printer/escpos.h, written to hPort one
// byte per write, in order, at the moment of the call. A failed write gives
// the printout up (printer/porta.h): the rest of its commands go nowhere;
// with no port open nothing goes out.
#include "printer/comandos.h"

#include "funcoes.h"
#include "platform/charset.h"
#include "printer/escpos.h"
#include "printer/pagina.h"
#include "printer/porta.h"

namespace {

void escrever(const std::string& bytes) {
  for (char c : bytes) {
    const long n = escrever_porta(&c, 1);
    written = n < 0 ? 0 : n;
  }
}

}  // namespace

void enter(int numero) { escrever(escpos::bytes_enter(numero)); }

void cut_paper() {
  escrever(escpos::bytes_cut());
  // Every cut ends a printout and gives the port a fresh open.
  fechar_porta();
  set_com_pin();
}

void sublinhar(int numero_linhas, int modo) { escrever(escpos::bytes_sublinhar(numero_linhas, modo)); }

void justificar(int modo) { escrever(escpos::bytes_justificar(modo)); }

void altura(int tamanho, int modo) { escrever(escpos::bytes_altura(tamanho, modo)); }

void abrir_gaveta() { escrever(escpos::bytes_gaveta()); }

void pagina_codigo(int n) { escrever(escpos::bytes_pagina(n)); }

std::string NomesImpressos::operator()(std::string_view nome) {
  if (charset::is_ascii(nome)) return std::string(nome);
  const Pagina p = static_cast<Pagina>(pagina_impressora);
  if (!pagina_enviada_) {
    // The page stays selected until the printer is reset or switched off:
    // sent again in every printout that needs it.
    pagina_codigo(pagina_impressora);
    pagina_enviada_ = true;
  }
  return na_pagina(nome, p);
}
