/*
 * Each receipt formats one text at a time into the shared buffer, so send_text must run before the
 * next snprintf overwrites it. Alignment and size are set ahead of the text they apply to. All
 * three receipts end by setting both back to 0, then calling enter(6) and cutting the paper.
 */
#include "screens/recibos.h"

#include <cstdio>

#include "funcoes.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "register/dinheiro.h"

namespace {

void linha_cartao(int numero) {
  std::snprintf(buffer, sizeof buffer, "Cartao n: %d\n\n", numero);
  send_text();
}

// With montante 500, tinha 1000 and tem 1500, both balances print; with montante 0 or below, tem
// is ignored and tinha prints alone.
void linha_saldo(std::int64_t montante, std::int64_t tinha, std::int64_t tem) {
  if (montante > 0) {
    std::snprintf(buffer, sizeof buffer, "Tinha: %s Euros    Tem: %s Euros\n", texto_euros(tinha).c_str(),
                  texto_euros(tem).c_str());
  } else {
    std::snprintf(buffer, sizeof buffer, "Tem: %s Euros\n", texto_euros(tinha).c_str());
  }
  send_text();
}

}  // namespace

void recibo_credito(int numero, const char* nome, std::int64_t montante, std::int64_t tinha, std::int64_t tem,
                    std::int64_t creditado) {
  justificar(1);
  altura(2, 1);
  linha_cartao(numero);
  altura(1, 1);
  // A name too long for buffer is cut, losing the closing line breaks too.
  std::snprintf(buffer, sizeof buffer, "Cliente: %s\n\n", nome);
  send_text();
  linha_saldo(montante, tinha, tem);
  altura(0, 1);
  // Tests montante, not creditado: a zero amount omits this line whatever creditado holds.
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

void recibo_pagamento(int numero, const char* nome, std::int64_t montante, std::int64_t tinha,
                      std::int64_t tem) {
  justificar(1);
  altura(2, 1);
  linha_cartao(numero);
  altura(1, 1);
  std::snprintf(buffer, sizeof buffer, "Cliente: %s\n\n", nome);
  send_text();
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
  std::snprintf(buffer, sizeof buffer, "Cliente: %s\n", nome);
  send_text();
  justificar(0);
  altura(0, 0);
  enter(6);
  cut_paper();
}
