// Fuzz target: the card-reader string reader. Each input byte is one key
// code; a first byte with its low bit set makes the codes two bytes wide
// instead (signed), so that codes beyond 8 bits and negative ones are fed
// too. Every completed string is checked against a model of the reader.
#include "screens/leitor_cartao.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void exigir(bool condicao) {
  if (!condicao) __builtin_trap();
}

// The reader as its contract states it: the leading character is dropped
// (a "_" there ends an empty string), up to eight characters are kept, more
// drop the whole string, and the number is the text's atoi value, never
// negative: a sign is no digit.
class Modelo {
 public:
  bool tecla(int codigo, int* numero) {
    const char c = static_cast<char>(codigo & 0xFF);
    if (primeiro_) {
      primeiro_ = false;
      if (c != '_') return false;
    } else if (c != '_') {
      texto_.push_back(c);
      return false;
    }
    *numero = 0;
    if (texto_.size() <= 8) {
      const long v = std::strtol(texto_.c_str(), nullptr, 10);
      *numero = v > 0 ? static_cast<int>(v) : 0;
    }
    texto_.clear();
    primeiro_ = true;
    return true;
  }

 private:
  std::string texto_;
  bool primeiro_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool largos = (data[0] & 1) != 0;
  LeitorCartao leitor;
  Modelo modelo;
  int ultimo = 0;
  for (std::size_t k = 1; k < size;) {
    int codigo;
    if (largos && k + 1 < size) {
      codigo = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[k] | (data[k + 1] << 8)));
      k += 2;
    } else {
      codigo = data[k];
      k += 1;
    }
    int esperado = -1;
    const bool fim = leitor.tecla(codigo);
    exigir(fim == modelo.tecla(codigo, &esperado));
    if (fim) {
      exigir(leitor.numero() >= 0 && leitor.numero() <= 99999999);
      exigir(leitor.numero() == esperado);
      ultimo = leitor.numero();
    } else {
      // The last completed number stays until the next string ends.
      exigir(leitor.numero() == ultimo);
    }
  }
  return 0;
}
