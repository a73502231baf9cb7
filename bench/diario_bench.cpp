// What the journal costs, each figure beside a reference measured in the
// same run:
//
//  1. A transaction (look-up pass, one changed record, durable commit) with
//     its journal line appended and fsynced before the commit, against the
//     same transaction without it and against copying the register twice
//     with an fsync after each copy; registers of 1,000 and 100,000 lines,
//     a journal of 100,000 lines beside them.
//  2. A card's history (the newest 16 lines of one card) on a journal of
//     1,000,000 lines: a card used a minute ago, a card last used at the
//     journal's start, a card never used; against reading the whole journal
//     once with a 1 MiB buffer.
//
//   diario_bench [directory]    (default: $TMPDIR or /tmp)
//
// Medians over the runs; the measured code and its reference alternate.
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
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/registo.h"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;

void make_register(int lines) {
  FILE* f = std::fopen(kFicheiroRegisto, "w");
  std::fputs("Clientes\r\n", f);
  for (int n = 1; n < lines; ++n) std::fprintf(f, "1#%d#%d.%02d#CLIENTE %d#\r\n", n, n % 5000, n % 100, n);
  std::fclose(f);
}

// A journal of `lines` credits spread over `cards` cards, the last one on
// card `recent`; card `old` only on the first lines.
void make_journal(int lines, int cards, int recent, int old) {
  FILE* f = std::fopen(kFicheiroDiario, "w");
  std::fprintf(f, "%s\r\n", kCabecalhoDiario);
  for (int n = 1; n <= lines; ++n) {
    Movimento m;
    m.numero = n;
    m.quando = "2026-12-16 09:00:00";
    m.op = Operacao::kCredito;
    m.cartao = n <= 3 ? old : n == lines ? recent : 1000 + n % cards;
    m.nome = "CLIENTE " + std::to_string(m.cartao);
    m.montante = 2000;
    m.creditado = 100;
    m.antes = n;
    m.depois = n + 100;
    std::fprintf(f, "%s\r\n", linha_diario(m).c_str());
  }
  std::fclose(f);
}

// The look-up pass of card `target`, its new line, and the commit; with the
// journal line first when `journal`, as the amount screen makes it.
void transaction(int target, int round, bool journal) {
  Registo r;
  bool found = false;
  if (!passe_ate_cartao(target, &r, &found).ok() || !found) std::exit(2);
  const std::int64_t after = r.saldo % 100000 + round;
  escrever_linha(temp, linha_registo('1', target, texto_euros(after), r.nome));
  if (journal) {
    Movimento m;
    m.op = Operacao::kCredito;
    m.cartao = target;
    m.nome = r.nome;
    m.montante = 100;
    m.creditado = 5;
    m.antes = r.saldo;
    m.depois = after;
    if (!acrescentar_ao_diario(&m).ok()) std::exit(3);
  }
  if (!gravar_passe().ok()) std::exit(4);
  if (journal) concluir_no_diario();
}

void copy_fsynced(const char* from, const char* to) {
  static std::unique_ptr<char[]> block(new char[1 << 20]);
  const int a = ::open(from, O_RDONLY | O_CLOEXEC);
  const int b = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (a < 0 || b < 0) std::exit(5);
  ssize_t k;
  while ((k = ::read(a, block.get(), 1 << 20)) > 0) {
    if (::write(b, block.get(), static_cast<std::size_t>(k)) != k) std::exit(6);
  }
  if (::fsync(b) != 0) std::exit(7);
  ::close(a);
  ::close(b);
}

// Reads the whole file once, as a plain sequential reader would.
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

  std::printf("== transaction with its journal line (journal of 100,000 lines) ==\n");
  std::printf("%9s %5s %12s %12s %10s %14s %8s\n", "lines", "runs", "no journal", "journal", "added",
              "2x copy+fsync", "ratio");
  std::printf("%9s %5s %12s %12s %10s %14s %8s\n", "", "", "ms", "ms", "ms", "ms", "");
  struct Size {
    int lines, runs;
  } sizes[] = {{1000, 41}, {100000, 15}};
  for (const Size& s : sizes) {
    const std::string dir = fresh_dir(base);
    make_register(s.lines);
    make_journal(100000, 5000, 7, 8);
    const int target = s.lines / 2;
    transaction(target, 0, true);  // warm the page cache
    std::vector<double> plain, journaled, copies;
    for (int r = 1; r <= s.runs; ++r) {
      auto t0 = Clock::now();
      transaction(target, r, false);
      plain.push_back(ms_since(t0));
      t0 = Clock::now();
      transaction(target, r, true);
      journaled.push_back(ms_since(t0));
      t0 = Clock::now();
      copy_fsynced(kFicheiroRegisto, "copia1.dat");
      copy_fsynced(kFicheiroRegisto, "copia2.dat");
      copies.push_back(ms_since(t0));
    }
    const double p = median(plain), j = median(journaled), c = median(copies);
    std::printf("%9d %5d %12.2f %12.2f %10.2f %14.2f %8.2f\n", s.lines, s.runs, p, j, j - p, c, j / c);
    std::fflush(stdout);
    std::filesystem::current_path(origin);
    std::filesystem::remove_all(dir);
  }

  std::printf("\n== card history on a journal of 1,000,000 lines ==\n");
  {
    const std::string dir = fresh_dir(base);
    constexpr int kLines = 1000000;
    make_journal(kLines, 5000, 7, 8);
    struct stat st;
    ::stat(kFicheiroDiario, &st);
    std::printf("journal: %lld bytes\n", static_cast<long long>(st.st_size));
    std::printf("%-34s %6s %10s %14s %8s\n", "card", "lines", "ms", "read whole ms", "ratio");
    struct Case {
      const char* what;
      int card;
    } cases[] = {{"used a minute ago (one of 5000)", 1000 + 4321},
                 {"last used at the start", 8},
                 {"never used", 99999}};
    read_whole(kFicheiroDiario);  // warm the page cache
    for (const Case& c : cases) {
      std::vector<double> look, whole;
      std::size_t found = 0;
      for (int r = 0; r < 9; ++r) {
        std::vector<Movimento> lines;
        auto t0 = Clock::now();
        if (!historico_do_cartao(c.card, 16, &lines)) std::exit(8);
        look.push_back(ms_since(t0));
        found = lines.size();
        t0 = Clock::now();
        read_whole(kFicheiroDiario);
        whole.push_back(ms_since(t0));
      }
      const double l = median(look), w = median(whole);
      std::printf("%-34s %6zu %10.2f %14.2f %8.2f\n", c.what, found, l, w, l / w);
      std::fflush(stdout);
    }
    std::filesystem::current_path(origin);
    std::filesystem::remove_all(dir);
  }
  return 0;
}
