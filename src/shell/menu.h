// The mode menu "img/modo.dll": keypad entry, card-reader entry (when
// configured) or the customer list on the same button, and exit.
#pragma once

// Runs the menu until it is left; then sets sair to 1. Its first pass, while
// salto is 1, acts as a press on the keypad button.
void escolha();
