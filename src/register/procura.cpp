#include "register/procura.h"

#include <string>

#include "funcoes.h"
#include "platform/charset.h"
#include "platform/lines.h"
#include "register/registo.h"

namespace {

// The name as a C string holds it: up to its first NUL byte, if any.
std::string_view ate_nul(const std::string& s) {
  const std::size_t fim = s.find('\0');
  return std::string_view(s).substr(0, fim == std::string::npos ? s.size() : fim);
}

}  // namespace

Status procurar_nomes(std::string_view procurado,
                      const std::function<void(std::string_view nome, int cartao)>& achado) {
  // The register is read whole and closed before the caller shows anything,
  // so no file stays open while a result is on show.
  cliente = abrir_registo_leitura();
  std::string linha;
  Registo r;
  // charset::holds, with the search text folded once.
  const std::string chave = charset::fold(procurado);
  while (ler_linha(cliente, &linha)) {
    if (!parse_record(linha, &r)) continue;
    const std::string_view nome = ate_nul(r.nome);
    if (!chave.empty() && charset::fold(nome).find(chave) == std::string::npos) continue;
    achado(nome, r.cartao);
  }
  const int erro = cliente->error();
  cliente->close();
  cliente = nullptr;
  return erro != 0 ? falha_ao_ler_registo(erro) : Status();
}
