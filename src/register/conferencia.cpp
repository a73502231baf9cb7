/*
 * Sets the journal against the register in one pass over each. Journal lines go first, each
 * replacing what its card was last left with; register records are then compared as they arrive,
 * so every movimento() call must come before the first registo(). diferencas() adds the cards met
 * only in the journal, and relatorio() turns the result into words and a verdict.
 */
#include "register/conferencia.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/lines.h"
#include "register/dinheiro.h"
#include "register/registo.h"

void SaldosDoDiario::movimento(const Movimento& m) {
  if (m.cartao == 0 || m.op == Operacao::kReimpressao) return;  // a reprint copies an old line's card
  if (m.op == Operacao::kAnulacao) {
    // Returns before `depois` is looked at, so a balance on the annulment line is not taken. A
    // later line with a balance clears the mark again.
    Ultimo& u = diario_[m.cartao];
    u.anulado = true;
    u.numero = m.numero;
    return;
  }
  if (!m.depois) return;
  Ultimo& u = diario_[m.cartao];
  u.depois = *m.depois;
  u.numero = m.numero;
  u.anulado = false;
}

void SaldosDoDiario::registo(bool ativo, int cartao, std::int64_t saldo) {
  // An inactive record is passed over before its number is marked, so it cannot hide a later
  // active one. With card 100 active at 12.50 and again at 99.00, only 12.50 is compared.
  if (!ativo || !vistos_.emplace(cartao, true).second) return;
  const auto u = diario_.find(cartao);
  if (u == diario_.end()) return;
  const std::string n = std::to_string(cartao), op = std::to_string(u->second.numero);
  if (u->second.anulado) {
    no_registo_.push_back("Cartao " + n + ": ativo no registo com " + texto_euros(saldo) +
                          ", anulado no diario (operacao " + op + ")");
  } else if (u->second.depois != saldo) {
    no_registo_.push_back("Cartao " + n + ": saldo no registo " + texto_euros(saldo) + ", no diario " +
                          texto_euros(u->second.depois) + " (operacao " + op + ")");
  }
}

std::vector<std::string> SaldosDoDiario::diferencas() const {
  std::vector<std::string> d = no_registo_;
  std::vector<int> faltam;
  for (const auto& [cartao, u] : diario_) {
    if (!u.anulado && vistos_.count(cartao) == 0) faltam.push_back(cartao);
  }
  // The map has no order of its own; sorting keeps the report the same from run to run.
  std::sort(faltam.begin(), faltam.end());
  for (const int cartao : faltam) {
    const Ultimo& u = diario_.at(cartao);
    d.push_back("Cartao " + std::to_string(cartao) + ": sem registo ativo, no diario " +
                texto_euros(u.depois) + " (operacao " + std::to_string(u.numero) + ")");
  }
  return d;
}

bool relatorio(const Conferencia& c, std::vector<std::string>* linhas) {
  linhas->clear();
  const ResultadoSelos& s = c.selos;
  if (s.quebra == Quebra::kNenhuma && c.diferencas.empty()) {
    std::string l = "Diario e registo conferem (" + std::to_string(s.seladas) +
                    (s.seladas == 1 ? " linha selada" : " linhas seladas");
    if (s.primeira == 0) {
      l += ", diario sem selo";
    } else if (s.primeira > 2) {
      // Lines from before the seal come first: said, so that nobody takes
      // them for checked.
      l += ", selo desde a linha " + std::to_string(s.primeira);
    }
    linhas->push_back(l + ")");
    return true;
  }
  if (s.quebra != Quebra::kNenhuma) {
    std::string l = "Diario: linha " + std::to_string(s.linha_quebra);
    if (s.numero_quebra != 0) l += " (operacao " + std::to_string(s.numero_quebra) + ")";
    linhas->push_back(l + ": selo nao confere, " + texto_quebra(s.quebra));
  }
  linhas->insert(linhas->end(), c.diferencas.begin(), c.diferencas.end());
  linhas->push_back("Diario e registo nao conferem");
  return false;
}

namespace {

// "Erro ao ler <ficheiro> (<strerror>)", the check's words for a read of
// `ficheiro` that failed with errno `erro`.
Status falha_ao_ler(const char* ficheiro, int erro) {
  return Status::Error(erro, std::string("Erro ao ler ") + ficheiro + " (" + std::strerror(erro) + ")");
}

}  // namespace

Status conferir_ficheiros(Conferencia* c) {
  *c = Conferencia{};
  SaldosDoDiario saldos;
  if (!conferir_selos(&c->selos, [&](const Movimento& m) { saldos.movimento(m); })) {
    return falha_ao_ler(kFicheiroDiario, errno);
  }
  LineReader f;
  if (!f.open(kFicheiroRegisto).ok()) {
    return falha_ao_ler(kFicheiroRegisto, errno);
  }
  std::string linha;
  Registo r;
  while (f.read(&linha)) {
    if (parse_record(linha, &r) && r.cartao_valido) saldos.registo(true, r.cartao, r.saldo);
  }
  // read() also ends the loop on a failure, so the error is taken before close() and a register
  // read in part is not compared.
  const int e = f.error();
  f.close();
  if (e != 0) return falha_ao_ler(kFicheiroRegisto, e);
  c->diferencas = saldos.diferencas();
  return Status();
}
