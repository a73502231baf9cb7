// What a register keeps, whatever holds it (the files beside the terminal
// or a database shared by the shop's counters): the plain types its
// operations take and give back.
#pragma once

#include <cstdint>
#include <string>

// A customer's card as the register holds it. Money in cents.
struct Cliente {
  int cartao = 0;
  std::string nome;
  std::int64_t saldo = 0;
};

// How an operation on the register went.
enum class Resposta {
  kOk,
  kNaoEncontrado,  // no active card of that number
  kJaExiste,       // the card is active already
  kAcimaDoMaximo,  // the new balance would pass kSaldoMaximo
  kRecusado,       // a reversal the register forbids (the reason is given apart)
  kSemLigacao,     // the register could not be reached: see the operation's contract
  kErro,           // anything else went wrong: nothing was applied
};

// The result of a change: the balances before and after as the register
// saw them, and the journal line that records it (its number and its local
// date and time, "YYYY-MM-DD HH:MM:SS"). Only r is meaningful unless r is
// kOk (kAcimaDoMaximo also gives antes, the balance the card has).
struct Feito {
  Resposta r = Resposta::kErro;
  std::int64_t antes = 0, depois = 0;
  long numero = 0;
  std::string quando;
};

// The words for `r` on the console and on the screen.
const char* texto_resposta(Resposta r);

// A fresh operation identity: 128 random bits from the kernel as 32
// lower-case hex digits. The counter makes one before it sends a change and
// sends that same one again when it retries it, so that the register
// applies the change at most once. Never returns a repeated value in
// practice; aborts if the kernel gives no random bytes at all.
std::string novo_op_id();
