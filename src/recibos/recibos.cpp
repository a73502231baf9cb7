/*
 * Lays out the receipts for credits, payments, cancellations, transfers, reversals and the day
 * close, and the second copies of earlier operations. Texts are formatted into the shared global
 * buffer and sent before the next one overwrites it. Alignment and character size stay in force on
 * the printer until changed, so each receipt sets its own and goes back to left and normal size
 * before the final feed and cut. Second copies print a short heading without cutting, then call
 * the ordinary receipt function, whose cut ends the whole paper. Amounts are held as whole cents
 * and become text through texto_euros.
 */
#include "recibos/recibos.h"

#include <cstdio>
#include <string>

#include "funcoes.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "register/dinheiro.h"
#include "register/selo.h"

namespace {

void linha_cartao(int numero) {
  std::snprintf(buffer, sizeof buffer, "Cartao n: %d\n\n", numero);
  send_text();
}

// Shows both balances when an amount moved. With montante 0 or below it prints a single "Tem:"
// line, and the figure there is tinha; tem is not used.
void linha_saldo(std::int64_t montante, std::int64_t tinha, std::int64_t tem) {
  if (montante > 0) {
    std::snprintf(buffer, sizeof buffer, "Tinha: %s Euros    Tem: %s Euros\n", texto_euros(tinha).c_str(),
                  texto_euros(tem).c_str());
  } else {
    std::snprintf(buffer, sizeof buffer, "Tem: %s Euros\n", texto_euros(tinha).c_str());
  }
  send_text();
}

// The customer's line: the name in the printer's code page, the page
// selected first when the name is not ASCII (each receipt has one name).
void linha_cliente(const char* formato, const char* nome) {
  NomesImpressos na_impressora;
  const std::string bytes = na_impressora(nome);
  // formato must hold exactly one %s. The name goes in as an argument, so a percent sign inside it
  // prints as it is.
  std::snprintf(buffer, sizeof buffer, formato, bytes.c_str());
  send_text();
}

}  // namespace

void recibo_credito(int numero, const char* nome, std::int64_t montante, std::int64_t tinha, std::int64_t tem,
                    std::int64_t creditado) {
  justificar(1);
  altura(2, 1);
  linha_cartao(numero);
  altura(1, 1);
  linha_cliente("Cliente: %s\n\n", nome);
  linha_saldo(montante, tinha, tem);
  altura(0, 1);
  // montante only decides whether this line appears; the sum printed is creditado, which is passed
  // separately and may differ from it. With montante 0 the receipt shows just card, customer and
  // balance.
  if (montante > 0) {
    std::snprintf(buffer, sizeof buffer, "%s Euros adicionado ao seu cartao.\n",
                  texto_euros(creditado).c_str());
    send_text();
  }
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
}

// The amount paid is not printed as such: montante only selects the form of the balance line, and
// the customer reads the payment as the difference between "Tinha" and "Tem".
void recibo_pagamento(int numero, const char* nome, std::int64_t montante, std::int64_t tinha,
                      std::int64_t tem) {
  justificar(1);
  altura(2, 1);
  linha_cartao(numero);
  altura(1, 1);
  linha_cliente("Cliente: %s\n\n", nome);
  linha_saldo(montante, tinha, tem);
  justificar(0);
  altura(0, 0);
  sublinhar(0, 0);
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
}

void recibo_anulacao(int numero, const char* nome) {
  justificar(1);
  altura(2, 1);
  std::snprintf(buffer, sizeof buffer, ">>> ANULADO <<<\n\n");
  send_text();
  altura(2, 1);
  linha_cartao(numero);
  altura(1, 1);
  linha_cliente("Cliente: %s\n", nome);
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
}

namespace {

// Takes up to two strings for the %s in formato. Both default to empty so that fixed texts can be
// sent too, since snprintf ignores arguments the format does not use. Variable text belongs in a
// or b, because a percent sign in formato itself would be read as a conversion.
void imprimir(const char* formato, const char* a = "", const char* b = "") {
  std::snprintf(buffer, sizeof buffer, formato, a, b);
  send_text();
}

void contagem(const char* nome, long n) {
  std::snprintf(buffer, sizeof buffer, "%s: %ld\n", nome, n);
  send_text();
}

// The two leading spaces set the sum under the count printed before it.
void soma(const char* nome, std::int64_t centimos) {
  std::snprintf(buffer, sizeof buffer, "  %s: %s Euros\n", nome, texto_euros(centimos).c_str());
  send_text();
}

// A net sum of the day close, at the level of the counts.
void liquido(const char* nome, std::int64_t centimos) {
  std::snprintf(buffer, sizeof buffer, "%s: %s Euros\n", nome, texto_euros(centimos).c_str());
  send_text();
}

}  // namespace

// Prints the heading of the copy, then the receipt again from the recorded values. estornada_por
// is the number of the operation that reversed this one, or 0 when none did.
void recibo_segunda_via(const Movimento& o, long estornada_por) {
  justificar(1);
  altura(1, 1);
  imprimir("2a VIA\n");
  altura(0, 0);
  // The blank line before the receipt comes from the second "\n" of whichever heading line is
  // last, so the two forms of the operation line differ in their ending.
  if (estornada_por == 0) {
    std::snprintf(buffer, sizeof buffer, "Operacao n: %ld  %s\n\n", o.numero, o.quando.c_str());
    send_text();
  } else {
    std::snprintf(buffer, sizeof buffer, "Operacao n: %ld  %s\n", o.numero, o.quando.c_str());
    send_text();
    std::snprintf(buffer, sizeof buffer, "ESTORNADA pela operacao n: %ld\n\n", estornada_por);
    send_text();
  }
  // Values absent from the record count as 0, so a credit recorded without montante prints no
  // "adicionado" line.
  const std::int64_t montante = o.montante.value_or(0), tinha = o.antes.value_or(0),
                     tem = o.depois.value_or(0);
  switch (o.op) {
    case Operacao::kCredito:
      // Without a recorded creditado the credited sum is taken from the balances: 1000 cents
      // before and 1550 after give 550.
      recibo_credito(o.cartao, o.nome.c_str(), montante, tinha, tem, o.creditado.value_or(tem - tinha));
      break;
    case Operacao::kPagamento:
      recibo_pagamento(o.cartao, o.nome.c_str(), montante, tinha, tem);
      break;
    // Every operation other than a credit or payment lands here and prints as ANULADO, so
    // transfers must go to recibo_segunda_via_transferencia instead.
    default:
      recibo_anulacao(o.cartao, o.nome.c_str());
      break;
  }
}

void recibo_transferencia(const Movimento& saida, const Movimento& entrada) {
  // Two names on one printout: one code page for both.
  NomesImpressos na_impressora;
  // Captures na_impressora by reference, so both names pass through the same object. fim is added
  // after the balances to set the space below each card's block.
  const auto um_cartao = [&](const char* qual, const Movimento& m, const char* fim) {
    std::snprintf(buffer, sizeof buffer, "Cartao %s n: %d\n", qual, m.cartao);
    send_text();
    const std::string nome = na_impressora(m.nome);
    std::snprintf(buffer, sizeof buffer, "Cliente: %s\n", nome.c_str());
    send_text();
    std::snprintf(buffer, sizeof buffer, "Tinha: %s Euros    Tem: %s Euros\n%s",
                  texto_euros(m.antes.value_or(0)).c_str(), texto_euros(m.depois.value_or(0)).c_str(), fim);
    send_text();
  };
  justificar(1);
  altura(2, 1);
  imprimir("TRANSFERENCIA\n\n");
  altura(1, 1);
  um_cartao("antigo", saida, "\n");
  um_cartao("novo", entrada, "\n");
  altura(0, 1);
  // The amount is read from saida alone; entrada supplies just its card number here.
  std::snprintf(buffer, sizeof buffer, "%s Euros transferidos do cartao %d para o cartao %d.\n",
                texto_euros(saida.montante.value_or(0)).c_str(), saida.cartao, entrada.cartao);
  send_text();
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
}

// The heading carries the number and time of saida only, though the receipt below shows both
// movements.
void recibo_segunda_via_transferencia(const Movimento& saida, const Movimento& entrada) {
  justificar(1);
  altura(1, 1);
  imprimir("2a VIA\n");
  altura(0, 0);
  std::snprintf(buffer, sizeof buffer, "Operacao n: %ld  %s\n\n", saida.numero, saida.quando.c_str());
  send_text();
  recibo_transferencia(saida, entrada);
}

// Unlike linha_saldo, this prints both balances whatever the amount, and refere names the
// operation that was reversed.
void recibo_estorno(const Movimento& e) {
  justificar(1);
  altura(2, 1);
  imprimir("ESTORNO\n\n");
  linha_cartao(e.cartao);
  altura(1, 1);
  linha_cliente("Cliente: %s\n\n", e.nome.c_str());
  std::snprintf(buffer, sizeof buffer, "Tinha: %s Euros    Tem: %s Euros\n",
                texto_euros(e.antes.value_or(0)).c_str(), texto_euros(e.depois.value_or(0)).c_str());
  send_text();
  altura(0, 1);
  std::snprintf(buffer, sizeof buffer, "Estorno da operacao n: %ld\n", e.refere);
  send_text();
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
}

namespace {

// One period of the day close: its first and last date and time, then the
// count and sums of each operation, and a blank line.
void secao_fecho(const Fecho& f) {
  // An empty primeiro stands for a period without operations. The counts and sums below are still
  // printed, so the layout stays the same.
  if (f.primeiro.empty()) {
    imprimir("Periodo sem operacoes\n\n");
  } else {
    imprimir("De:  %s\n", f.primeiro.c_str());
    imprimir("Ate: %s\n\n", f.ultimo.c_str());
  }
  contagem("Creditos", f.creditos);
  soma("Compras", f.compras);
  soma("Creditado", f.creditado);
  contagem("Pagamentos", f.pagamentos);
  soma("Pago", f.pago);
  contagem("Estornos", f.estornos);
  soma("De creditos", f.estornado_creditos);
  soma("De pagamentos", f.estornado_pagamentos);
  // The day's real movement: a credit or payment made by mistake and
  // reversed stays in the gross sums above, and is taken out here.
  liquido("Creditado liquido", creditado_liquido(f));
  liquido("Pago liquido", pago_liquido(f));
  contagem("Registos", f.registos);
  contagem("Anulacoes", f.anulacoes);
  contagem("Reimpressoes", f.reimpressoes);
  contagem("Gavetas abertas", f.gavetas);
  imprimir("\n");
}

// Goes back to left and normal size after the title, so the sections that follow print as a plain
// left-aligned column.
void titulo_fecho() {
  justificar(1);
  altura(2, 1);
  imprimir("FECHO DO DIA\n\n");
  justificar(0);
  altura(0, 0);
}

// Must come last in a day close, since it feeds and cuts the paper.
void saldos_fecho(std::int64_t total, long cartoes, const std::string& selo) {
  std::snprintf(buffer, sizeof buffer, "Saldo total: %s Euros\n", texto_euros(total).c_str());
  send_text();
  contagem("Cartoes ativos", cartoes);
  // Prints at most the first kSeloImpresso characters of the seal; substr gives the whole seal
  // when it is shorter. An empty seal leaves the line out.
  if (!selo.empty()) imprimir("Selo: %s\n", selo.substr(0, kSeloImpresso).c_str());
  enter(6);
  cut_paper();
}

}  // namespace

void recibo_fecho(const Fecho& f, std::int64_t total, long cartoes, const std::string& selo) {
  titulo_fecho();
  secao_fecho(f);
  saldos_fecho(total, cartoes, selo);
}

// Prints the counter's section and then the whole shop's on one paper, which works because
// secao_fecho does not cut. The total balance, active cards and seal appear once, below both.
void recibo_fecho_loja(const std::string& balcao, const Fecho& f, const Fecho& loja, std::int64_t total,
                       long cartoes, const std::string& selo) {
  titulo_fecho();
  imprimir("Balcao: %s\n", balcao.c_str());
  secao_fecho(f);
  imprimir("LOJA (todos os balcoes)\n");
  secao_fecho(loja);
  saldos_fecho(total, cartoes, selo);
}
