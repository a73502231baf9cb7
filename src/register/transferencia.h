// The transfer of a card's whole balance to another card (a lost card
// replaced by a new one): the old card is annulled at 0.00 and its balance
// added to the new card's, in one commit, journaled as two TRANSFERENCIA
// lines, one per card, each referring to the other.
#pragma once

#include <cstdint>

#include "register/diario.h"

// Why a transfer cannot be made; kNenhuma when it can (or was).
enum class RecusaTransferencia {
  kNenhuma,
  kMesmoCartao,    // the two numbers are the same card
  kAntigoInativo,  // the old card has no active record
  kNovoInativo,    // the new card has no active record
  kSemSaldo,       // the old card's balance is 0.00: nothing to move
  kAcimaDoMaximo,  // the new card's balance would pass kSaldoMaximo
  kErroLeitura,    // the register could not be read to its end
  kErroDiario,     // the journal could not take the lines: nothing changed
  kErroGravacao,   // the register could not be written: nothing changed
};

// The screen's text for a refusal, in the terminal's words.
const char* texto_recusa_transferencia(RecusaTransferencia r);

// Whether card `antigo`'s balance may move to card `novo`, from what the
// register holds of them: `saldo_antigo` and `saldo_novo` point at their
// balances in cents, or are null for a card with no active record. The
// first reason that applies, in the enum's order.
RecusaTransferencia verificar_transferencia(int antigo, int novo, const std::int64_t* saldo_antigo,
                                            const std::int64_t* saldo_novo);

// The transfer on the register files, in one register pass: the old card's
// first active record becomes "0#antigo#0.00#name#", the new card's first
// active record gets the old balance added, every other line stays as it
// is; the two journal lines (acrescentar_par_ao_diario) are on disk before
// the commit and taken back if it fails. *saida and *entrada get the two
// lines (the old card's, then the new card's). kErroDiario leaves errno
// the journal's failed write's.
RecusaTransferencia aplicar_transferencia(int antigo, int novo, Movimento* saida, Movimento* entrada);
