// The receipts of the three balance operations, printed through the print
// buffer and the printer commands. Amounts are in cents.
#pragma once

#include <cstdint>

// Credit: card, customer, balance before and after (or the balance alone
// when the amount is 0) and the credited share.
void recibo_credito(int cartao, const char* nome, std::int64_t montante, std::int64_t tinha, std::int64_t tem,
                    std::int64_t creditado);

// Payment: card, customer, balance before and after (or alone).
void recibo_pagamento(int cartao, const char* nome, std::int64_t montante, std::int64_t tinha,
                      std::int64_t tem);

// Annulment: ">>> ANULADO <<<", card, customer.
void recibo_anulacao(int cartao, const char* nome);
