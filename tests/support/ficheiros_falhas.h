// Test support: a file seam that fails on cue. It forwards to another
// ficheiros::Env, counting every call; it can fail the Nth call of any
// operation with any errno (once, or from then on), cap transfers to make
// them short, and run a hook before and after every call (the crash tests
// stop the process there).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/ficheiros.h"

namespace ficheiros {

// The calls, one kind each, as counted and failed by EnvFalhas.
enum class Operacao {
  kAbrir,
  kEscrever,
  kLer,
  kCopiar,
  kSincronizar,
  kRenomear,
  kFechar,
  kApagar,
  kSincronizarPasta,
  kAdiantarEscrita,
  kTruncar,
  kEstado,
  kMudarModo,
  kMudarDono,
  kCopiarAcl,
  kLigar,
  kResolver,
  kAcesso,
  kTrancar,
  kListar
};
constexpr int kNumOperacoes = 20;

// The operation's name, as the method that makes it.
const char* nome_operacao(Operacao op);

// Forwards to another Env, counting calls; fails chosen calls and can run a
// hook around every call (the crash tests stop the process there).
class EnvFalhas : public Env {
 public:
  explicit EnvFalhas(Env& base = env_posix()) : base_(base) {}

  // The n-th call (from 1, counted from now on) of `op` fails with `erro`
  // without reaching the base. Replaces an earlier choice for `op`.
  void falhar(Operacao op, int n, int erro);
  // Every call of `op` from the n-th on fails with `erro`.
  void falhar_desde(Operacao op, int n, int erro);
  // Caps every escrever, ler and copiar at `n` bytes (short transfers, so
  // that a copy or a read takes many calls). 0: no cap.
  void limitar_bloco(std::size_t n) { bloco_ = n; }
  // Called with the operation and the number of the call among all calls,
  // from 1: `antes` before the call reaches the base, `depois` after.
  std::function<void(Operacao, long)> antes, depois;

  long chamadas(Operacao op) const { return contagem_[static_cast<int>(op)]; }
  long chamadas() const { return total_; }
  void zerar();  // forgets the counts and every chosen failure

  int abrir(const char* caminho, int flags, mode_t modo) override;
  ssize_t escrever(int fd, const void* dados, std::size_t n) override;
  ssize_t ler(int fd, void* dados, std::size_t n, off_t pos) override;
  ssize_t copiar(int de, off_t* pos, int para, std::size_t n) override;
  int sincronizar(int fd) override;
  int renomear(const char* de, const char* para) override;
  int fechar(int fd) override;
  int apagar(const char* caminho) override;
  int sincronizar_pasta(const char* pasta) override;
  int adiantar(int fd, off_t pos, off_t n) override;
  int truncar(int fd, off_t n) override;
  int estado(const char* caminho, struct stat* st) override;
  int mudar_modo(int fd, mode_t modo) override;
  int mudar_dono(int fd, uid_t dono, gid_t grupo) override;
  int copiar_acl(const char* modelo, int fd) override;
  int ligar(int fd, const char* caminho) override;
  int resolver(const char* caminho, std::string* real) override;
  int acesso(const char* caminho, int modo) override;
  int trancar(int fd, int operacao) override;
  int listar(const char* pasta, std::vector<std::string>* nomes) override;

 private:
  // Counts a call of `op` and, unless it must fail (then -1 with errno set
  // and the base is not called), makes it with `chamada` and runs the hooks.
  template <typename F>
  auto passar(Operacao op, F chamada) -> decltype(chamada());
  std::size_t limitado(std::size_t n) const { return bloco_ > 0 && n > bloco_ ? bloco_ : n; }

  struct Falha {
    long n = 0;  // 0: none
    bool desde = false;
    int erro = 0;
  };
  Env& base_;
  std::size_t bloco_ = 0;
  long contagem_[kNumOperacoes] = {};
  Falha falhas_[kNumOperacoes] = {};
  long total_ = 0;
  bool injetada_ = false;  // the last call's failure was chosen, not the base's
};

}  // namespace ficheiros
