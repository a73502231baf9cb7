// The printer's word on the screen after a printout.
#pragma once

#include "ui/retangulos.h"

// After a printout: when the printer failed one or held it back
// (printer/porta.h), its message ("Impressora nao responde", "Erro na
// impressora", "Impressora sem papel", "Tampa da impressora aberta") is
// drawn in red in field `c` of the main window's picture and shown for two
// seconds as mensagem_breve does, and the problem is forgotten; "Papel
// quase no fim" (the printout went out) likewise, in the light red of the
// menu's notices. Else nothing happens.
void avisar_impressora(const CampoTexto& c);
