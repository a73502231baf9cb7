// Test support: the register the crash and power-loss tests rewrite. A
// heading, then `lines` active records; card `target`'s balance is the one a
// pass switches between 1.00 and 2.00.
#pragma once

#include <cstdint>
#include <string>

// Card `target`'s record with a balance of 1.00 (`cents` 100) or 2.00.
std::string target_line(int target, std::int64_t cents);

// The whole register, CR LF line ends, with card `target` at `cents`.
std::string register_with_target(int lines, int target, std::int64_t cents);
