#include "screens/aviso_impressora.h"

#include <cstring>

#include "printer/porta.h"
#include "ui/desenho.h"
#include "ui/ecras.h"

void avisar_impressora(const CampoTexto& c) {
  const char* problema = problema_impressora();
  if (problema == nullptr) return;
  // Paper near its end is a notice: the printout went out.
  const bool aviso = std::strcmp(problema, kPapelQuaseNoFim) == 0;
  mensagem_breve(problema, c, aviso ? kVermelhoClaro : kVermelho);
  esquecer_problema_impressora();
}
