// What asking the printer its status adds to a receipt, beside the same
// receipt without the question, measured in the same run on a
// pseudo-terminal printer (a thread at the master's end reads every byte
// and, when it answers, answers DLE EOT 1, 2 and 4 at once):
//
//  1. reference: the credit receipt alone (a port that is never asked);
//  2. a printer that answers (ready): the question, its three answers, then
//     the receipt;
//  3. a printer that does not answer: the start-up's one question, which
//     waits out its limit, and the receipts after it, asked nothing.
//
// A pseudo-terminal moves bytes at once; on a real serial line the question
// and its answers (12 bytes of 10 bits) also take their time on the wire,
// printed beside for each speed.
//
//   estado_impressora_bench [receipts]    (default 200)
//
// Medians over the receipts; the three kinds alternate.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "funcoes.h"
#include "medida.h"
#include "printer/porta.h"
#include "recibos/recibos.h"

namespace {

using bench::Clock;
using bench::ms_since;

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The printer: reads the master until told to stop; answers each DLE EOT n
// with 12 while `answering`.
struct Printer {
  int master = -1;
  std::atomic<bool> answering{true};
  std::atomic<bool> stop{false};
  std::thread t;

  void run() {
    std::string held;
    char buf[4096];
    while (!stop) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) continue;
      held.append(buf, static_cast<std::size_t>(n));
      std::string answers;
      std::size_t k = 0;
      for (; k + 3 <= held.size(); ++k) {
        if (held[k] == 0x10 && held[k + 1] == 0x04) {
          answers += '\x12';
          k += 2;
        }
      }
      held.erase(0, k);
      if (answering && !answers.empty() && write(master, answers.data(), answers.size()) < 0) std::abort();
    }
  }
};

void um_recibo() { recibo_credito(57, "ANA", 2000, 1000, 1100, 100); }

}  // namespace

int main(int argc, char** argv) {
  const int voltas = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("estado_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  Printer printer;
  int slave = -1;
  char name[256] = {};
  if (openpty(&printer.master, &slave, name, nullptr, nullptr) != 0) return 1;
  struct termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  if (symlink(name, "COM1") != 0) return 1;
  printer.t = std::thread([&] { printer.run(); });

  std::snprintf(nome_com, sizeof nome_com, "COM1");
  velocidade = 9600;
  set_com_pin();

  // The printer answers: start-up learns it, then each receipt asks.
  sondar_impressora();

  std::vector<double> ref, responde, calada, sondas;
  for (int v = 0; v < voltas; ++v) {
    // Reference: the same port, asked nothing.
    esquecer_estado_impressora();
    Clock::time_point t0 = Clock::now();
    comecar_impressao();
    um_recibo();
    ref.push_back(ms_since(t0));

    t0 = Clock::now();
    if (sondar_impressora() != Estado::kPronta) return 2;
    sondas.push_back(ms_since(t0));
    t0 = Clock::now();
    if (comecar_impressao() != Estado::kPronta) return 2;
    um_recibo();
    responde.push_back(ms_since(t0));
  }

  // The printer without the command: one question, waited out, then none.
  printer.answering = false;
  esquecer_estado_impressora();
  const Clock::time_point s1 = Clock::now();
  if (sondar_impressora() != Estado::kSemResposta) return 3;
  const double sonda_calada = ms_since(s1);
  for (int v = 0; v < voltas; ++v) {
    const Clock::time_point t0 = Clock::now();
    if (comecar_impressao() != Estado::kSemResposta) return 4;
    um_recibo();
    calada.push_back(ms_since(t0));
  }

  printer.stop = true;
  printer.t.join();
  fechar_porta();
  close(slave);
  close(printer.master);
  unlink("COM1");
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);

  const double r = mediana(ref), a = mediana(responde), c = mediana(calada);
  std::printf("credit receipt on a pseudo-terminal printer, median of %d (ms)\n", voltas);
  std::printf("  reference, never asked:                 %8.3f\n", r);
  std::printf("  printer that answers, asked first:      %8.3f  (%+.3f)\n", a, a - r);
  std::printf("  printer that does not answer:           %8.3f  (%+.3f)\n", c, c - r);
  std::printf(
      "the question alone: answered in %.3f ms (median); unanswered, waited %.3f ms (limit %d ms), once\n",
      mediana(sondas), sonda_calada, kLimiteEstadoMs);
  std::printf("on a serial line the question and its answers also take 12 bytes x 10 bits:\n");
  for (int bps : {9600, 19200, 115200}) std::printf("  %6d bit/s: +%.2f ms\n", bps, 120.0 * 1000 / bps);
  return 0;
}
