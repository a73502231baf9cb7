/*
 * Extends sealed journal text with new lines in one pass. The seal that ends the old text starts
 * the chain, and each newly sealed line hands its own seal to the next, so lines must come in
 * their final order.
 */
#include "support/sealed_journal.h"

#include <string_view>

#include "register/diario.h"
#include "register/selo.h"

namespace {

// The seal of the newest journal line of `texto` ("" none).
std::string ultimo_selo(const std::string& texto) {
  std::string selo;
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t fim = texto.find_first_of("\r\n", inicio);
    if (fim == std::string::npos) fim = texto.size();
    Movimento m;
    if (ler_movimento(std::string_view(texto).substr(inicio, fim - inicio), &m)) selo = m.selo;
    // After CR LF this lands on the LF, so the next round reads an empty line between the two.
    inicio = fim + 1;
  }
  return selo;
}

}  // namespace

std::string sealed(const std::string& antes, const std::string& novas) {
  std::string out = antes;
  std::string anterior = ultimo_selo(antes);
  std::size_t inicio = 0;
  while (inicio < novas.size()) {
    std::size_t fim = novas.find_first_of("\r\n", inicio);
    if (fim == std::string::npos) fim = novas.size();
    std::size_t depois = fim;
    // CR, LF or CR LF counts as one line end and is copied unchanged: in "a\r\nb", fim is 1 and
    // depois 3.
    if (depois < novas.size() && novas[depois] == '\r') ++depois;
    if (depois < novas.size() && novas[depois] == '\n') ++depois;
    const std::string linha = novas.substr(inicio, fim - inicio);
    const std::string fim_linha = novas.substr(fim, depois - fim);
    if (inicio == 0 && linha == kCabecalhoDiario) {
      out += kCabecalhoDiarioSelado;
    } else {
      const std::string selada = selar_linha(linha, anterior);
      // The seal is the last kTamanhoSelo characters of the sealed line.
      anterior = selada.substr(selada.size() - kTamanhoSelo);
      out += selada;
    }
    out += fim_linha;
    inicio = depois;
  }
  return out;
}
