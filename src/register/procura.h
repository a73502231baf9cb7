// The name search over the register: which active customers' names hold a
// text. No window: the search result screen draws what this finds.
#pragma once

#include <functional>
#include <string_view>

#include "platform/status.h"

// Reads the register from its first line to its end and calls `achado` with
// the name (up to its first NUL byte, as a C string holds it) and the card
// number of every active record whose name holds `procurado` as one
// contiguous run of letters, accents and capitals aside (charset::holds:
// "JOAO" and "joão" find "JOÃO", whether the register holds it in UTF-8 or
// in Windows-1252; an empty text matches every name), in register order. The register cannot be
// opened: the register error stop. Ok when the register was read to its
// end, else the failed read (falha_ao_ler_registo: code() its errno; the
// matches after it are missing).
Status procurar_nomes(std::string_view procurado,
                      const std::function<void(std::string_view nome, int cartao)>& achado);
