// The menu's TRANSFERIR: a lost card's whole balance moved to the
// customer's new card, on the keypad screen "img/teclado.dll".
#pragma once

// Asks for the old card ("Cartao antigo" in the keypad's message field),
// then the new one ("Cartao novo"), each typed and confirmed with OK and
// checked as the look-up checks a card (no active record, and the old card
// at 0.00, the same card twice or a sum past the cap: said in red, the same
// question again). Then asks "Transferir X.XX Euros de N1 para N2?" with
// "OK de novo para confirmar": OK within five seconds (the monotonic
// clock) transfers and prints the TRANSFERENCIA receipt; any other press,
// or the five seconds over, drops it. VOLTAR (or SAIR) at any step leaves
// everything as it was. Returns with the clicks cleared; the menu reloads
// its picture.
void transferir();
