// The stop for a register the terminal cannot go on with.
#pragma once

#include "register/armazem.h"

// Ends the terminal through the console error stop (console::stop: the
// message, a wait for Enter, exit status 1) when the last call to `a` met a
// failure the terminal cannot go on from (Armazem::paragem: the register
// file cannot be opened, a damaged register); returns when it met none.
// Called right after the call, before the screen acts on its answer, so
// that the stop is all that is seen of it.
void parar_se_preciso(const Armazem& a);
