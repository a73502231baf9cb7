#include "register/transferencia.h"

#include <cerrno>
#include <string>

#include "funcoes.h"
#include "register/dinheiro.h"
#include "register/registo.h"
#include "register/trinco.h"

const char* texto_recusa_transferencia(RecusaTransferencia r) {
  switch (r) {
    case RecusaTransferencia::kNenhuma:
      return "";
    case RecusaTransferencia::kMesmoCartao:
      return "Cartao novo igual ao antigo";
    case RecusaTransferencia::kAntigoInativo:
      return "Cartao antigo nao registado ou anulado";
    case RecusaTransferencia::kNovoInativo:
      return "Cartao novo nao registado ou anulado";
    case RecusaTransferencia::kSemSaldo:
      return "Cartao antigo sem saldo";
    case RecusaTransferencia::kAcimaDoMaximo:
      return "Saldo maximo excedido";
    case RecusaTransferencia::kErroLeitura:
      return "Erro ao ler: nada foi alterado";
    case RecusaTransferencia::kErroDiario:
      return "Erro no diario: nada foi alterado";
    case RecusaTransferencia::kErroGravacao:
      return "Erro ao gravar: nada foi alterado";
  }
  return "";
}

// A null balance means the card has no usable record, so both null tests must come before the
// balances are read. A sum equal to kSaldoMaximo still passes.
RecusaTransferencia verificar_transferencia(int antigo, int novo, const std::int64_t* saldo_antigo,
                                            const std::int64_t* saldo_novo) {
  if (antigo == novo) return RecusaTransferencia::kMesmoCartao;
  if (saldo_antigo == nullptr) return RecusaTransferencia::kAntigoInativo;
  if (saldo_novo == nullptr) return RecusaTransferencia::kNovoInativo;
  if (*saldo_antigo <= 0) return RecusaTransferencia::kSemSaldo;
  if (*saldo_novo + *saldo_antigo > kSaldoMaximo) return RecusaTransferencia::kAcimaDoMaximo;
  return RecusaTransferencia::kNenhuma;
}

namespace {

// Whether line `r` is the first active record of `numero` not met yet.
bool primeiro(const Registo& r, int numero, bool* visto) {
  // Inactive records of the same number are skipped without setting the flag, so a later active
  // one can still match. Once it is set, further duplicates fail here and the second read copies
  // them unchanged.
  if (*visto || !r.ativo || !r.cartao_valido || r.cartao != numero) return false;
  *visto = true;
  return true;
}

// The first active records of cards `antigo` and `novo` into *ra and *rb,
// *va and *vb telling whether each was found; the new card's line may come
// before the old one's. False when the register could not be read to its
// end before both were found.
bool ler_os_dois(int antigo, int novo, Registo* ra, Registo* rb, bool* va, bool* vb) {
  LineReader* f = abrir_registo_leitura();
  std::string linha;
  Registo r;
  while ((!*va || !*vb) && ler_linha(f, &linha)) {
    if (!parse_record(linha, &r)) continue;
    if (primeiro(r, antigo, va)) *ra = r;
    if (primeiro(r, novo, vb)) *rb = r;
  }
  const bool erro = (!*va || !*vb) && f->error() != 0;
  f->close();
  return !erro;
}

// The register pass of the transfer: card `antigo`'s first active record
// becomes "0#antigo#0.00#name#", card `novo`'s gets `movido` added to its
// balance `saldo_novo`, every other line is copied. False, the pass
// closed, when the register was not read to its end or either record was
// not met; true with the pass open, to be committed.
bool passe_da_transferencia(int antigo, int novo, std::int64_t saldo_novo, std::int64_t movido) {
  if (!open_register_pass().ok()) return false;
  bool feito_a = false, feito_b = false;
  Registo r;
  while (cliente != nullptr && ler_linha(cliente, &texto)) {
    parse_record(texto, &r);
    // Whatever a hand edit left after a name's "#" stays after it.
    if (primeiro(r, antigo, &feito_a)) {
      escrever_linha(temp, linha_registo('0', antigo, texto_euros(0), r.nome, cauda_registo(texto)));
    } else if (primeiro(r, novo, &feito_b)) {
      escrever_linha(
          temp, linha_registo('1', novo, texto_euros(saldo_novo + movido), r.nome, cauda_registo(texto)));
    } else {
      escrever_linha(temp, texto);
    }
  }
  if (!feito_a || !feito_b || erro_leitura_passe() != 0) {
    close_register_pass();
    return false;
  }
  return true;
}

// The transfer's two journal lines, without their numbers: `ra`'s whole
// balance leaves it for `rb`.
void linhas_da_transferencia(const Registo& ra, const Registo& rb, Movimento* s, Movimento* e) {
  const std::int64_t movido = ra.saldo;
  s->op = e->op = Operacao::kTransferencia;
  s->cartao = ra.cartao;
  s->nome = ra.nome;
  s->montante = movido;
  s->antes = movido;
  s->depois = 0;
  e->cartao = rb.cartao;
  e->nome = rb.nome;
  e->montante = movido;
  e->antes = rb.saldo;
  e->depois = rb.saldo + movido;
}

}  // namespace

RecusaTransferencia aplicar_transferencia(int antigo, int novo, Movimento* saida, Movimento* entrada) {
  // The two records read first: the new card's line may come before the
  // old one's, and it needs the old balance.
  Registo ra, rb;
  bool va = false, vb = false;
  if (!ler_os_dois(antigo, novo, &ra, &rb, &va, &vb)) return RecusaTransferencia::kErroLeitura;
  const RecusaTransferencia recusa =
      verificar_transferencia(antigo, novo, va ? &ra.saldo : nullptr, vb ? &rb.saldo : nullptr);
  if (recusa != RecusaTransferencia::kNenhuma) return recusa;

  // One pass: both records replaced in place, every other line copied.
  if (!passe_da_transferencia(antigo, novo, rb.saldo, ra.saldo)) return RecusaTransferencia::kErroLeitura;
  Movimento s, e;
  linhas_da_transferencia(ra, rb, &s, &e);
  // From the journal lines to the end of the commit: no copy in between.
  const Trinco trinco;
  if (const Status escrita = acrescentar_par_ao_diario(&s, &e); !escrita.ok()) {
    close_register_pass();
    // The caller tells the journal's failure by errno.
    errno = escrita.code();
    return RecusaTransferencia::kErroDiario;
  }
  if (!gravar_passe().ok()) {
    const bool leitura = erro_leitura_passe() != 0;
    static_cast<void>(retirar_do_diario());  // a cut that fails stays pending (diario.h)
    return leitura ? RecusaTransferencia::kErroLeitura : RecusaTransferencia::kErroGravacao;
  }
  concluir_no_diario();
  *saida = s;
  *entrada = e;
  return RecusaTransferencia::kNenhuma;
}
