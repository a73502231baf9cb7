// The journal bytes the terminal writes, sealed (register/selo.h), built
// from the lines as written before the seal: the tests state the lines
// they expect and this adds what the seal adds, computed by the same chain.
#pragma once

#include <string>

// `antes` as it is, then each line of `novas` (journal lines as before the
// seal, each with its line end, CR LF or CR) sealed after the one before
// it: the first after the newest journal line of `antes` (no seal when that
// line has none, or there is none). A heading line (kCabecalhoDiario) at
// the start of `novas` becomes a new journal's heading
// (kCabecalhoDiarioSelado).
std::string sealed(const std::string& antes, const std::string& novas);
