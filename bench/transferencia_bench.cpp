// What a transfer costs on the register files, beside a credit on the same
// register measured in the same run: a transfer (both records read, one
// pass changing two records, its two journal lines, durable commit)
// against a credit (the look-up pass, one changed record, its journal line,
// durable commit), by turns, on registers of 1,000 and 100,000 lines.
//
//   transferencia_bench [directory] [runs]    (default: $TMPDIR or /tmp, 15)
//
// Medians over the runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "funcoes.h"
#include "medida.h"
#include "register/armazem_ficheiro.h"
#include "register/diario.h"
#include "register/registo.h"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;

// A heading, then `lines` active cards 1..lines with 10.00 each.
void make_register(int lines) {
  FILE* f = std::fopen(kFicheiroRegisto, "w");
  std::fputs("Clientes\r\n", f);
  for (int n = 1; n <= lines; ++n) std::fprintf(f, "1#%d#10.00#CLIENTE %d#\r\n", n, n);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::string dir = base + "/transferencia-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  if (::chdir(dir.c_str()) != 0) return 1;
  std::printf("Transferencia contra credito no mesmo registo (mediana de %d, por turnos)\n", runs);
  std::printf("%10s %14s %14s %8s\n", "linhas", "transfer. ms", "credito ms", "razao");
  for (const int lines : {1000, 100000}) {
    make_register(lines);
    std::remove(kFicheiroDiario);
    ArmazemFicheiro a;
    std::vector<double> t, c;
    for (int k = 0; k < runs; ++k) {
      // A card in the middle to one near the end; then a credit on a third
      // card, so both work on the same register.
      const int antigo = lines / 2 - k, novo = lines - k, outro = lines / 3 + k;
      auto t0 = Clock::now();
      RecusaTransferencia recusa;
      Movimento s, e;
      if (a.transferir("", antigo, novo, &recusa, &s, &e).r != Resposta::kOk) {
        std::fprintf(stderr, "transferencia recusada: %s\n", texto_recusa_transferencia(recusa));
        return 1;
      }
      t.push_back(ms_since(t0));
      t0 = Clock::now();
      Cliente cl;
      if (a.consultar(outro, &cl) != Resposta::kOk || a.creditar("", outro, 2000, 100).r != Resposta::kOk) {
        std::fprintf(stderr, "credito falhou\n");
        return 1;
      }
      c.push_back(ms_since(t0));
    }
    const double mt = median(t), mc = median(c);
    std::printf("%10d %14.2f %14.2f %8.2f\n", lines, mt, mc, mt / mc);
  }
  if (::chdir("/") != 0) return 1;
  std::filesystem::remove_all(dir);
  return 0;
}
