#include "register/armazem_ficheiro.h"

#include <cerrno>

#include "funcoes.h"
#include "platform/charset.h"
#include "register/dinheiro.h"
#include "register/fecho.h"
#include "register/procura.h"
#include "register/registo.h"
#include "register/trinco.h"

namespace {

// A Feito for a line just written.
Feito feito_de(const Movimento& m) {
  Feito f;
  f.r = Resposta::kOk;
  f.antes = m.antes.value_or(0);
  f.depois = m.depois.value_or(0);
  f.numero = m.numero;
  f.quando = m.quando;
  f.selo = m.selo;
  return f;
}

Feito falha(Resposta r, int erro = 0) {
  Feito f;
  f.r = r;
  f.erro = erro;
  return f;
}

}  // namespace

namespace {

// The register start-up chose; nullptr: the files'.
Armazem* em_uso = nullptr;

// The files' register, made on first use (the files need no opening).
ArmazemFicheiro& ficheiros() {
  static ArmazemFicheiro f;
  return f;
}

}  // namespace

void usar_armazem(Armazem* a) { em_uso = a; }

Armazem& armazem_em_uso() { return em_uso != nullptr ? *em_uso : ficheiros(); }

void repor_armazem() {
  em_uso = nullptr;
  ficheiros() = ArmazemFicheiro();
}

Resposta ArmazemFicheiro::consultar(int numero, Cliente* c) {
  aberto_ = false;
  Registo r;
  // Only the first active record of the card is handled; any later one is
  // copied unchanged when the pass goes on.
  bool achado = false;
  const Status lido = passe_ate_cartao(numero, &r, &achado);
  if (achado) {
    atual_.cartao = numero;
    atual_.nome = r.nome;
    atual_.saldo = r.saldo;
    linha_ = texto;
    aberto_ = true;
    *c = atual_;
    flag_atraso = 0;
    return Resposta::kOk;
  }
  // No active record: a new customer, and the registration's pass, the
  // whole register in the scratch file, ready to take one more line at its
  // end. A register not read to its end is no new customer (the card may
  // well be in the part that could not be read): nothing is written.
  if (lido.ok() && copy_register_to_scratch().ok() && erro_leitura_passe() == 0) {
    return Resposta::kNaoEncontrado;
  }
  close_register_pass();
  flag_atraso = 1;
  return Resposta::kErroLeitura;
}

Resposta ArmazemFicheiro::verificar_novo(int numero) {
  Registo r;
  bool ativo = false;
  const Status lido = procurar_cartao(numero, &r, &ativo);
  // A second active record of one card would make later operations lose
  // data; a register that could not be read to its end cannot tell.
  if (ativo) return Resposta::kJaExiste;
  return lido.ok() ? Resposta::kOk : Resposta::kErroLeitura;
}

Feito ArmazemFicheiro::registar(const std::string&, int numero, const std::string& nome_escrito) {
  flag_atraso = 1;
  // Written in the encoding the register's names already use (the pass
  // has just read it whole); the journal line holds the same bytes.
  std::string nome = nome_escrito;
  if (!charset::is_ascii(nome_escrito)) {
    const std::u32string letras = charset::decode(nome_escrito);
    if (!charset::encode(letras, codificacao_do_registo(), &nome))
      charset::encode(letras, charset::Encoding::kUtf8, &nome);
  }
  escrever_linha(temp, linha_registo('1', numero, "0", nome));
  Movimento m;
  m.op = Operacao::kRegisto;
  m.cartao = numero;
  m.nome = nome;
  m.depois = 0;
  // From the journal line to the end of the commit: no copy in between.
  const Trinco trinco;
  if (const Status s = acrescentar_ao_diario(&m); !s.ok()) {
    close_register_pass();
    return falha(Resposta::kErroDiario, s.code());
  }
  if (!commit_scratch().ok()) {
    static_cast<void>(retirar_do_diario());  // a cut that fails stays pending (diario.h)
    return falha(Resposta::kErroGravacao);
  }
  concluir_no_diario();
  return feito_de(m);
}

Movimento ArmazemFicheiro::movimento(Operacao op, std::int64_t antes, std::int64_t depois) const {
  Movimento m;
  m.op = op;
  m.cartao = atual_.cartao;
  m.nome = atual_.nome;
  m.antes = antes;
  m.depois = depois;
  return m;
}

Resposta ArmazemFicheiro::no_cartao(int numero) {
  if (aberto_ && atual_.cartao == numero) return Resposta::kOk;
  terminar();
  Cliente c;
  const Resposta r = consultar(numero, &c);
  // A registration's pass is no pass at a record: it ends here.
  if (r == Resposta::kNaoEncontrado) terminar();
  return r;
}

Feito ArmazemFicheiro::gravar(const std::string& linha, Movimento* m) {
  aberto_ = false;
  escrever_linha(temp, linha);
  // The journal line is on disk before the commit begins, and taken back
  // if the commit fails; no copy of the folder is taken in between.
  const Trinco trinco;
  if (const Status s = acrescentar_ao_diario(m); !s.ok()) {
    close_register_pass();
    flag_atraso = 1;
    return falha(Resposta::kErroDiario, s.code());
  }
  const bool ok = gravar_passe().ok();
  // The change is committed (or abandoned): the pass has nothing left to do.
  flag_atraso = 1;
  if (ok) {
    concluir_no_diario();
    return feito_de(*m);
  }
  static_cast<void>(retirar_do_diario());  // a cut that fails stays pending (diario.h)
  return falha(erro_leitura_passe() != 0 ? Resposta::kErroLeitura : Resposta::kErroGravacao);
}

Feito ArmazemFicheiro::creditar(const std::string&, int numero, std::int64_t compra, std::int64_t creditado) {
  const Resposta r = no_cartao(numero);
  if (r != Resposta::kOk) return falha(r);
  const std::int64_t novo = atual_.saldo + creditado;
  if (novo > kSaldoMaximo) {
    // Beyond what the register's balance field holds: nothing is written.
    Feito f = falha(Resposta::kAcimaDoMaximo);
    f.antes = f.depois = atual_.saldo;
    return f;
  }
  Movimento m = movimento(Operacao::kCredito, atual_.saldo, novo);
  m.montante = compra;
  m.creditado = creditado;
  // Whatever a hand edit left after the name's "#" on the old line stays
  // after it.
  return gravar(linha_registo('1', atual_.cartao, texto_euros(novo), atual_.nome, cauda_registo(linha_)), &m);
}

Feito ArmazemFicheiro::pagar(const std::string&, int numero, std::int64_t montante) {
  const Resposta r = no_cartao(numero);
  if (r != Resposta::kOk) return falha(r);
  std::int64_t sub = atual_.saldo - montante;
  if (sub < 0) sub = 0;  // the shortfall is neither recorded nor printed
  Movimento m = movimento(Operacao::kPagamento, atual_.saldo, sub);
  m.montante = montante;
  return gravar(linha_registo('1', atual_.cartao, texto_euros(sub), atual_.nome, cauda_registo(linha_)), &m);
}

Feito ArmazemFicheiro::anular(const std::string&, int numero) {
  const Resposta r = no_cartao(numero);
  if (r != Resposta::kOk) return falha(r);
  Movimento m = movimento(Operacao::kAnulacao, atual_.saldo, atual_.saldo);
  return gravar(
      linha_registo('0', atual_.cartao, texto_euros(atual_.saldo), atual_.nome, cauda_registo(linha_)), &m);
}

void ArmazemFicheiro::terminar() {
  aberto_ = false;
  // A pass left open by a cancel still copies the rest of the register into
  // the scratch file, then leaves the register as it is.
  while (cliente != nullptr && ler_linha(cliente, &texto)) escrever_linha(temp, texto);
  flag_atraso = 1;
  close_register_pass();
}

ResultadoLista ArmazemFicheiro::listar(SaidaLista& saida) { return escrever_lista(saida); }

bool ArmazemFicheiro::procurar(std::string_view procurado, std::vector<Cliente>* achados) {
  achados->clear();
  return procurar_nomes(procurado,
                        [&](std::string_view nome, int numero) {
                          Cliente c;
                          c.cartao = numero;
                          c.nome = std::string(nome);
                          achados->push_back(std::move(c));
                        })
      .ok();
}

bool ArmazemFicheiro::historico(int numero, std::size_t maximo, std::vector<Movimento>* linhas) {
  return historico_do_cartao(numero, maximo, linhas);
}

bool ArmazemFicheiro::ultimo_recibo(Movimento* original, bool* achado) {
  *achado = false;
  return percorrer_diario([&](const Movimento& m) {
    if (m.op != Operacao::kCredito && m.op != Operacao::kPagamento && m.op != Operacao::kAnulacao &&
        m.op != Operacao::kTransferencia)
      return true;
    *original = m;
    *achado = true;
    return false;
  });
}

bool ArmazemFicheiro::estorno_de(long numero, long* estorno) { return estorno_da_operacao(numero, estorno); }

Feito ArmazemFicheiro::anotar(const std::string&, Operacao op, const Movimento* refere) {
  Movimento m;
  m.op = op;
  if (refere != nullptr) {
    m.refere = refere->numero;
    m.cartao = refere->cartao;
    m.nome = refere->nome;
  }
  const Trinco trinco;
  if (const Status s = acrescentar_ao_diario(&m); !s.ok()) return falha(Resposta::kErroDiario, s.code());
  return feito_de(m);
}

Resposta ArmazemFicheiro::preparar_estorno(Movimento* original, Recusa* recusa) {
  *recusa = escolher_estorno(original);
  if (*recusa == Recusa::kNenhuma) *recusa = verificar_estorno(*original);
  return Resposta::kOk;
}

Feito ArmazemFicheiro::fazer_estorno(const std::string&, const Movimento& original, Recusa* recusa,
                                     Movimento* estorno) {
  *recusa = aplicar_estorno(original, estorno);
  if (*recusa != Recusa::kNenhuma) return falha(Resposta::kRecusado);
  return feito_de(*estorno);
}

Feito ArmazemFicheiro::transferir(const std::string&, int antigo, int novo, RecusaTransferencia* recusa,
                                  Movimento* saida, Movimento* entrada) {
  // A pass left open by a look-up ends first: the transfer makes its own.
  if (aberto_) terminar();
  *recusa = aplicar_transferencia(antigo, novo, saida, entrada);
  switch (*recusa) {
    case RecusaTransferencia::kNenhuma:
      break;
    case RecusaTransferencia::kErroLeitura:
      return falha(Resposta::kErroLeitura);
    case RecusaTransferencia::kErroDiario:
      return falha(Resposta::kErroDiario, errno);
    case RecusaTransferencia::kErroGravacao:
      return falha(Resposta::kErroGravacao);
    default:
      return falha(Resposta::kRecusado);
  }
  Feito f = feito_de(*entrada);
  f.numero = saida->numero;
  return f;
}

bool ArmazemFicheiro::movimento(long numero, Movimento* m, bool* achado) {
  *achado = false;
  return percorrer_diario([&](const Movimento& l) {
    if (l.numero != numero) return true;
    *m = l;
    *achado = true;
    return false;
  });
}

bool ArmazemFicheiro::periodo(std::vector<Movimento>* linhas) { return periodo_atual(linhas); }

bool ArmazemFicheiro::saldos(std::int64_t* total, long* cartoes) { return saldos_ativos(total, cartoes); }

Status ArmazemFicheiro::paragem() const { return paragem_do_registo(); }
