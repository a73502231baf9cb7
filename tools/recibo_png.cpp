// recibo_png: looks at what was sent to the receipt printer.
//
//   recibo_png <bytes> <out.png>   picture of the printout (printer/recibo_png.h)
//   recibo_png --texto <bytes>     its transcript on standard output
//                                  (printer/transcricao.h)
//   recibo_png --exemplo-credito   sends a sample credit receipt through the
//                                  real printer commands to port COM1 at
//                                  19200 bits per second. With an empty plain
//                                  file named COM1 in the working directory
//                                  the bytes collect in that file; without
//                                  one, COM1 is the first serial port.
#include "recibo_png.h"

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
#include "transcricao.h"

namespace {

int uso() {
  std::fprintf(stderr,
               "uso: recibo_png <bytes> <saida.png>\n"
               "     recibo_png --texto <bytes>\n"
               "     recibo_png --exemplo-credito\n");
  return 2;
}

bool ler(const char* nome, std::string* bytes) {
  std::ifstream f(nome, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *bytes = s.str();
  return true;
}

void linha(const char* texto) {
  std::snprintf(buffer, sizeof buffer, "%s", texto);
  send_text();
}

// The credit receipt for card 42 of ANA SILVA, balance 10.00, 5 per cent
// of a 20.00 purchase credited.
void exemplo_credito() {
  std::snprintf(nome_com, sizeof nome_com, "COM1");
  velocidade = 19200;
  set_com_pin();
  justificar(1);
  altura(2, 1);
  linha("Cartao n: 42\n\n");
  altura(1, 1);
  linha("Cliente: ANA SILVA\n\n");
  linha("Tinha: 10.00 Euros    Tem: 11.00 Euros\n");
  altura(0, 1);
  linha("1.00 Euros adicionado ao seu cartao.\n");
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
  fechar_porta();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--exemplo-credito") == 0) {
    exemplo_credito();
    return 0;
  }
  std::string bytes;
  if (argc == 3 && std::strcmp(argv[1], "--texto") == 0) {
    if (!ler(argv[2], &bytes)) {
      std::fprintf(stderr, "recibo_png: nao consigo ler %s\n", argv[2]);
      return 1;
    }
    std::cout << transcricao::transcrever(bytes);
    return 0;
  }
  if (argc != 3 || argv[1][0] == '-') return uso();
  if (!ler(argv[1], &bytes)) {
    std::fprintf(stderr, "recibo_png: nao consigo ler %s\n", argv[1]);
    return 1;
  }
  std::vector<uchar> png;
  if (!cv::imencode(".png", recibo_png::desenhar(bytes), png)) {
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
