// How long `tolvenar_loja copiar` takes on a large shop, and how long a
// terminal working in the folder meanwhile waits on it.
//
//   copia_bench <tolvenar_loja> [lines] [directory]
//     (default 1,000,000 lines; directory $TMPDIR or /tmp)
//
// The shop: a register of `lines` lines and a journal of `lines` lines.
// The reference copies the same three files into a fresh folder, each
// fsynced (what any copy must at least do); copiar also checks the copy
// (read back from the disk, every line parsed, SHA-256 of every file) and
// writes its manifest. The two are run alternately, three times each;
// medians.
//
// Then a terminal's credits (the real look-up pass and commit, in this
// process) are made one after the other on that register while copiar runs
// again and again in another process: each credit first takes the folder's
// trinco as a probe (the wait a credit has before its journal line), then
// credits. Printed: the worst and the median trinco wait during the
// copies, and the credits' times during the copies beside the credits'
// times with no copy running.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "funcoes.h"
#include "register/armazem_ficheiro.h"
#include "register/diario.h"
#include "register/registo.h"
#include "register/trinco.h"

namespace {

using Relogio = std::chrono::steady_clock;

double ms_desde(Relogio::time_point t0) {
  return std::chrono::duration<double, std::milli>(Relogio::now() - t0).count();
}

double mediana(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void criar_loja(long linhas) {
  FILE* f = std::fopen("data_config.dat", "w");
  std::fputs("Leitor de cartoes\n0\nCOM1\nVelocidade\n9600\nPercentagem\n5\n", f);
  std::fclose(f);
  f = std::fopen(kFicheiroRegisto, "w");
  std::fputs("Estado#Cartao#Saldo#Nome#\r\n", f);
  for (long k = 1; k < linhas; ++k) std::fprintf(f, "1#%ld#%ld.50#CLIENTE NUMERO %ld#\r\n", k, k % 1000, k);
  std::fclose(f);
  f = std::fopen(kFicheiroDiario, "w");
  std::fprintf(f, "%s\r\n", kCabecalhoDiario);
  for (long k = 1; k < linhas; ++k) {
    Movimento m;
    m.numero = k;
    m.quando = "2026-01-01 10:00:00";
    m.op = Operacao::kCredito;
    m.cartao = static_cast<int>(k % (linhas - 1) + 1);
    m.nome = "CLIENTE NUMERO " + std::to_string(m.cartao);
    m.montante = 1000;
    m.creditado = 50;
    m.antes = 0;
    m.depois = 50;
    std::fprintf(f, "%s\r\n", linha_diario(m).c_str());
  }
  std::fclose(f);
}

// The reference: the three files copied into a fresh folder `destino`,
// each fsynced, and the folder fsynced.
void copia_simples(const std::string& destino) {
  std::filesystem::remove_all(destino);
  std::filesystem::create_directory(destino);
  std::vector<char> buf(1 << 20);
  for (const char* nome : {kFicheiroRegisto, kFicheiroDiario, "data_config.dat"}) {
    const int de = ::open(nome, O_RDONLY);
    const int para = ::open((destino + "/" + nome).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ssize_t n;
    while ((n = ::read(de, buf.data(), buf.size())) > 0) {
      if (::write(para, buf.data(), static_cast<std::size_t>(n)) != n) std::abort();
    }
    ::fsync(para);
    ::close(para);
    ::close(de);
  }
  const int d = ::open(destino.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(d);
  ::close(d);
}

pid_t lancar_copiar(const std::string& loja, const std::string& pasta, const std::string& destino) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int nada = ::open("/dev/null", O_WRONLY);
    ::dup2(nada, 1);
    ::execl(loja.c_str(), loja.c_str(), "copiar", pasta.c_str(), destino.c_str(), "--manter", "1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

double cpu_ms(const struct rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double cpu_proprio_ms() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return cpu_ms(u);
}

// The processor time (user + system) of the last copiar waited for.
double g_cpu_copiar = 0;

bool terminou(pid_t pid, bool esperar) {
  int estado = 0;
  struct rusage u {};
  const pid_t r = ::wait4(pid, &estado, esperar ? 0 : WNOHANG, &u);
  if (r == pid) g_cpu_copiar = cpu_ms(u);
  if (r == pid && (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)) {
    std::fprintf(stderr, "copiar failed (status %d)\n", estado);
    std::exit(1);
  }
  return r == pid;
}

// One credit of 0.50 on card `cartao`, as the terminal makes it; its time.
double creditar(int cartao) {
  ArmazemFicheiro a;
  Cliente c;
  const auto t0 = Relogio::now();
  if (a.consultar(cartao, &c) != Resposta::kOk || a.creditar("", cartao, 1000, 50).r != Resposta::kOk) {
    std::fprintf(stderr, "credit failed\n");
    std::exit(1);
  }
  return ms_desde(t0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: copia_bench <tolvenar_loja> [lines] [directory]\n");
    return 2;
  }
  const std::string loja = std::filesystem::absolute(argv[1]).string();
  const long linhas = argc > 2 ? std::atol(argv[2]) : 1000000;
  const char* tmp = argc > 3 ? argv[3] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string base = std::string(tmp) + "/copia-bench-XXXXXX";
  if (::mkdtemp(base.data()) == nullptr) return 1;
  const std::string pasta = base + "/loja";
  std::filesystem::create_directory(pasta);
  if (::chdir(pasta.c_str()) != 0) return 1;
  criar_loja(linhas);
  std::printf("register %ld lines (%.1f MB), journal %ld lines (%.1f MB)\n", linhas,
              std::filesystem::file_size(kFicheiroRegisto) / 1e6, linhas,
              std::filesystem::file_size(kFicheiroDiario) / 1e6);

  std::vector<double> ref, cop, ref_cpu, cop_cpu;
  for (int k = 0; k < 3; ++k) {
    auto t0 = Relogio::now();
    const double c0 = cpu_proprio_ms();
    copia_simples(base + "/ref");
    ref.push_back(ms_desde(t0));
    ref_cpu.push_back(cpu_proprio_ms() - c0);
    t0 = Relogio::now();
    terminou(lancar_copiar(loja, pasta, base + "/copias"), true);
    cop.push_back(ms_desde(t0));
    cop_cpu.push_back(g_cpu_copiar);
  }
  // On a machine busy with other work the wall time of copiar, which
  // computes (checksums, every line parsed), stretches more than the
  // plain copy's: the processor time shows the work itself.
  std::printf("%-44s %10.0f ms (processor %.0f ms)\n", "copiar (median of 3)", mediana(cop),
              mediana(cop_cpu));
  std::printf("%-44s %10.0f ms (processor %.0f ms)\n", "reference: plain copy, fsynced (median of 3)",
              mediana(ref), mediana(ref_cpu));
  std::printf("%-44s %10.2f (processor %.2f)\n", "ratio", mediana(cop) / mediana(ref),
              mediana(cop_cpu) / mediana(ref_cpu));

  // Credits with no copy running, then while copiar runs again and again.
  std::vector<double> sem;
  for (int k = 0; k < 5; ++k) sem.push_back(creditar(57));
  std::vector<double> durante, esperas;
  for (int k = 0; k < 3; ++k) {
    const pid_t pid = lancar_copiar(loja, pasta, base + "/copias");
    do {
      const auto t0 = Relogio::now();
      { const Trinco sonda; }
      esperas.push_back(ms_desde(t0));
      durante.push_back(creditar(57));
    } while (!terminou(pid, false));
  }
  std::printf("%-44s %10.3f ms (median %.3f ms, %zu credits)\n",
              "trinco wait of a credit during copies, worst",
              *std::max_element(esperas.begin(), esperas.end()), mediana(esperas), esperas.size());
  std::printf("%-44s %10.0f ms (median %.0f ms)\n", "credit during copies, worst",
              *std::max_element(durante.begin(), durante.end()), mediana(durante));
  std::printf("%-44s %10.0f ms (median %.0f ms)\n", "reference: credit with no copy, worst",
              *std::max_element(sem.begin(), sem.end()), mediana(sem));
  std::filesystem::remove_all(base);
  return 0;
}
