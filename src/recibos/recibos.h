// The receipts of the three balance operations, printed through the print
// buffer and the printer commands. Amounts are in cents.
#pragma once

#include <cstdint>
#include <string>

#include "register/diario.h"
#include "register/fecho.h"

// Credit: card, customer, balance before and after (or the balance alone
// when the amount is 0) and the credited share.
void recibo_credito(int cartao, const char* nome, std::int64_t montante, std::int64_t tinha, std::int64_t tem,
                    std::int64_t creditado);

// Payment: card, customer, balance before and after (or alone).
void recibo_pagamento(int cartao, const char* nome, std::int64_t montante, std::int64_t tinha,
                      std::int64_t tem);

// Annulment: ">>> ANULADO <<<", card, customer.
void recibo_anulacao(int cartao, const char* nome);

// A second copy of a credit, payment or annulment receipt from its journal
// line: "2a VIA", the original's journal number with its date and time, then
// the receipt as it was printed. An operation reversed since (`estornada_por`
// the reversal's number, 0 for none) says so under that heading:
// "ESTORNADA pela operacao n: M", as the copy shows balances the card no
// longer has.
void recibo_segunda_via(const Movimento& original, long estornada_por = 0);

// A transfer from its two journal lines (`saida` the old card's, `entrada`
// the new card's): "TRANSFERENCIA", then for each card its number, its
// customer and "Tinha: ... Euros    Tem: ... Euros", then the amount moved.
void recibo_transferencia(const Movimento& saida, const Movimento& entrada);

// A second copy of a transfer's receipt: "2a VIA", the old card's line's
// number with its date and time, then the receipt as it was printed.
void recibo_segunda_via_transferencia(const Movimento& saida, const Movimento& entrada);

// A reversal: "ESTORNO", card, customer, the balance before and after as
// "Tinha: ... Euros    Tem: ... Euros", and the operation it reverses.
void recibo_estorno(const Movimento& estorno);

// The day close: "FECHO DO DIA", the period's first and last date and time,
// the count and sums of each operation, the net sums credited and paid
// ("Creditado liquido", "Pago liquido": reversals taken out), then the
// register's total balance of active cards and their number; last, when
// `selo` is given (the seal of the day close's own journal line), "Selo: "
// and its first 16 hex digits, so that the paper pins the journal as it
// stood.
void recibo_fecho(const Fecho& f, std::int64_t total, long cartoes, const std::string& selo = "");

// The day close of a register shared by the shop's counters: as
// recibo_fecho, with "Balcao: NAME" before this counter's period `f`, then
// "LOJA (todos os balcoes)" and the shop's period `loja` before the
// balances, and the seal as recibo_fecho.
void recibo_fecho_loja(const std::string& balcao, const Fecho& f, const Fecho& loja, std::int64_t total,
                       long cartoes, const std::string& selo = "");
