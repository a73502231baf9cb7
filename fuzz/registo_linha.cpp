// Fuzz target: the register's line rule. The input is split by parse_record
// as one line, then read through ler_linha as a whole file (a memory file
// read in blocks of several sizes) and every line it yields is split again. Each result is checked against an
// independent reading of the same bytes; a broken rule traps.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "linhas.h"
#include "register/dinheiro.h"
#include "register/registo.h"

namespace {

constexpr std::int64_t kLimite = 1000000000000000;  // 10^15 cents

void exigir(bool condicao) {
  if (!condicao) __builtin_trap();
}

// The card field read as atoi would read it, through strtoll on a
// NUL-terminated copy (strtoll saturates where atoi overflows).
bool cartao_referencia(const std::string& campo, int* valor) {
  const std::string copia(campo.c_str());  // up to the first NUL, as a C string
  errno = 0;
  const long long v = std::strtoll(copia.c_str(), nullptr, 10);
  if (v < 1 || v > INT_MAX) return false;
  *valor = static_cast<int>(v);
  return true;
}

// The field that starts at p: up to the next '#' or the end of the line.
std::string_view campo(std::string_view linha, std::size_t* p) {
  if (*p >= linha.size()) return {};
  const std::size_t fim = linha.find('#', *p);
  const std::size_t ate = fim == std::string_view::npos ? linha.size() : fim;
  const std::string_view v = linha.substr(*p, ate - *p);
  *p = fim == std::string_view::npos ? linha.size() : fim + 1;
  return v;
}

void verificar_registo(std::string_view linha) {
  Registo r;
  // Stale content from an earlier line must never survive the split.
  r.ativo = true;
  r.cartao_texto = "stale#";
  r.cartao_valido = true;
  r.cartao = -7;
  r.saldo_texto = "stale#";
  r.saldo = 12345;
  r.nome = "stale#";
  const bool ativo = parse_record(linha, &r);
  exigir(ativo == r.ativo);
  exigir(ativo == (!linha.empty() && linha[0] == '1'));

  if (!ativo) {
    exigir(r.cartao_texto.empty() && r.saldo_texto.empty() && r.nome.empty());
    exigir(!r.cartao_valido && r.cartao == 0 && r.saldo == 0);
    return;
  }

  for (const std::string* s : {&r.cartao_texto, &r.saldo_texto, &r.nome}) {
    exigir(s->find('#') == std::string::npos);
    exigir(s->size() <= linha.size());
  }

  // The fields as an independent split finds them.
  std::size_t p = linha.size() < 2 ? linha.size() : 2;
  const std::string_view cartao = campo(linha, &p);
  const std::string_view saldo = campo(linha, &p);
  const std::string_view nome = campo(linha, &p);
  exigir(r.cartao_texto == cartao);
  exigir(r.saldo_texto == saldo);
  exigir(r.nome == nome);

  int esperado = 0;
  const bool valido = cartao_referencia(r.cartao_texto, &esperado);
  exigir(r.cartao_valido == valido);
  exigir(r.cartao_valido ? (r.cartao >= 1 && r.cartao == esperado) : r.cartao == 0);

  exigir(r.saldo >= -kLimite && r.saldo <= kLimite);
  exigir(r.saldo == ler_centimos(r.saldo_texto.data(), r.saldo_texto.size()));
}

// Reads the bytes as a file and checks that the lines are exactly the
// input's lines (linhas.h), and only a last line without a line end is
// reported as such. `bloco` is the reader's block
// size, small so that lines and CR LF pairs cross block ends.
void verificar_ficheiro(const std::uint8_t* data, std::size_t size, std::size_t bloco) {
  const int fd = ::memfd_create("registo", MFD_CLOEXEC);
  if (fd < 0) return;
  exigir(::write(fd, data, size) == static_cast<ssize_t>(size));
  LineReader f(bloco);
  f.adopt(fd);
  const std::string_view todo(reinterpret_cast<const char*>(data), size);
  const std::vector<LinhaReferencia> esperadas = linhas_referencia(todo);
  std::size_t k = 0;
  std::string linha;
  bool sem_fim = true;
  while (ler_linha(&f, &linha, &sem_fim)) {
    exigir(k < esperadas.size());
    exigir(linha == esperadas[k].texto);
    exigir(sem_fim == esperadas[k].sem_fim);
    ++k;
    verificar_registo(linha);
  }
  exigir(k == esperadas.size());
  exigir(f.at_end());
  exigir(linha.empty() && !sem_fim);
  // The end stays the end.
  exigir(!ler_linha(&f, &linha));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  verificar_registo(std::string_view(reinterpret_cast<const char*>(data), size));
  verificar_ficheiro(data, size, LineReader::kBlock);
  verificar_ficheiro(data, size, 1);
  verificar_ficheiro(data, size, 2 + size % 31);
  return 0;
}
