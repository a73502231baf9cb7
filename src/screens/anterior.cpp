#include "screens/anterior.h"

#include <cstdio>

#include "funcoes.h"
#include "recibos/recibos.h"
#include "register/armazem.h"
#include "screens/aviso_impressora.h"
#include "ui/desenho.h"
#include "ui/ecras.h"

namespace {

// The receipt the change would have printed had its answer come. A
// registration prints none; a reprint, the drawer and the day close are
// pressed again if still wanted (they move no balance).
void imprimir_recibo(const Anterior& anterior) {
  const Movimento& m = anterior.linha;
  switch (m.op) {
    case Operacao::kCredito:
      recibo_credito(m.cartao, m.nome.c_str(), m.montante.value_or(0), m.antes.value_or(0),
                     m.depois.value_or(0), m.creditado.value_or(0));
      break;
    case Operacao::kPagamento:
      recibo_pagamento(m.cartao, m.nome.c_str(), m.montante.value_or(0), m.antes.value_or(0),
                       m.depois.value_or(0));
      break;
    case Operacao::kAnulacao:
      recibo_anulacao(m.cartao, m.nome.c_str());
      break;
    case Operacao::kEstorno:
      recibo_estorno(m);
      break;
    case Operacao::kTransferencia:
      if (anterior.par.numero != 0) recibo_transferencia(m, anterior.par);
      break;
    default:
      break;
  }
}

}  // namespace

bool contar_anterior(const char* imagem, const CampoTexto& lugar) {
  Armazem& a = armazem_em_uso();
  const Anterior anterior = a.anterior();
  if (anterior.desfecho == Desfecho::kNenhum) return true;
  const char* dito = kMsgSemLigacao;
  if (anterior.desfecho == Desfecho::kGravada) {
    std::fprintf(stdout, "%s: %s\n", kMsgAnteriorGravada, linha_diario(anterior.linha).c_str());
    std::fflush(stdout);
    imprimir_recibo(anterior);
    dito = kMsgAnteriorGravada;
  } else if (anterior.desfecho == Desfecho::kNaoGravada) {
    std::fprintf(stdout, "%s: %s cartao %d de %s\n", kMsgAnteriorNaoGravada, nome_operacao(anterior.linha.op),
                 anterior.linha.cartao, anterior.linha.quando.c_str());
    std::fflush(stdout);
    dito = kMsgAnteriorNaoGravada;
  }
  // Told once: the receipt is out (or there was none), so a restart from
  // here does not print it again.
  if (anterior.desfecho != Desfecho::kPorSaber) a.anterior_contada();
  carregar_frame(imagem);
  mensagem_breve(dito, lugar, anterior.desfecho == Desfecho::kGravada ? kVermelhoClaro : kVermelho);
  carregar_frame(imagem);
  if (anterior.desfecho == Desfecho::kGravada) {
    // The printer's failure, if the receipt met one.
    avisar_impressora(lugar);
    carregar_frame(imagem);
  }
  return false;
}
