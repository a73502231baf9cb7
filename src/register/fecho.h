// The day close: what happened since the last close, summed from the
// journal, and the balances the register holds now.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "register/diario.h"

// One period's sums, in exact cents.
struct Fecho {
  std::string primeiro, ultimo;  // date and time of its first and last line ("" when empty)
  long creditos = 0;
  std::int64_t compras = 0;    // purchase amounts of the credits
  std::int64_t creditado = 0;  // shares credited to cards
  long pagamentos = 0;
  std::int64_t pago = 0;  // taken from balances by payments (what the balances lost)
  long estornos = 0;
  std::int64_t estornado_creditos = 0;    // taken back from balances by credit reversals
  std::int64_t estornado_pagamentos = 0;  // given back to balances by payment reversals
  long registos = 0;
  long anulacoes = 0;
  long reimpressoes = 0;
  long gavetas = 0;
};

// Sums `periodo` (journal lines, oldest first; no close among them). A
// payment counts what it took from the balance (a payment of 25.00 from
// 11.00 took 11.00), a reversal what it moved back.
Fecho resumir_periodo(const std::vector<Movimento>& periodo);

// What the period's credits left on the cards once its reversals of credits
// took theirs back: creditado less estornado_creditos. Below 0 when the
// period reversed more credits (of an earlier period) than it made.
std::int64_t creditado_liquido(const Fecho& f);

// What the period's payments took from the cards once its reversals of
// payments gave theirs back: pago less estornado_pagamentos.
std::int64_t pago_liquido(const Fecho& f);

// The journal's lines since its last close (or its first line), oldest
// first. False on a read error.
bool periodo_atual(std::vector<Movimento>* periodo);

// The balances of every active record after the register's first line, as
// the list totals them: *total in cents and *cartoes records. False when the
// register could not be read to its end.
bool saldos_ativos(std::int64_t* total, long* cartoes);
