// Fuzz target: the configuration reader. The input is the whole of
// data_config.dat. Besides the bounds of the two name arrays, the values are
// compared with the same read sequence done by the C library's own fgets
// over the bytes (CR LF turned into LF first, as text mode reads them).
#include "shell/config.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "register/dinheiro.h"

namespace {

constexpr std::int64_t kLimite = 1000000000000000;  // 10^15

void exigir(bool condicao) {
  if (!condicao) __builtin_trap();
}

std::string sem_cr(const std::uint8_t* data, std::size_t size) {
  std::string s;
  for (std::size_t k = 0; k < size; ++k) {
    const bool cr_lf = data[k] == '\r' && k + 1 < size && data[k + 1] == '\n';
    if (!cr_lf) s.push_back(static_cast<char>(data[k]));
  }
  return s;
}

Configuracao referencia(std::string bytes) {
  Configuracao c;
  if (bytes.empty()) return c;  // every read is past the end
  FILE* f = fmemopen(bytes.data(), bytes.size(), "r");
  if (!f) __builtin_trap();
  char linha[200];
  (void)std::fgets(linha, sizeof linha, f);
  if (std::fgets(linha, sizeof linha, f)) c.leitura_cartao = std::atoi(linha);
  (void)std::fgets(c.nome_com, 5, f);
  (void)std::fgets(linha, sizeof linha, f);
  (void)std::fgets(linha, sizeof linha, f);
  if (std::fgets(c.nome_velocidade, 8, f)) c.velocidade = std::atoi(c.nome_velocidade);
  (void)std::fgets(linha, sizeof linha, f);
  if (std::fgets(linha, sizeof linha, f)) {
    c.percentagem = static_cast<float>(std::atof(linha));
    c.percentagem_ppm = ler_ppm(linha);
  }
  std::fclose(f);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Configuracao c = ler_configuracao(std::string(reinterpret_cast<const char*>(data), size));

  // The names are C strings well inside their arrays: four characters of
  // the port name, seven of the speed.
  exigir(std::memchr(c.nome_com, '\0', sizeof c.nome_com) != nullptr);
  exigir(std::memchr(c.nome_velocidade, '\0', sizeof c.nome_velocidade) != nullptr);
  exigir(strnlen(c.nome_com, sizeof c.nome_com) <= 4);
  exigir(strnlen(c.nome_velocidade, sizeof c.nome_velocidade) <= 7);
  for (std::size_t k = 5; k < sizeof c.nome_com; ++k) exigir(c.nome_com[k] == '\0');
  for (std::size_t k = 8; k < sizeof c.nome_velocidade; ++k) exigir(c.nome_velocidade[k] == '\0');
  exigir(c.percentagem_ppm >= -kLimite && c.percentagem_ppm <= kLimite);

  const Configuracao e = referencia(sem_cr(data, size));
  exigir(std::memcmp(c.nome_com, e.nome_com, sizeof c.nome_com) == 0);
  exigir(std::memcmp(c.nome_velocidade, e.nome_velocidade, sizeof c.nome_velocidade) == 0);
  exigir(c.leitura_cartao == e.leitura_cartao);
  exigir(c.velocidade == e.velocidade);
  exigir(c.percentagem_ppm == e.percentagem_ppm);
  // Both floats come from the same atof; NaN compares unequal to itself.
  exigir(std::memcmp(&c.percentagem, &e.percentagem, sizeof c.percentagem) == 0);
  return 0;
}
