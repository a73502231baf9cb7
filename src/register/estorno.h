// The reversal of the last credit or payment made at this terminal: the
// exact inverse of what that operation changed, applied to the balance the
// card has now, so that every later operation on the card stays as it is.
#pragma once

#include "register/diario.h"

// Why a reversal cannot be made; kNenhuma when it can (or was).
enum class Recusa {
  kNenhuma,
  kSemOperacao,    // the journal holds no credit or payment
  kJaEstornada,    // the last one was reversed already
  kCartaoAnulado,  // its card was annulled since (or has no active record)
  kSaldoGasto,     // a credit whose reversal would take the balance below 0
  kAcimaDoMaximo,  // a payment whose reversal would pass the balance cap
  kErroLeitura,    // the journal or the register could not be read
  kErroDiario,     // the journal could not be written: nothing changed
  kErroGravacao,   // the register could not be written: nothing changed
  kTransferencia,  // the last balance operation is a transfer, which is never reversed
};

// The screen's text for a refusal, in the terminal's words.
const char* texto_recusa(Recusa r);

// Finds the journal's last credit or payment into *original and tells
// whether the journal already forbids its reversal (reversed, or its card
// annulled since). A transfer made after it is the last balance operation:
// kTransferencia, *original then being the transfer's newest line.
Recusa escolher_estorno(Movimento* original);

// The reversal of the journal's operation `numero` into *estorno (its
// number; 0 when there is none). Read from the journal's end back to that
// operation's own line, as no older line can reverse it. False, with errno
// set, when the journal could not be read.
bool estorno_da_operacao(long numero, long* estorno);

// What the register says of reversing `original` now, changing nothing:
// its card still active, and a balance that the reversal keeps within 0 and
// the cap.
Recusa verificar_estorno(const Movimento& original);

// Reverses `original` (from escolher_estorno) in one register pass: the
// card's balance moves back by what `original` moved it, the ESTORNO line
// (referring to it, with the balances before and after) is journaled before
// the commit, and taken back if the commit fails. *estorno gets that line.
Recusa aplicar_estorno(const Movimento& original, Movimento* estorno);
