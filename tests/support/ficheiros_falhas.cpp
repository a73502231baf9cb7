/*
 * Wraps the real file calls so that a test can count them, observe them and make chosen ones fail.
 * Each override hands its operation and a lambda to passar, which numbers the call, runs the hooks
 * and either injects an error or lets the lambda reach base_. Counters and armed faults are kept
 * per operation, while the hooks receive a total across all operations.
 */
#include "support/ficheiros_falhas.h"

#include <unistd.h>

#include <cerrno>

namespace ficheiros {

const char* nome_operacao(Operacao op) {
  // Indexed by the enum's value, so the order must follow Operacao; a name left out would shift
  // those after it and leave a null at the end.
  static const char* const kNomes[kNumOperacoes] = {"abrir",      "escrever",    "ler",
                                                    "copiar",     "sincronizar", "renomear",
                                                    "fechar",     "apagar",      "sincronizar_pasta",
                                                    "adiantar",   "truncar",     "estado",
                                                    "mudar_modo", "mudar_dono",  "copiar_acl",
                                                    "ligar",      "resolver",    "acesso",
                                                    "trancar",    "listar"};
  return kNomes[static_cast<int>(op)];
}

// Arms one failure, replacing an earlier one for the same operation. The count n runs from the
// last zerar, not from this call: after two writes, n = 3 hits the next one.
void EnvFalhas::falhar(Operacao op, int n, int erro) {
  falhas_[static_cast<int>(op)] = Falha{n, false, erro};
}

void EnvFalhas::falhar_desde(Operacao op, int n, int erro) {
  falhas_[static_cast<int>(op)] = Falha{n, true, erro};
}

// Clears counts and faults but leaves the hooks antes and depois in place.
void EnvFalhas::zerar() {
  for (auto& c : contagem_) c = 0;
  for (auto& f : falhas_) f = Falha{};
  total_ = 0;
}

// Returns what the real call returns, or -1 with errno set when a fault is due. With
// falhar(kEscrever, 2, ENOSPC) the first write passes, the second fails without touching the file
// and the third passes again; with falhar_desde the third fails too. An n of 0 or less never
// fires.
template <typename F>
auto EnvFalhas::passar(Operacao op, F chamada) -> decltype(chamada()) {
  const int k = static_cast<int>(op);
  const long n = ++contagem_[k];
  ++total_;
  // Runs before the fault is looked up, so the hook also sees calls about to fail, and a fault it
  // arms can still apply to this very call.
  if (antes) antes(op, total_);
  const Falha& f = falhas_[k];
  injetada_ = f.n > 0 && (n == f.n || (f.desde && n > f.n));
  if (injetada_) {
    errno = f.erro;
    return -1;
  }
  const auto r = chamada();
  if (depois) {
    // The hook may make calls that change errno, which the caller still needs if the real call
    // failed. An injected failure returns earlier and does not reach this hook.
    const int erro = errno;
    depois(op, total_);
    errno = erro;
  }
  return r;
}

int EnvFalhas::abrir(const char* caminho, int flags, mode_t modo) {
  return passar(Operacao::kAbrir, [&] { return base_.abrir(caminho, flags, modo); });
}
ssize_t EnvFalhas::escrever(int fd, const void* dados, std::size_t n) {
  // The size passed on is limitado(n), so the caller has to go by the returned count and not
  // assume that all n bytes went through.
  return passar(Operacao::kEscrever, [&] { return base_.escrever(fd, dados, limitado(n)); });
}
ssize_t EnvFalhas::ler(int fd, void* dados, std::size_t n, off_t pos) {
  return passar(Operacao::kLer, [&] { return base_.ler(fd, dados, limitado(n), pos); });
}
ssize_t EnvFalhas::copiar(int de, off_t* pos, int para, std::size_t n) {
  return passar(Operacao::kCopiar, [&] { return base_.copiar(de, pos, para, limitado(n)); });
}
int EnvFalhas::sincronizar(int fd) {
  return passar(Operacao::kSincronizar, [&] { return base_.sincronizar(fd); });
}
int EnvFalhas::renomear(const char* de, const char* para) {
  return passar(Operacao::kRenomear, [&] { return base_.renomear(de, para); });
}
int EnvFalhas::fechar(int fd) {
  const int r = passar(Operacao::kFechar, [&] { return base_.fechar(fd); });
  // injetada_ tells an injected failure from a real one. After a real one base_ has already had
  // the descriptor, and closing it again could hit a number since reused.
  if (r != 0 && injetada_) {
    // An injected failure still releases the descriptor, as close(2) does.
    const int erro = errno;
    ::close(fd);
    errno = erro;
  }
  return r;
}
int EnvFalhas::apagar(const char* caminho) {
  return passar(Operacao::kApagar, [&] { return base_.apagar(caminho); });
}
int EnvFalhas::sincronizar_pasta(const char* pasta) {
  return passar(Operacao::kSincronizarPasta, [&] { return base_.sincronizar_pasta(pasta); });
}
int EnvFalhas::adiantar(int fd, off_t pos, off_t n) {
  return passar(Operacao::kAdiantarEscrita, [&] { return base_.adiantar(fd, pos, n); });
}
int EnvFalhas::truncar(int fd, off_t n) {
  return passar(Operacao::kTruncar, [&] { return base_.truncar(fd, n); });
}
int EnvFalhas::estado(const char* caminho, struct stat* st) {
  return passar(Operacao::kEstado, [&] { return base_.estado(caminho, st); });
}
int EnvFalhas::mudar_modo(int fd, mode_t modo) {
  return passar(Operacao::kMudarModo, [&] { return base_.mudar_modo(fd, modo); });
}
int EnvFalhas::mudar_dono(int fd, uid_t dono, gid_t grupo) {
  return passar(Operacao::kMudarDono, [&] { return base_.mudar_dono(fd, dono, grupo); });
}
int EnvFalhas::copiar_acl(const char* modelo, int fd) {
  return passar(Operacao::kCopiarAcl, [&] { return base_.copiar_acl(modelo, fd); });
}
int EnvFalhas::ligar(int fd, const char* caminho) {
  return passar(Operacao::kLigar, [&] { return base_.ligar(fd, caminho); });
}
int EnvFalhas::resolver(const char* caminho, std::string* real) {
  return passar(Operacao::kResolver, [&] { return base_.resolver(caminho, real); });
}
int EnvFalhas::acesso(const char* caminho, int modo) {
  return passar(Operacao::kAcesso, [&] { return base_.acesso(caminho, modo); });
}
int EnvFalhas::trancar(int fd, int operacao) {
  return passar(Operacao::kTrancar, [&] { return base_.trancar(fd, operacao); });
}
int EnvFalhas::listar(const char* pasta, std::vector<std::string>* nomes) {
  return passar(Operacao::kListar, [&] { return base_.listar(pasta, nomes); });
}

}  // namespace ficheiros
