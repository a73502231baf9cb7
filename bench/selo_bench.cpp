// What the journal's seal costs, each figure beside a reference measured in
// the same run:
//
//  1. An operation (look-up pass on a register of 1,000 lines, one changed
//     record, its journal line appended and fsynced, durable commit) with
//     its line sealed, against the same operation with the line appended
//     unsealed as before the seal; 1,000 of each, by turns, medians.
//  2. tolvenar_base verificar's check (conferir_ficheiros: every seal of a
//     journal of 1,000,000 sealed lines, every balance of a register of
//     1,000,000 lines against its card's last line) against reading both
//     files whole once; median of 3. Also the start-up's check of the
//     seals alone (quebra_no_diario) on that journal.
//
//   selo_bench [directory]    (default: $TMPDIR or /tmp)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "funcoes.h"
#include "medida.h"
#include "register/conferencia.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/registo.h"
#include "register/selo.h"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;

// A register of `lines` lines: its heading, then card n with balance n
// cents... as the journal below leaves it.
void make_register(int lines) {
  FILE* f = std::fopen(kFicheiroRegisto, "w");
  std::fputs("Estado#Cartao#Saldo#Nome#\r\n", f);
  for (int n = 1; n < lines; ++n) {
    std::fprintf(f, "1#%d#%s#CLIENTE %d#\r\n", n, texto_euros(n + 100).c_str(), n);
  }
  std::fclose(f);
}

// A sealed journal of `lines` credits, card k (1 to cards) credited at line
// k and again every `cards` lines, the balance after each its line number
// plus 100 cents on the card's last line: the register above agrees.
void make_journal(int lines, int cards) {
  FILE* f = std::fopen(kFicheiroDiario, "w");
  std::fprintf(f, "%s\r\n", kCabecalhoDiarioSelado);
  std::string anterior;
  for (int n = 1; n <= lines; ++n) {
    Movimento m;
    m.numero = n;
    m.quando = "2026-12-16 09:00:00";
    m.op = Operacao::kCredito;
    m.cartao = (n - 1) % cards + 1;
    m.nome = "CLIENTE " + std::to_string(m.cartao);
    m.montante = 2000;
    m.creditado = 100;
    m.depois = m.cartao + 100;
    m.antes = *m.depois - 100;
    const std::string l = selar_linha(linha_diario(m), anterior);
    anterior = l.substr(l.size() - kTamanhoSelo);
    std::fprintf(f, "%s\r\n", l.c_str());
  }
  std::fclose(f);
}

// The look-up pass of card `target`, its journal line and the commit, as
// the amount screen makes them.
void operation(int target, int round) {
  Registo r;
  bool found = false;
  if (!passe_ate_cartao(target, &r, &found).ok() || !found) std::exit(2);
  const std::int64_t after = r.saldo % 100000 + round;
  escrever_linha(temp, linha_registo('1', target, texto_euros(after), r.nome));
  Movimento m;
  m.op = Operacao::kCredito;
  m.cartao = target;
  m.nome = r.nome;
  m.montante = 100;
  m.creditado = 5;
  m.antes = r.saldo;
  m.depois = after;
  if (!acrescentar_ao_diario(&m).ok()) std::exit(3);
  if (!gravar_passe().ok()) std::exit(4);
  concluir_no_diario();
}

long long read_whole(const char* path) {
  static std::unique_ptr<char[]> block(new char[1 << 20]);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  long long total = 0;
  ssize_t k;
  while ((k = ::read(fd, block.get(), 1 << 20)) > 0) total += k;
  ::close(fd);
  return total;
}

std::string fresh_dir(const std::string& base) {
  std::string d = base + "/tolvenar-bench-XXXXXX";
  if (!::mkdtemp(d.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  std::filesystem::current_path(d);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  const std::string origin = std::filesystem::current_path().string();

  std::printf("== an operation with its journal line, sealed and not (register of 1,000 lines) ==\n");
  {
    const std::string dir = fresh_dir(base);
    make_register(1000);
    make_journal(1000, 999);
    constexpr int kRuns = 1000;
    const int target = 500;
    operation(target, 0);  // warm the page cache
    std::vector<double> sealed, plain;
    for (int r = 1; r <= kRuns; ++r) {
      diario_selado = true;
      auto t0 = Clock::now();
      operation(target, r);
      sealed.push_back(ms_since(t0));
      diario_selado = false;
      t0 = Clock::now();
      operation(target, r);
      plain.push_back(ms_since(t0));
    }
    diario_selado = true;
    const double s = median(sealed), p = median(plain);
    std::printf("%6s %14s %14s %12s %8s\n", "runs", "sealed ms", "unsealed ms", "seal adds ms", "ratio");
    std::printf("%6d %14.3f %14.3f %12.3f %8.3f\n", kRuns, s, p, s - p, s / p);
    // The seal alone: the SHA-256 of one line after the one before it.
    const std::string linha = "12345;2026-12-16 09:00:00;CREDITO;;500;CLIENTE 500;1.00;0.05;5.00;5.05;";
    const std::string anterior(kTamanhoSelo, 'a');
    std::string selo;
    auto t0 = Clock::now();
    for (int k = 0; k < 100000; ++k) selo = selo_de(k % 2 ? anterior : selo, linha);
    std::printf("one seal alone (SHA-256 of %zu bytes): %.3f us\n", anterior.size() + linha.size(),
                ms_since(t0) * 1000.0 / 100000);
    std::fflush(stdout);
    std::filesystem::current_path(origin);
    std::filesystem::remove_all(dir);
  }

  std::printf("\n== verificar: a journal of 1,000,000 sealed lines, a register of 1,000,000 lines ==\n");
  {
    const std::string dir = fresh_dir(base);
    constexpr int kLines = 1000000;
    make_register(kLines);
    make_journal(kLines, kLines - 1);
    struct stat sj, sr;
    ::stat(kFicheiroDiario, &sj);
    ::stat(kFicheiroRegisto, &sr);
    std::printf("journal %lld bytes, register %lld bytes\n", static_cast<long long>(sj.st_size),
                static_cast<long long>(sr.st_size));
    read_whole(kFicheiroDiario);  // warm the page cache
    read_whole(kFicheiroRegisto);
    std::vector<double> check, whole, arranque;
    std::string said;
    for (int r = 0; r < 3; ++r) {
      // The start-up's look at the seals alone (the journal, no register).
      auto t1 = Clock::now();
      if (!quebra_no_diario().empty()) std::exit(7);
      arranque.push_back(ms_since(t1));
      auto t0 = Clock::now();
      Conferencia c;
      if (!conferir_ficheiros(&c).ok()) std::exit(5);
      std::vector<std::string> linhas;
      if (!relatorio(c, &linhas)) std::exit(6);
      check.push_back(ms_since(t0));
      said = linhas[0];
      t0 = Clock::now();
      read_whole(kFicheiroDiario);
      read_whole(kFicheiroRegisto);
      whole.push_back(ms_since(t0));
    }
    const double c = median(check), w = median(whole);
    std::printf("%s\n", said.c_str());
    std::printf("%14s %16s %8s\n", "verificar ms", "read both ms", "ratio");
    std::printf("%14.1f %16.1f %8.1f\n", c, w, c / w);
    std::printf("the start-up's check of the seals alone: %.1f ms\n", median(arranque));
    std::filesystem::current_path(origin);
    std::filesystem::remove_all(dir);
  }
  return 0;
}
