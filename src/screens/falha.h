// How the screens tell a change the register did not make.
#pragma once

#include "register/armazem.h"

// The words a screen says for `r`, a result that is not kOk: the
// register's own (texto_resposta), but "Sem ligacao ao servidor"
// (kMsgSemLigacao) for a register that could not be reached, and
// `sem_registo`, when not nullptr, for a register file that could not be
// read or written to its end (kErroLeitura, kErroGravacao).
const char* texto_falha(Resposta r, const char* sem_registo = nullptr);

// Tells why the change of `f` (f.r is not kOk) was not made. A journal
// that could not take the change's line is told first on the console, on
// standard error, with the error of its write:
//   Erro ao gravar o diario de operacoes (erro N)
// Then texto_falha(f.r, sem_registo) goes on the screen through `mostrar`,
// which shows a message the way its screen shows its refusals (field,
// colour, how long, the picture after).
void dizer_falha(const Feito& f, void (*mostrar)(const char* s), const char* sem_registo = nullptr);
