// Card verification: looks numero_cartao up in the register. A card with an
// active record goes to the amount screen; a card without one to the
// registration screen, where a new customer is added with balance 0.
#pragma once

// Looks the card up in the register in use (armazem_em_uso) and runs
// whatever screen follows; the look-up's operation is ended on return. When
// the register could not be read or reached the keypad says so in red and
// nothing is changed. On return the file register's streams are closed,
// frame holds a freshly loaded keypad picture (not yet shown), cartao and
// text are empty and the main window's clicks are 0, but for a press made
// while a new card's "Cartao N registado" was on show: that one stays
// stored for the keypad.
void verificar_cartao();
