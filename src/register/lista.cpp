#include "register/lista.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "funcoes.h"
#include "platform/console.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "register/dinheiro.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "register/registo.h"

namespace {

// The new "Lista de clientes.csv" while the list is written.
files::Replacement novo_lista;

bool escrever_lista(void* c, const char* dados, std::size_t n) {
  return files::write_all(files::calls(), static_cast<files::Replacement*>(c)->fd, dados, n) >=
         0;
}

// One CSV line's fields, each ending with ";".
std::string campos(std::string_view a, std::string_view b, std::string_view c) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size() + 3);
  s.append(a).append(";").append(b).append(";").append(c).append(";");
  return s;
}

// Longest card, balance and name text that the list shows; longer fields
// are cut there.
constexpr std::size_t kMaxCartao = 19;
constexpr std::size_t kMaxSaldo = 9;
constexpr std::size_t kMaxNome = 169;

// A field as the list shows it: up to its first NUL byte (the texts are C
// strings in both outputs) and at most `max` characters.
std::string_view mostrado(const std::string& campo, std::size_t max) {
  std::string_view v(campo);
  const auto nul = v.find('\0');
  if (nul != std::string_view::npos) v = v.substr(0, nul);
  return v.substr(0, std::min(max, v.size()));
}

int tam(std::string_view v) { return static_cast<int>(v.size()); }

std::int64_t limitar(__int128 v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

}  // namespace

ResultadoLista imprimir_lista() {
  cliente = abrir_registo_leitura();
  const files::Calls& e = files::calls();
  struct stat st;
  if ((e.stat(kFicheiroLista, &st) == 0 && S_ISDIR(st.st_mode)) ||
      !files::begin_replacement(e, kFicheiroLista, kFicheiroRegisto, &novo_lista)) {
    cliente->close();
    cliente = nullptr;
    console::stop(kErroLista);
  }
  LineWriter imprimir(escrever_lista, &novo_lista);

  // The total is summed in exact cents, from each whole balance field.
  __int128 total = 0;
  std::string excel;
  // The register's first line is passed over unparsed, whatever it holds.
  ler_linha(cliente, &excel);

  justificar(1);
  altura(1, 1);
  imprimir.write_line("Numero do cartao;Numero de pontos;Nome do cliente;");
  std::snprintf(buffer, sizeof buffer, "%s", "Cartao <<>> Saldo <<>> Nome\n\n");
  sublinhar(1, 1);
  send_text();
  sublinhar(2, 0);
  justificar(0);
  altura(0, 0);

  Registo r;
  while (ler_linha(cliente, &excel)) {
    if (!parse_record(excel, &r)) continue;  // not status 1: neither listed nor counted
    const std::string_view n_cartao = mostrado(r.cartao_texto, kMaxCartao);
    const std::string_view n_pontos = mostrado(r.saldo_texto, kMaxSaldo);
    const std::string_view n_nome = mostrado(r.nome, kMaxNome);
    total += r.saldo;
    imprimir.write_line(campos(n_cartao, n_pontos, n_nome));
    sublinhar(1, 0);
    std::snprintf(buffer, sizeof buffer, " %.*s    %.*s    %.*s\n", tam(n_cartao), n_cartao.data(),
                  tam(n_pontos), n_pontos.data(), tam(n_nome), n_nome.data());
    send_text();
    sublinhar(1, 0);
  }
  const int erro_leitura = cliente->error();
  cliente->close();
  cliente = nullptr;

  enter(10);
  if (erro_leitura != 0) {
    // A total of the lines read so far would be wrong: say so instead.
    std::snprintf(buffer, sizeof buffer, "Lista incompleta: erro ao ler os clientes\n");
    send_text();
    enter(10);
    cut_paper();
    files::abandon_replacement(e, &novo_lista);
    std::fprintf(stderr, "Erro ao ler ficheiro de clientes (erro %d)\n", erro_leitura);
    std::fflush(stderr);
    return ResultadoLista::kErroLeitura;
  }
  const std::string euros = texto_euros(limitar(total));
  std::snprintf(buffer, sizeof buffer, "Total de saldo:    %s euros\n", euros.c_str());
  send_text();
  enter(10);
  imprimir.write_line("Total de saldo:    " + euros + " euros");
  cut_paper();

  int erro_pasta = 0;
  if (!imprimir.flush() || !files::finish_replacement(e, &novo_lista, &erro_pasta)) {
    const int erro = imprimir.error() != 0 ? imprimir.error() : errno;
    files::abandon_replacement(e, &novo_lista);
    std::fprintf(stderr, "Erro ao gravar %s (erro %d)\n", kFicheiroLista, erro);
    std::fflush(stderr);
    return ResultadoLista::kErroGravacao;
  }
  return ResultadoLista::kFeita;
}
