// Definitions of the shared globals declared in funcoes.h, from its table.
#include "funcoes.h"

#include <algorithm>
#include <iterator>

#define TOLVENAR_DEFINIR(tipo, nome, inicio) tipo nome = inicio;
#define TOLVENAR_DEFINIR_VECTOR(tipo, nome, tamanho) tipo nome[tamanho] = {};
TOLVENAR_GLOBAIS(TOLVENAR_DEFINIR, TOLVENAR_DEFINIR_VECTOR)
#undef TOLVENAR_DEFINIR
#undef TOLVENAR_DEFINIR_VECTOR

void repor_globais() {
  // Assigning a default-made cv::Mat releases the picture, as release()
  // does; assigning "" clears a string.
#define TOLVENAR_REPOR(tipo, nome, inicio) nome = inicio;
#define TOLVENAR_REPOR_VECTOR(tipo, nome, tamanho) std::fill(std::begin(nome), std::end(nome), tipo{});
  TOLVENAR_GLOBAIS(TOLVENAR_REPOR, TOLVENAR_REPOR_VECTOR)
#undef TOLVENAR_REPOR
#undef TOLVENAR_REPOR_VECTOR
}
