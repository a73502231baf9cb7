#include "recibos/lista_impressa.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "funcoes.h"
#include "platform/console.h"
#include "platform/status.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "register/registo.h"

namespace {

// The precision of "%.*s" must be an int, and it is needed because a string_view need not end in a
// zero byte.
int tam(std::string_view v) { return static_cast<int>(v.size()); }

// The list on paper: a heading, one line per customer, the total.
class ListaNaImpressora : public SaidaLista {
 public:
  void comecar() override {
    justificar(1);
    altura(1, 1);
    std::snprintf(buffer, sizeof buffer, "%s", "Cartao <<>> Saldo <<>> Nome\n\n");
    sublinhar(1, 1);
    send_text();
    sublinhar(2, 0);
    justificar(0);
    altura(0, 0);
  }
  void linha(std::string_view cartao, std::string_view saldo, std::string_view nome) override {
    sublinhar(1, 0);
    // Names beyond ASCII print in the printer's code page; the list file
    // keeps every name's bytes as the register holds them.
    const std::string impresso = na_impressora_(nome);
    // Card 57 with balance 12.50 and name ANA gives " 57    12.50    ANA".
    std::snprintf(buffer, sizeof buffer, " %.*s    %.*s    %.*s\n", tam(cartao), cartao.data(), tam(saldo),
                  saldo.data(), tam(impresso), impresso.data());
    send_text();
    sublinhar(1, 0);
  }
  // Ends the paper in place of total(), so a partial list carries this notice and no sum.
  void incompleta() override {
    enter(10);
    std::snprintf(buffer, sizeof buffer, "Lista incompleta: erro ao ler os clientes\n");
    send_text();
    enter(10);
    cut_paper();
  }
  void total(const std::string& euros) override {
    enter(10);
    std::snprintf(buffer, sizeof buffer, "Total de saldo:    %s euros\n", euros.c_str());
    send_text();
    enter(10);
    cut_paper();
  }

 private:
  NomesImpressos na_impressora_;
};

// The console error stop for a list the terminal cannot go on from
// (kSemFicheiro, kParagem with the register's `paragem`); returns `r`
// otherwise.
ResultadoLista parar_se_preciso(ResultadoLista r, const Status& paragem) {
  if (r == ResultadoLista::kSemFicheiro) console::stop(kErroLista);
  if (r == ResultadoLista::kParagem) console::stop(paragem.message().c_str());
  return r;
}

}  // namespace

ResultadoLista imprimir_lista(Armazem& a) {
  ListaNaImpressora impressora;
  const ResultadoLista r = a.listar(impressora);
  return parar_se_preciso(r, a.paragem());
}

ResultadoLista imprimir_lista() {
  ListaNaImpressora impressora;
  const ResultadoLista r = escrever_lista(impressora);
  return parar_se_preciso(r, paragem_do_registo());
}

ResultadoLista imprimir_lista(const std::vector<LinhaLista>& linhas) {
  ListaNaImpressora impressora;
  return parar_se_preciso(escrever_lista(linhas, impressora), Status());
}
