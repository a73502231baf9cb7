// The card's history "Historico do cartao": the journal's lines of one
// card, newest first, in a full-screen window of its own over the amount
// screen, closed by its close button.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "register/diario.h"

// Lines the window lists at most.
constexpr int kHistoricoLinhas = 16;

// One listed line's columns.
struct LinhaHistorico {
  std::string quando, operacao, montante, depois;
  std::string valor;  // what the operation moved the balance by, signed
};

// Date and time to the minute, operation, amount (the purchase of a credit,
// the amount
// typed for a payment; none for the others), the balance's movement
// ("+1.00", "-6.21"; "0.00" for an operation that left it as it was; none
// without both balances) and balance after; an absent value is "".
LinhaHistorico linha_historico(const Movimento& m);

// Draws the card's number and name and `linhas` (newest first) onto `img`,
// a copy of "img/historico.dll"; `erro` adds the read-error line, or
// `sem_ligacao` (with `erro`) kMsgSemLigacao in its place.
void desenhar_historico(cv::Mat& img, int numero, const std::string& nome,
                        const std::vector<Movimento>& linhas, bool erro, bool sem_ligacao = false);

// Opens the window for `cartao` (named `nome`), lists its lines as the
// register in use gives them and waits
// for the close button; then the window goes and the main window is as it
// was (its picture and its clicks untouched).
void mostrar_historico(int numero, const std::string& nome);
