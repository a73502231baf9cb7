#include "screens/falha.h"

#include <cstdio>
#include <string>

#include "register/diario.h"
#include "ui/ecras.h"

const char* texto_falha(Resposta r, const char* sem_registo) {
  switch (r) {
    case Resposta::kSemLigacao:
      return kMsgSemLigacao;
    case Resposta::kErroDiario:
      return kMsgErroDiario;
    case Resposta::kErroLeitura:
    case Resposta::kErroGravacao:
      if (sem_registo != nullptr) return sem_registo;
      break;
    default:
      break;
  }
  return texto_resposta(r);
}

void dizer_falha(const Feito& f, void (*mostrar)(const char* s), const char* sem_registo) {
  if (f.r == Resposta::kErroDiario) {
    // The console keeps the error the screen has no room for, for whoever
    // looks at the disk.
    std::fprintf(stderr, "%s\n", texto_falha_diario(f.erro).c_str());
    std::fflush(stderr);
  }
  mostrar(texto_falha(f.r, sem_registo));
}
