/*
 * Sums up a run of journal lines and, separately, the balances the register holds now.
 * periodo_atual gathers the lines in the oldest-first order that resumir_periodo expects, and the
 * two net functions subtract reversals from the resulting Fecho. saldos_ativos reads the register
 * alone, so its total owes nothing to the journal sums.
 */
#include "register/fecho.h"

#include <cstdint>
#include <string>

#include "funcoes.h"
#include "register/registo.h"

Fecho resumir_periodo(const std::vector<Movimento>& periodo) {
  Fecho f;
  for (const Movimento& m : periodo) {
    if (f.primeiro.empty()) f.primeiro = m.quando;
    f.ultimo = m.quando;
    const std::int64_t antes = m.antes.value_or(0), depois = m.depois.value_or(0);
    switch (m.op) {
      case Operacao::kCredito:
        ++f.creditos;
        f.compras += m.montante.value_or(0);
        // A credit line without its share falls back on the balance change: 10.00 to 11.00 counts
        // 1.00.
        f.creditado += m.creditado.value_or(depois - antes);
        break;
      case Operacao::kPagamento:
        ++f.pagamentos;
        f.pago += antes - depois;
        break;
      case Operacao::kEstorno:
        ++f.estornos;
        // The direction of the balance tells which kind was reversed: 11.00 to 10.00 takes back a
        // credit's 1.00, 3.00 to 14.00 returns a payment's 11.00.
        if (depois < antes) {
          f.estornado_creditos += antes - depois;
        } else {
          f.estornado_pagamentos += depois - antes;
        }
        break;
      case Operacao::kRegisto:
        ++f.registos;
        break;
      case Operacao::kAnulacao:
        ++f.anulacoes;
        break;
      case Operacao::kReimpressao:
        ++f.reimpressoes;
        break;
      case Operacao::kGaveta:
        ++f.gavetas;
        break;
      case Operacao::kFecho:
      case Operacao::kTransferencia:  // moves a balance between cards: no total changes
        break;
    }
  }
  return f;
}

std::int64_t creditado_liquido(const Fecho& f) { return f.creditado - f.estornado_creditos; }

std::int64_t pago_liquido(const Fecho& f) { return f.pago - f.estornado_pagamentos; }

bool periodo_atual(std::vector<Movimento>* periodo) {
  periodo->clear();
  const bool ok = percorrer_diario([&](const Movimento& m) {
    // Stops at the newest close, which stays out of the period.
    if (m.op == Operacao::kFecho) return false;
    periodo->push_back(m);
    return true;
  });
  // Read newest first: the report goes oldest first.
  std::vector<Movimento> ordem(periodo->rbegin(), periodo->rend());
  periodo->swap(ordem);
  return ok;
}

bool saldos_ativos(std::int64_t* total, long* cartoes) {
  *total = 0;
  *cartoes = 0;
  LineReader* f = abrir_registo_leitura();
  std::string linha;
  Registo r;
  __int128 soma = 0;  // a hand-edited register may hold balances far beyond the cap
  bool primeira = true;
  while (ler_linha(f, &linha)) {
    if (primeira) {
      primeira = false;  // the heading line, as the list skips it
      continue;
    }
    if (!parse_record(linha, &r)) continue;
    soma += r.saldo;
    ++*cartoes;
  }
  // Clamps the sum to the 64-bit range, since narrowing a larger one would give a wrong total.
  constexpr __int128 kMaior = INT64_MAX;
  *total = static_cast<std::int64_t>(soma > kMaior ? kMaior : soma < -kMaior ? -kMaior : soma);
  // Asked before the close, to tell a full read from one cut short; on false the totals are
  // partial.
  const bool ok = f->at_end();
  f->close();
  return ok;
}
