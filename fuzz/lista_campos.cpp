// Fuzz target: the customer list export. The input is the whole register
// file; imprimir_lista runs in a private working directory with a plain file
// COM1 standing in for the printer, and the list file it writes is compared
// byte for byte with the list built independently from the same bytes.
// Each run enters the private directory and goes back afterwards, so that
// libFuzzer's relative corpus paths keep working; a crash inside a run
// leaves its artifact there unless -artifact_prefix is an absolute path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "funcoes.h"
#include "linhas.h"
#include "printer/porta.h"
#include "recibos/lista_impressa.h"
#include "register/dinheiro.h"
#include "register/lista.h"

namespace {

void exigir(bool condicao) {
  if (!condicao) __builtin_trap();
}

std::string pasta;  // the private working directory
int origem = -1;    // the directory the fuzzer was started in
long execucoes = 0;

void limpar_pasta() {
  if (pasta.empty() || chdir(pasta.c_str()) != 0) return;
  fechar_porta();
  for (const char* f : {"COM1", "data_cliente.dat", "temp_cliente.dat", "Lista de clientes.csv"}) {
    std::remove(f);
  }
  if (chdir("/") == 0) rmdir(pasta.c_str());
}

void escrever_ficheiro(const char* nome, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(nome, "wb");
  exigir(f != nullptr);
  exigir(std::fwrite(data, 1, size, f) == size);
  exigir(std::fclose(f) == 0);
}

std::string ler_ficheiro(const char* nome) {
  std::string s;
  FILE* f = std::fopen(nome, "rb");
  exigir(f != nullptr);
  char bloco[4096];
  std::size_t n;
  while ((n = std::fread(bloco, 1, sizeof bloco, f)) > 0) s.append(bloco, n);
  std::fclose(f);
  return s;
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

// Whether `v` is well-formed UTF-8 as RFC 3629 has it (no overlong form,
// no surrogate, nothing past U+10FFFF), by the RFC's table of byte ranges.
bool utf8_valido(std::string_view v) {
  const auto u = [&](std::size_t j) { return static_cast<unsigned char>(v[j]); };
  for (std::size_t k = 0; k < v.size();) {
    const unsigned char b0 = u(k);
    std::size_t n = 1;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b0 < 0x80) {
      ++k;
      continue;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (k + n > v.size() || u(k + 1) < lo || u(k + 1) > hi) return false;
    for (std::size_t j = 2; j < n; ++j) {
      if (u(k + j) < 0x80 || u(k + j) > 0xBF) return false;
    }
    k += n;
  }
  return true;
}

// A field as the list shows it: a C string, cut at `max` bytes; a field
// that is UTF-8 is cut before the character the cut would split.
std::string mostrado(std::string_view v, std::size_t max) {
  const std::size_t nul = v.find('\0');
  if (nul != std::string_view::npos) v = v.substr(0, nul);
  if (v.size() <= max) return std::string(v);
  std::size_t corte = max;
  if (utf8_valido(v)) {
    while (corte > 0 && (static_cast<unsigned char>(v[corte]) & 0xC0) == 0x80) --corte;
  }
  return std::string(v.substr(0, corte));
}

// A field of the list file, with its ";": quoted as the journal quotes a
// field (a double quote doubled) when it holds ";" or a double quote.
std::string csv(const std::string& v) {
  if (v.find_first_of(";\"") == std::string::npos) return v + ";";
  std::string s = "\"";
  for (const char c : v) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\";";
}

// The list file for a register of these bytes.
std::string lista_esperada(std::string_view registo) {
  std::string out = "Numero do cartao;Numero de pontos;Nome do cliente;\r\n";
  __int128 total = 0;
  bool primeira = true;
  for (const LinhaReferencia& l : linhas_referencia(registo)) {
    const std::string_view linha = l.texto;
    if (primeira) {
      primeira = false;
      continue;
    }
    if (linha.empty() || linha[0] != '1') continue;
    std::size_t p = linha.size() < 2 ? linha.size() : 2;
    const std::string_view cartao = campo(linha, &p);
    const std::string_view saldo = campo(linha, &p);
    const std::string_view nome = campo(linha, &p);
    total += ler_centimos(saldo.data(), saldo.size());
    out += csv(mostrado(cartao, 19)) + csv(mostrado(saldo, 9)) + csv(mostrado(nome, 169)) + "\r\n";
  }
  if (total > INT64_MAX) total = INT64_MAX;
  if (total < INT64_MIN) total = INT64_MIN;
  out += "Total de saldo:    " + texto_euros(static_cast<std::int64_t>(total)) + " euros\r\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  struct stat st;
  if (!base || !*base) base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  std::string modelo = std::string(base) + "/tolvenar-fuzz-lista-XXXXXX";
  exigir(mkdtemp(modelo.data()) != nullptr);
  pasta = modelo;
  origem = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  exigir(origem >= 0);
  exigir(chdir(pasta.c_str()) == 0);
  std::atexit(limpar_pasta);

  FILE* porta = std::fopen("COM1", "w");
  exigir(porta != nullptr);
  std::fclose(porta);
  std::snprintf(nome_com, sizeof nome_com, "%s", "COM1");
  velocidade = 9600;
  set_com_pin();
  exigir(hPort != serial::kInvalid);
  exigir(fchdir(origem) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exigir(chdir(pasta.c_str()) == 0);
  if (++execucoes % 256 == 0) exigir(::truncate("COM1", 0) == 0);
  escrever_ficheiro("data_cliente.dat", data, size);
  imprimir_lista();
  exigir(cliente == nullptr);
  exigir(hPort != serial::kInvalid);  // the cut reopened the printer port
  exigir(buffer[0] == '\0');          // every text was sent
  const std::string lista = ler_ficheiro(kFicheiroLista);
  exigir(lista == lista_esperada(std::string_view(reinterpret_cast<const char*>(data), size)));
  exigir(fchdir(origem) == 0);
  return 0;
}
