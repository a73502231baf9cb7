// The name search: the full-screen window "Resultado da procura" that lists
// the active customers whose name contains a typed text, each with its card
// number, until its close button is clicked.
#pragma once

constexpr const char* kFicheiroProcura = "img/search.dll";

// Lists, over the picture "img/search.dll", every active record of the
// register whose name holds `name` as one contiguous run of bytes (capitals
// and small letters distinct; an empty or null text matches every name):
// the text itself at the top, then "NAME >> CARD" lines in register order,
// 14 in the first column and 12 in the second (with a black line between
// the columns from the 15th match on); from the 27th match on, two red
// warning lines take the second column's last two places. No match in a
// register read whole: "Nenhum cliente encontrado" in the first line's
// place, in the small font (font_mini), in black.
//
// Sets font_mini and font_mini2. Reads the whole register and closes it
// before the window starts waiting; the register cannot be opened: the
// register error stop. Returns when a click lands on the close button, with
// the window destroyed and mouseXSearch, mouseYSearch left at that click.
// Changes nothing else.
void checkForName(const char* name);
