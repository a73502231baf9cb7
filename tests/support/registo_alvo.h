// Test support: the register the crash and power-loss tests rewrite. A
// heading, then `linhas` active records; card `alvo`'s balance is the one a
// pass switches between 1.00 and 2.00.
#pragma once

#include <cstdint>
#include <string>

// Card `alvo`'s record with a balance of 1.00 (`centimos` 100) or 2.00.
std::string linha_alvo(int alvo, std::int64_t centimos);

// The whole register, CR LF line ends, with card `alvo` at `centimos`.
std::string registo_com_alvo(int linhas, int alvo, std::int64_t centimos);
