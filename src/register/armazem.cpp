#include "register/armazem.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

const char* texto_resposta(Resposta r) {
  switch (r) {
    case Resposta::kOk:
      return "";
    case Resposta::kNaoEncontrado:
      return "Cartao nao encontrado";
    case Resposta::kJaExiste:
      return "Cartao ja registado";
    case Resposta::kAcimaDoMaximo:
      return "Saldo maximo excedido";
    case Resposta::kRecusado:
      return "Operacao recusada";
    case Resposta::kSemLigacao:
      return "Sem ligacao a base de dados";
    case Resposta::kErro:
      return "Erro na base de dados: nada foi alterado";
    case Resposta::kErroLeitura:
      return "Erro ao ler: nada foi alterado";
    case Resposta::kErroGravacao:
      return "Erro ao gravar: nada foi alterado";
    case Resposta::kErroDiario:
      return "Erro no diario: nada foi alterado";
  }
  return "";
}

namespace {

// Fills b[0..n) from the kernel's random source (getrandom, present since
// Linux 3.17; it blocks only until the pool is first seeded at boot).
// False when it gives no bytes.
bool bytes_aleatorios(unsigned char* b, std::size_t n) {
  std::size_t feito = 0;
  while (feito < n) {
    const ssize_t k = getrandom(b + feito, n - feito, 0);
    if (k > 0) {
      feito += static_cast<std::size_t>(k);
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string novo_op_id() {
  unsigned char b[16];
  // An identity that is not random could repeat one already applied, and
  // that change would then be lost: better no operation at all.
  if (!bytes_aleatorios(b, sizeof b)) std::abort();
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(32);
  for (const unsigned char c : b) {
    s.push_back(kHex[c >> 4]);
    s.push_back(kHex[c & 15]);
  }
  return s;
}
