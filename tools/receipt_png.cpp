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
//   receipt_png --recibo [--pagina PAGE] OPERATION ARGS...
//                                   (PAGE: the configuration's code page for
//                                   names beyond ASCII, "WPC1252" say;
//                                   PC860 without it)
//                                   writes on standard output the bytes the
//                                   terminal sends the printer for one
//                                   operation, made by the terminal's own
//                                   receipt code and printer commands (into a
//                                   plain file COM1 in a scratch folder), so
//                                   that tests compare what the printer got
//                                   with these rather than with a copy:
//     gaveta                                     the drawer kick
//     credito CARD NAME AMOUNT BEFORE AFTER CREDITED
//     pagamento CARD NAME AMOUNT BEFORE AFTER
//     anulacao CARD NAME
//     segunda-via LINE [REVERSAL]
//                          the reprint of the operation of journal line LINE
//                          (a line of "Diario de operacoes.csv", as written);
//                          REVERSAL: the number of the operation that
//                          reversed it
//     estorno LINE         the receipt of the reversal of journal line LINE
//     transferencia LINE1 LINE2
//                          the receipt of the transfer of journal lines LINE1
//                          (the old card's) and LINE2 (the new card's)
//     segunda-via-transferencia LINE1 LINE2
//                          its reprint
//     fecho FIRST LAST CREDITS PURCHASES CREDITED PAYMENTS PAID REVERSALS
//           FROM_CREDITS FROM_PAYMENTS REGISTRATIONS ANNULMENTS REPRINTS
//           DRAWERS TOTAL CARDS [SEAL]
//                          the day close of one period (FIRST and LAST its
//                          first and last date and time, "" for none;
//                          SEAL the seal of its journal line, whose first
//                          16 hex digits end the receipt); its net sums are
//                          CREDITED less FROM_CREDITS and PAID less
//                          FROM_PAYMENTS
//                                   Amounts are euros with a point ("12.50").
//                                   Exit status 2 on a wrong operation or
//                                   argument, 1 when the bytes could not be
//                                   made.
#include "receipt_png.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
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
#include "printer/pagina.h"
#include "printer/porta.h"
#include "recibos/recibos.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/fecho.h"
#include "register/selo.h"
#include "transcript.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "uso: recibo_png <bytes> <saida.png>\n"
               "     recibo_png --texto <bytes>\n"
               "     recibo_png --exemplo-credito\n"
               "     recibo_png --recibo OPERACAO ARGUMENTOS...\n");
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

// An amount argument: euros with an optional sign and up to two decimals
// ("12.50", "0", "-3.05"), as cents; false for anything else, so that a
// slip in a test's argument is an error, not a receipt of 0.00.
bool read_euros(const char* text, std::int64_t* cents) {
  const char* p = text;
  if (*p == '-') ++p;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == digits) return false;
  if (*p == '.') {
    const char* decimals = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == decimals || p - decimals > 2) return false;
  }
  if (*p != '\0') return false;
  *cents = ler_centimos(text);
  return true;
}

// A count or card number argument: decimal digits only.
bool read_count(const char* text, long* n) {
  if (*text == '\0' || std::strlen(text) > 9) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  *n = std::atol(text);
  return true;
}

// Prints one receipt (`operation`, with its `args`) through the terminal's
// receipt code; false on an unknown operation or a bad argument, before
// anything is printed.
bool print_operation(const std::string& operation, int n, char** args) {
  long card = 0;
  std::int64_t amount = 0, before = 0, after = 0, credited = 0;
  if (operation == "gaveta" && n == 0) {
    abrir_gaveta();
    return true;
  }
  if (operation == "credito" && n == 6) {
    if (!read_count(args[0], &card) || !read_euros(args[2], &amount) || !read_euros(args[3], &before) ||
        !read_euros(args[4], &after) || !read_euros(args[5], &credited))
      return false;
    recibo_credito(static_cast<int>(card), args[1], amount, before, after, credited);
    return true;
  }
  if (operation == "pagamento" && n == 5) {
    if (!read_count(args[0], &card) || !read_euros(args[2], &amount) || !read_euros(args[3], &before) ||
        !read_euros(args[4], &after))
      return false;
    recibo_pagamento(static_cast<int>(card), args[1], amount, before, after);
    return true;
  }
  if (operation == "anulacao" && n == 2) {
    if (!read_count(args[0], &card)) return false;
    recibo_anulacao(static_cast<int>(card), args[1]);
    return true;
  }
  if ((operation == "segunda-via" && (n == 1 || n == 2)) || (operation == "estorno" && n == 1)) {
    long reversal = 0;
    if (n == 2 && (!read_count(args[1], &reversal) || reversal == 0)) return false;
    std::string line = args[0];
    // A line as read from the file may keep its CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Movimento m;
    if (!ler_movimento(line, &m)) return false;
    if (operation == "estorno") {
      if (m.op != Operacao::kEstorno) return false;
      recibo_estorno(m);
    } else {
      if (m.op != Operacao::kCredito && m.op != Operacao::kPagamento && m.op != Operacao::kAnulacao)
        return false;
      recibo_segunda_via(m, reversal);
    }
    return true;
  }
  if ((operation == "transferencia" || operation == "segunda-via-transferencia") && n == 2) {
    Movimento m[2];
    for (int k = 0; k < 2; ++k) {
      std::string line = args[k];
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!ler_movimento(line, &m[k]) || m[k].op != Operacao::kTransferencia) return false;
    }
    if (operation == "transferencia") {
      recibo_transferencia(m[0], m[1]);
    } else {
      recibo_segunda_via_transferencia(m[0], m[1]);
    }
    return true;
  }
  if (operation == "fecho" && (n == 16 || n == 17)) {
    Fecho f;
    f.primeiro = args[0];
    f.ultimo = args[1];
    long total_cards = 0;
    std::int64_t total = 0;
    if (!read_count(args[2], &f.creditos) || !read_euros(args[3], &f.compras) ||
        !read_euros(args[4], &f.creditado) || !read_count(args[5], &f.pagamentos) ||
        !read_euros(args[6], &f.pago) || !read_count(args[7], &f.estornos) ||
        !read_euros(args[8], &f.estornado_creditos) || !read_euros(args[9], &f.estornado_pagamentos) ||
        !read_count(args[10], &f.registos) || !read_count(args[11], &f.anulacoes) ||
        !read_count(args[12], &f.reimpressoes) || !read_count(args[13], &f.gavetas) ||
        !read_euros(args[14], &total) || !read_count(args[15], &total_cards))
      return false;
    const std::string seal = n == 17 ? args[16] : "";
    if (n == 17 && !e_selo(seal)) return false;
    recibo_fecho(f, total, total_cards, seal);
    return true;
  }
  return false;
}

// --recibo: the operation's bytes on standard output. The port is a plain
// file COM1 in a scratch folder (a plain file of the port's name collects
// the bytes, as in a shop's working directory).
int receipt_bytes(int n, char** args) {
  if (n >= 2 && std::strcmp(args[0], "--pagina") == 0) {
    Pagina p;
    if (!ler_pagina(args[1], &p)) return usage();
    pagina_impressora = static_cast<int>(p);
    n -= 2;
    args += 2;
  }
  if (n < 1) return usage();
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/recibo-XXXXXX";
  if (mkdtemp(&dir[0]) == nullptr) {
    std::fprintf(stderr, "recibo_png: nao consigo criar uma pasta temporaria\n");
    return 1;
  }
  const std::string port = dir + "/COM1";
  std::string bytes;
  bool ok = std::ofstream(port, std::ios::binary).good() && chdir(dir.c_str()) == 0;
  bool known = true;
  if (ok) {
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 9600;
    set_com_pin();
    known = print_operation(args[0], n - 1, args + 1);
    fechar_porta();
    ok = problema_impressora() == nullptr && read_bytes(port.c_str(), &bytes);
  }
  std::remove(port.c_str());
  ok = chdir("/") == 0 && ok;
  rmdir(dir.c_str());
  if (!known) {
    std::fprintf(stderr, "recibo_png: operacao ou argumentos errados: %s\n", args[0]);
    return usage();
  }
  if (!ok) {
    std::fprintf(stderr, "recibo_png: nao consegui fazer os bytes de %s\n", args[0]);
    return 1;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--exemplo-credito") == 0) {
    credit_sample();
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--recibo") == 0) return receipt_bytes(argc - 2, argv + 2);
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
