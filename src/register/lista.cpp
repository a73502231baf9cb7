#include "register/lista.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "funcoes.h"
#include "platform/console.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "register/dinheiro.h"
#include "register/registo.h"

namespace {

FILE* imprimir = nullptr;  // "Lista de clientes.csv" while the list is written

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

void imprimir_lista() {
  cliente = abrir_registo_leitura();
  std::rewind(cliente);
  imprimir = std::fopen(kFicheiroLista, "w+");
  if (!imprimir) consola::parar(kErroLista);

  // The total is summed in exact cents, from each whole balance field.
  __int128 total = 0;
  std::string excel;
  // The register's first line is passed over unparsed, whatever it holds.
  ler_linha(cliente, &excel);

  justificar(1);
  altura(1, 1);
  std::fputs("Numero do cartao;Numero de pontos;Nome do cliente;\r\n", imprimir);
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
    std::fprintf(imprimir, "%.*s;%.*s;%.*s;\r\n", tam(n_cartao), n_cartao.data(), tam(n_pontos),
                 n_pontos.data(), tam(n_nome), n_nome.data());
    sublinhar(1, 0);
    std::snprintf(buffer, sizeof buffer, " %.*s    %.*s    %.*s\n", tam(n_cartao), n_cartao.data(),
                  tam(n_pontos), n_pontos.data(), tam(n_nome), n_nome.data());
    send_text();
    sublinhar(1, 0);
  }

  const std::string euros = texto_euros(limitar(total));
  enter(10);
  std::snprintf(buffer, sizeof buffer, "Total de saldo:    %s euros\n", euros.c_str());
  send_text();
  enter(10);
  std::fprintf(imprimir, "Total de saldo:    %s euros\r\n", euros.c_str());
  cut_paper();

  std::fclose(cliente);
  cliente = nullptr;
  std::fclose(imprimir);
  imprimir = nullptr;
}
