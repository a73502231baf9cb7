// The printer's character code pages: which one the receipts use, and a
// customer's name in its bytes.
//
// A printout holding only ASCII goes out exactly as it always has, without
// any code page command: ASCII is the same in every page. A printout with a
// name holding another character selects the configured page (ESC t n)
// before the first such line and writes the name in that page; a character
// the page lacks prints as its base letter (Ñ as N), never as a sign of
// another alphabet.
#pragma once

#include <string>
#include <string_view>

// The pages offered, by their ESC t number.
enum class Pagina {
  kPc860 = 3,     // Portuguese, the default
  kWpc1252 = 16,  // Windows Latin 1, with the euro sign
  kPc858 = 19,    // Multilingual Latin 1 with the euro sign
};

constexpr Pagina kPaginaOmissao = Pagina::kPc860;

// The page a configuration text names: "PC860", "WPC1252" or "PC858"
// (capitals or small letters, blanks around ignored). False for any other
// text, *p unchanged.
bool ler_pagina(std::string_view texto, Pagina* p);

// The page's name as ler_pagina reads it ("PC860").
const char* nome_pagina(Pagina p);

// `texto` (a name's bytes, read by the names' rule of platform/charset.h) in
// page `p`'s bytes. ASCII text comes back as it is. A character the page
// lacks is written as its base letters (platform/charset.h's charset::base);
// one that has none, or that does not print, as "?".
std::string na_pagina(std::string_view texto, Pagina p);
