// The books checked: the journal's seals (selo.h) and every active card's
// balance in the register against the balance after its last journal line,
// for whoever checks a shop's books (tolvenar_base verificar).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/status.h"
#include "register/diario.h"
#include "register/selo.h"

// The balance each card's journal lines leave, fed oldest first.
class SaldosDoDiario {
 public:
  // A journal line: a change of a card's balance (credit, payment,
  // reversal, registration) leaves that balance, an annulment leaves the
  // card annulled; other lines change nothing.
  void movimento(const Movimento& m);

  // One record of the register, in register order; only the first active
  // record of a number is that card, as the register's look-up takes it.
  void registo(bool ativo, int cartao, std::int64_t saldo);

  // One line per card whose register and journal differ: register order
  // first ("Cartao N: saldo no registo X, no diario Y (operacao M)", or
  // "... ativo no registo com X, anulado no diario (operacao M)"), then the
  // cards the journal leaves active that the register has no active
  // record of, by number ("Cartao N: sem registo ativo, no diario Y
  // (operacao M)"). A card without a journal line (one from before the
  // journal) is not compared.
  std::vector<std::string> diferencas() const;

 private:
  struct Ultimo {
    std::int64_t depois = 0;
    long numero = 0;
    bool anulado = false;
  };
  std::unordered_map<int, Ultimo> diario_;
  std::unordered_map<int, bool> vistos_;  // active cards of the register met so far
  std::vector<std::string> no_registo_;   // the differences found in register order
};

// What a check found.
struct Conferencia {
  ResultadoSelos selos;
  std::vector<std::string> diferencas;  // SaldosDoDiario::diferencas()
};

// The check's words: one line "Diario e registo conferem (N linhas
// seladas)" (with ", selo desde a linha K" when older lines come before
// the first sealed one, and "diario sem selo" when it has none) and true;
// or, and false, a line naming the journal's first line whose seal does
// not match and what it looks like ("Diario: linha N (operacao M): selo
// nao confere, linha alterada"), a line per card that differs, and last
// "Diario e registo nao conferem".
bool relatorio(const Conferencia& c, std::vector<std::string>* linhas);

// The check of the files in the current folder: the journal and the
// register read whole. Fails when one could not be read (a missing journal
// has no lines; a missing register is an error): code() the errno,
// message() "Erro ao ler <file> (<strerror>)".
Status conferir_ficheiros(Conferencia* c);
