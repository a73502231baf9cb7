// The on-screen QWERTY keyboard: the window "Teclado Virtual", in which the
// operator types a customer's name or a search text into texto1.
//
// The keyboard writes the capital letters A to Z, the digits and the space,
// and the accented capitals of Portuguese, Spanish and French names: the
// key of "Ç", and the accent key, which turns the last letter typed into
// its next accented form (acentuar). texto1 holds UTF-8. It has a confirm
// key (ends the typing), a backspace key (removes the last character,
// all its bytes) and, right of the space bar, a key that only sets the
// main loop's exit flag `sair`.
//
// How the two callers use it:
//
//   name search (card number keypad):   registration of a new card:
//     correr_qwerty();                    correr_qwerty();
//     destruir_janela_qwerty();           fechar_qwerty();
//     checkForName(texto1);                ... store texto1 ...
//     libertar_qwerty();
//
// After correr_qwerty returns, texto1 holds the confirmed text (i is 0),
// and the window is still open until the caller destroys it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest text the keyboard types, in bytes of UTF-8: the longest name
// a register record holds, in either of the names' encodings (a name is
// never longer in Windows-1252 than in UTF-8). A key whose character would
// pass this length does nothing.
constexpr std::size_t kTextoMaximo = 169;

// The UTF-8 text `escrito` after the accent key: its last character turned
// into the next form of its letter's cycle, back to the plain letter after
// the last one:
//   A Á À Â Ã Ä   E É È Ê Ë   I Í Ì Î Ï   O Ó Ò Ô Õ Ö   U Ú Ù Û Ü   N Ñ   C Ç
// A text that is empty or ends in no such letter comes back unchanged.
std::string acentuar(std::string_view escrito);

// Handles the click stored in (mouse_x_t, mouse_y_t): applies the key it
// hits (or nothing), rebuilds backup_qwerty from frame_teclado with texto1
// drawn on it and shows it, then sets mouse_x_t and mouse_y_t to 0. Leaves
// flag_mouse_t alone. Needs the window "Teclado Virtual" open.
void qwerty();

// Opens the window "Teclado Virtual" (auto-size, never full screen), empties
// texto1 and runs the keyboard until the confirm key. Sets sair to 0 on
// entry; the key right of the space bar may set it to 1. Returns with the
// window still open and backup_qwerty still held. `legenda`, when given,
// says what to type: drawn in field kQwertyLegenda, beside the text, on
// every picture the keyboard shows until it returns.
void correr_qwerty(const char* legenda = nullptr);

// Forgets a legend a correr_qwerty that did not return (a stop) left
// behind: qwerty() then draws none, as after a correr_qwerty that returned.
void repor_qwerty();

// What the registration's keyboard says the text is.
constexpr const char* kLegendaNovoCliente = "Nome do novo cliente";

// Destroys the window "Teclado Virtual".
void destruir_janela_qwerty();

// Releases backup_qwerty (it becomes empty).
void libertar_qwerty();

// destruir_janela_qwerty() then libertar_qwerty().
void fechar_qwerty();
