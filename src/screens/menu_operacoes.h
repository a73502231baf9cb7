// The menu's journal buttons: reprint, reversal, drawer and day close. Each
// acts once per press, says what happened on the menu picture (in the
// list's message place) and leaves the menu picture loaded in frame. They
// work on the register in use (armazem_em_uso); when its server cannot be
// reached they say kMsgSemLigacao, change nothing and print nothing. A
// printer that says it cannot print (printer/porta.h: paper out, cover
// open, an error) makes REIMPRIMIR, the reversal's second press and FECHO
// DO DIA say so in red for two seconds and change nothing: their printouts
// could not be had later.
#pragma once

#include <string>

#include "register/diario.h"

// Says what the reversal of `o` (a credit or a payment) will move: "Retirar
// 25.00 Euros do cartao 2002 (ANA)?" for a credit, "Devolver 11.00 Euros ao
// cartao 2002 (ANA)?" for a payment; the amount is what `o` moved the
// balance by. The name in UTF-8; one too long for the question's line in
// the small font, even made smaller, is cut and ended with "...".
std::string pergunta_estorno(const Movimento& o);

// REIMPRIMIR: a second copy of the last credit, payment, annulment or
// transfer receipt, journaled as REIMPRESSAO (of a transfer: of its old
// card's line), then "Recibo reimpresso" for two seconds; "Sem recibo para
// reimprimir" in red for two seconds when there is none.
void reimprimir();

// ESTORNAR: the first press shows which operation would be reversed and
// waits five seconds for a second press, which reverses it, prints its
// receipt and says "Estorno feito" for two seconds. A refusal is said in
// red for two seconds, with nothing changed.
void estornar();

// Called by the menu on every pass: a reversal waiting for its second press
// is dropped (and the question wiped) once its five seconds are over, or at
// once when `outro_botao` (another button was pressed).
void esquecer_estorno(bool outro_botao);

// The journal number of the operation a reversal's first press asked about,
// while it waits for its second press; 0 when no reversal waits.
long estorno_pedido();

// GAVETA: journaled as GAVETA, then the drawer kick of the start-up, then
// "Gaveta aberta" for two seconds.
void gaveta();

// The FECHO DO DIA button: the first press asks (kMsgPerguntaFecho, how
// to confirm under it) and waits five seconds for a second press, which
// closes the day (fecho_do_dia). A close cannot be undone, so it is never
// made by one stray touch.
void pedir_fecho();

// Called by the menu on every pass, as esquecer_estorno: the day close's
// question is dropped once its five seconds are over, or at once when
// `outro_botao`.
void esquecer_fecho(bool outro_botao);

// Puts the buttons' own state back as a terminal starts: no reversal and
// no day close waiting for a second press. The screen is left as it is (a
// question on show stays drawn).
void repor_menu_operacoes();

// FECHO DO DIA, confirmed: the report of the period since the last close,
// journaled as FECHO, which starts the next period.
void fecho_do_dia();
