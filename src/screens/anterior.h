// A change whose outcome was unknown when it was made (the link to the
// register's server broke while its commit was on its way), told before
// any new operation.
#pragma once

#include "ui/retangulos.h"

// Asks the register in use what became of such a change, if one waits.
// Made: its receipt printed as it would have been (credit, payment,
// annulment, reversal), "A operacao anterior foi gravada" shown in field
// `lugar` of picture `imagem`, the journal line on the console. Not made:
// "A operacao anterior nao foi gravada" there and on the console. Either
// way the change is then forgotten. Still unknown: "Sem ligacao ao
// servidor". Leaves `imagem` loaded. True when no such change waits, so
// that the operation pressed may go on; false when something was said
// (the employee presses again, having been told).
bool contar_anterior(const char* imagem, const CampoTexto& lugar);
