// Card verification: looks numero_cartao up in the register. A card with an
// active record goes to the amount screen; a card without one to the
// registration screen, where a new customer is added with balance 0.
#pragma once

// Runs the look-up pass and whatever screen follows. On return both register
// streams are closed, frame holds a freshly loaded keypad picture (not yet
// shown), cartao and text are empty and the main window's clicks are 0.
void verificar_cartao();

// Ends the look-up pass after the amount entry wrote the card's new line to
// temp: copies the register lines that follow the card's record and commits
// the scratch file durably. Returns false when the commit failed (the
// register is unchanged). Either way both streams are closed afterwards.
bool concluir_passe();
