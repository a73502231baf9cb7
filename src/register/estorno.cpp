#include "register/estorno.h"

#include <set>
#include <string>

#include "funcoes.h"
#include "register/dinheiro.h"
#include "register/registo.h"
#include "register/trinco.h"

const char* texto_recusa(Recusa r) {
  switch (r) {
    case Recusa::kNenhuma:
      return "";
    case Recusa::kSemOperacao:
      return "Sem operacao para estornar";
    case Recusa::kJaEstornada:
      return "Operacao ja estornada";
    case Recusa::kCartaoAnulado:
      return "Cartao anulado: estorno recusado";
    case Recusa::kSaldoGasto:
      return "Saldo ja gasto: estorno recusado";
    case Recusa::kAcimaDoMaximo:
      return "Saldo maximo excedido";
    case Recusa::kErroLeitura:
      return "Erro ao ler: nada foi alterado";
    case Recusa::kErroDiario:
      return "Erro no diario: nada foi alterado";
    case Recusa::kErroGravacao:
      return "Erro ao gravar: nada foi alterado";
    case Recusa::kTransferencia:
      return "Transferencias nao se estornam";
  }
  return "";
}

Recusa escolher_estorno(Movimento* original) {
  std::set<long> estornadas;
  std::set<int> anulados;
  bool achada = false;
  const bool lido = percorrer_diario([&](const Movimento& m) {
    if (m.op == Operacao::kEstorno) estornadas.insert(m.refere);
    if (m.op == Operacao::kAnulacao) anulados.insert(m.cartao);
    if (m.op != Operacao::kCredito && m.op != Operacao::kPagamento && m.op != Operacao::kTransferencia)
      return true;
    *original = m;
    achada = true;
    return false;
  });
  if (!lido) return Recusa::kErroLeitura;
  if (!achada) return Recusa::kSemOperacao;
  // A card lost and replaced is not brought back by a reversal.
  if (original->op == Operacao::kTransferencia) return Recusa::kTransferencia;
  if (estornadas.count(original->numero) != 0) return Recusa::kJaEstornada;
  if (anulados.count(original->cartao) != 0) return Recusa::kCartaoAnulado;
  return Recusa::kNenhuma;
}

bool estorno_da_operacao(long numero, long* estorno) {
  *estorno = 0;
  return percorrer_diario([&](const Movimento& m) {
    if (m.op == Operacao::kEstorno && m.refere == numero) *estorno = m.numero;
    return m.numero != numero;
  });
}

namespace {

// The balance the reversal of `original` leaves on a card holding `saldo`
// (what the operation moved, moved back: a payment of 25.00 from 11.00 took
// 11.00, so 11.00 comes back), or why it cannot.
Recusa saldo_depois(const Movimento& original, std::int64_t saldo, std::int64_t* novo) {
  const std::int64_t movido = *original.depois - *original.antes;
  *novo = saldo - movido;
  if (*novo < 0) return Recusa::kSaldoGasto;
  if (*novo > kSaldoMaximo && movido < 0) return Recusa::kAcimaDoMaximo;
  return Recusa::kNenhuma;
}

}  // namespace

Recusa verificar_estorno(const Movimento& original) {
  if (!original.antes || !original.depois) return Recusa::kErroLeitura;
  Registo r;
  bool achado = false;
  if (!procurar_cartao(original.cartao, &r, &achado).ok()) return Recusa::kErroLeitura;
  if (!achado) return Recusa::kCartaoAnulado;
  std::int64_t novo = 0;
  return saldo_depois(original, r.saldo, &novo);
}

Recusa aplicar_estorno(const Movimento& original, Movimento* estorno) {
  if (!original.antes || !original.depois) return Recusa::kErroLeitura;
  Registo r;
  bool achado = false;
  if (!passe_ate_cartao(original.cartao, &r, &achado).ok()) return Recusa::kErroLeitura;
  if (!achado) return Recusa::kCartaoAnulado;
  std::int64_t novo = 0;
  const Recusa recusa = saldo_depois(original, r.saldo, &novo);
  if (recusa != Recusa::kNenhuma) {
    close_register_pass();
    return recusa;
  }
  escrever_linha(temp, linha_registo('1', r.cartao, texto_euros(novo), r.nome, cauda_registo(texto)));
  Movimento m;
  m.op = Operacao::kEstorno;
  m.refere = original.numero;
  m.cartao = r.cartao;
  m.nome = r.nome;
  m.antes = r.saldo;
  m.depois = novo;
  // From the journal line to the end of the commit: no copy in between.
  const Trinco trinco;
  if (!acrescentar_ao_diario(&m).ok()) {
    close_register_pass();
    return Recusa::kErroDiario;
  }
  if (!gravar_passe().ok()) {
    // The register read to its end is part of the commit: a read error is
    // said as one, a failed write as the other; either way nothing changed.
    const bool leitura = erro_leitura_passe() != 0;
    static_cast<void>(retirar_do_diario());  // a cut that fails stays pending (diario.h)
    return leitura ? Recusa::kErroLeitura : Recusa::kErroGravacao;
  }
  concluir_no_diario();
  *estorno = m;
  return Recusa::kNenhuma;
}
