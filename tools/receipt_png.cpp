// receipt_png: looks at what was sent to the receipt printer.
//
//   receipt_png <bytes> <out.png>   picture of the printout (lib/receipt_png.h)
//   receipt_png --texto <bytes>     its transcript on standard output
//                                   (lib/transcript.h)
//   receipt_png --exemplo-credito   sends a sample credit receipt through the
//                                   real printer commands to port COM1 at
//                                   19200 bits per second. With an empty plain
//                                   file named COM1 in the working directory
//                                   the bytes collect in that file; without
//                                   one, COM1 is the first serial port.
#include "receipt_png.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "funcoes.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "transcript.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "uso: recibo_png <bytes> <saida.png>\n"
               "     recibo_png --texto <bytes>\n"
               "     recibo_png --exemplo-credito\n");
  return 2;
}

bool read_bytes(const char* name, std::string* bytes) {
  std::ifstream f(name, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *bytes = s.str();
  return true;
}

void line(const char* text) {
  std::snprintf(buffer, sizeof buffer, "%s", text);
  send_text();
}

// The credit receipt for card 42 of ANA SILVA, balance 10.00, 5 per cent
// of a 20.00 purchase credited.
void credit_sample() {
  std::snprintf(nome_com, sizeof nome_com, "COM1");
  velocidade = 19200;
  set_com_pin();
  justificar(1);
  altura(2, 1);
  line("Cartao n: 42\n\n");
  altura(1, 1);
  line("Cliente: ANA SILVA\n\n");
  line("Tinha: 10.00 Euros    Tem: 11.00 Euros\n");
  altura(0, 1);
  line("1.00 Euros adicionado ao seu cartao.\n");
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
  fechar_porta();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--exemplo-credito") == 0) {
    credit_sample();
    return 0;
  }
  std::string bytes;
  if (argc == 3 && std::strcmp(argv[1], "--texto") == 0) {
    if (!read_bytes(argv[2], &bytes)) {
      std::fprintf(stderr, "recibo_png: nao consigo ler %s\n", argv[2]);
      return 1;
    }
    std::cout << transcript::transcribe(bytes);
    return 0;
  }
  if (argc != 3 || argv[1][0] == '-') return usage();
  if (!read_bytes(argv[1], &bytes)) {
    std::fprintf(stderr, "recibo_png: nao consigo ler %s\n", argv[1]);
    return 1;
  }
  std::vector<uchar> png;
  if (!cv::imencode(".png", receipt_png::render(bytes), png)) {
    std::fprintf(stderr, "recibo_png: falhou a codificacao PNG\n");
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!out) {
    std::fprintf(stderr, "recibo_png: nao consigo escrever %s\n", argv[2]);
    return 1;
  }
  return 0;
}
