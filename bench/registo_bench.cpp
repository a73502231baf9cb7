// How long a look-up pass with one changed record and a durable commit
// takes, against copying the register file twice with an fsync after each
// copy, on registers of 1,000, 100,000 and 1,000,000 lines.
//
//   registo_bench [directory]    (default: $TMPDIR or /tmp)
//
// For every size a fresh directory is made there; it is removed afterwards.
// Each timed run of the pass reads the whole register, writes the scratch
// file (the record near the middle replaced), fsyncs it, copies it into the
// new register, fsyncs that, renames it and fsyncs the directory. The
// reference copies the register twice, each copy fsynced, once by
// read/write with a 1 MiB buffer and once by copy_file_range (as cp does);
// the ratio is pass / read-write reference. Medians over the runs; the two
// are measured alternately in the same run so they see the same disk. The
// processor time (user + system) of the pass and of the read/write copies
// is printed too: on a machine busy with other work the wall times of the
// pass, which mostly computes, stretch more than those of the copies, which
// mostly wait for the disk.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "funcoes.h"
#include "register/registo.h"

namespace {

using Relogio = std::chrono::steady_clock;

double ms_desde(Relogio::time_point t0) {
  return std::chrono::duration<double, std::milli>(Relogio::now() - t0).count();
}

double cpu_ms() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A register of `linhas` lines of about 33 bytes (a heading, then active
// records), as a shop's register looks.
void criar_registo(int linhas) {
  FILE* f = std::fopen(kFicheiroRegisto, "w");
  std::fputs("Clientes\r\n", f);
  for (int n = 1; n < linhas; ++n) {
    std::fprintf(f, "1#%d#%d.%02d#CLIENTE %d#\r\n", n, n % 5000, n % 100, n);
  }
  std::fclose(f);
}

// The pass the card verification runs, with the amount entry's new line in
// place of card `alvo`'s record, then the commit.
void passe(int alvo, int volta) {
  if (!open_register_pass().ok()) std::exit(2);
  Registo r;
  while (ler_linha(cliente, &texto)) {
    if (parse_record(texto, &r) && r.cartao_valido && r.cartao == alvo) {
      escrever_linha(temp, linha_registo('1', alvo, std::to_string(volta) + ".00", r.nome));
      flag_atraso = 0;
      continue;
    }
    escrever_linha(temp, texto);
  }
  if (flag_atraso == 0) {
    if (!commit_scratch().ok()) std::exit(2);
  } else {
    close_register_pass();
  }
}

// One copy of `de` into `para`, fsynced: by read/write, or copy_file_range.
void copiar(const char* de, const char* para, bool no_nucleo) {
  const int a = ::open(de, O_RDONLY | O_CLOEXEC);
  const int b = ::open(para, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (a < 0 || b < 0) std::exit(3);
  bool feito = false;
  if (no_nucleo) {
    ssize_t k;
    while ((k = ::copy_file_range(a, nullptr, b, nullptr, std::size_t{1} << 30, 0)) > 0) {
    }
    feito = k == 0;
  }
  if (!feito) {
    static std::unique_ptr<char[]> bloco(new char[1 << 20]);
    ssize_t k;
    while ((k = ::read(a, bloco.get(), 1 << 20)) > 0) {
      if (::write(b, bloco.get(), static_cast<std::size_t>(k)) != k) std::exit(4);
    }
  }
  if (::fsync(b) != 0) std::exit(5);
  ::close(a);
  ::close(b);
}

void duas_copias(bool no_nucleo) {
  copiar(kFicheiroRegisto, "copia1.dat", no_nucleo);
  copiar(kFicheiroRegisto, "copia2.dat", no_nucleo);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  const std::string origem = std::filesystem::current_path().string();

  struct Tamanho {
    int linhas;
    int voltas;
  } tamanhos[] = {{1000, 51}, {100000, 15}, {1000000, 7}};

  std::printf("%9s %11s %5s %12s %14s %6s %14s %6s %10s %10s\n", "lines", "bytes", "runs", "pass+commit",
              "2x copy+fsync", "ratio", "2x copy_range", "ratio", "pass cpu", "copy cpu");
  std::printf("%9s %11s %5s %12s %14s %6s %14s %6s %10s %10s\n", "", "", "", "ms", "read/write ms", "",
              "+fsync ms", "", "ms", "ms");
  for (const auto& t : tamanhos) {
    std::string modelo = base + "/tolvenar-bench-XXXXXX";
    if (!::mkdtemp(modelo.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    std::filesystem::current_path(modelo);
    criar_registo(t.linhas);
    struct stat st;
    ::stat(kFicheiroRegisto, &st);
    const int alvo = t.linhas / 2;

    passe(alvo, 0);  // warm the page cache and the buffers
    duas_copias(false);
    std::vector<double> p, c, k, pc, cc;
    for (int v = 1; v <= t.voltas; ++v) {
      auto t0 = Relogio::now();
      double c0 = cpu_ms();
      passe(alvo, v);
      p.push_back(ms_desde(t0));
      pc.push_back(cpu_ms() - c0);
      t0 = Relogio::now();
      c0 = cpu_ms();
      duas_copias(false);
      c.push_back(ms_desde(t0));
      cc.push_back(cpu_ms() - c0);
      t0 = Relogio::now();
      duas_copias(true);
      k.push_back(ms_desde(t0));
    }
    const double mp = mediana(p), mc = mediana(c), mk = mediana(k);
    std::printf("%9d %11lld %5d %12.2f %14.2f %6.2f %14.2f %6.2f %10.2f %10.2f\n", t.linhas,
                static_cast<long long>(st.st_size), t.voltas, mp, mc, mp / mc, mk, mp / mk, mediana(pc),
                mediana(cc));
    std::fflush(stdout);

    std::filesystem::current_path(origem);
    std::filesystem::remove_all(modelo);
  }
  return 0;
}
