// The file calls under the register's writes, behind one interface, so that
// tests can make any of them fail (a full disk, an I/O error, a failed
// rename) or stop the process at any of them, and check that the register
// survives.
//
// Every call has the POSIX shape: -1 and errno on failure. The default
// implementation is plain POSIX; ficheiros::usar() installs another.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace ficheiros {

class Env {
 public:
  virtual ~Env() = default;
  virtual int abrir(const char* caminho, int flags, mode_t modo) = 0;      // open
  virtual ssize_t escrever(int fd, const void* dados, std::size_t n) = 0;  // write
  virtual ssize_t ler(int fd, void* dados, std::size_t n, off_t pos) = 0;  // pread
  // copy_file_range from `de` at *pos (advanced) to `para` at its offset.
  // ENOSYS, EXDEV, EINVAL or EOPNOTSUPP: the caller copies by ler/escrever.
  virtual ssize_t copiar(int de, off_t* pos, int para, std::size_t n) = 0;
  virtual int sincronizar(int fd) = 0;                         // fsync
  virtual int renomear(const char* de, const char* para) = 0;  // rename
  virtual int fechar(int fd) = 0;                              // close
  virtual int apagar(const char* caminho) = 0;                 // unlink
  virtual int sincronizar_pasta(const char* pasta) = 0;        // open, fsync, close a directory
  // Starts writing [pos, pos+n) of fd to the disk without waiting
  // (sync_file_range SYNC_FILE_RANGE_WRITE), so that a later fsync finds
  // less to do. Only a hint: callers ignore its failure.
  virtual int adiantar(int fd, off_t pos, off_t n) = 0;
  virtual int truncar(int fd, off_t n) = 0;  // ftruncate
};

// A writer starts the write-back of every this many bytes as it goes.
constexpr off_t kAdiantar = off_t{1} << 20;

// The plain POSIX implementation.
Env& env_posix();

// The implementation in use (env_posix() unless another was installed).
Env& env();

// Installs `e` for every later call; nullptr goes back to env_posix().
void usar(Env* e);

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
  kAdiantar,
  kTruncar
};
constexpr int kNumOperacoes = 11;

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
  // Caps every escrever and copiar at `n` bytes (short transfers, so that a
  // copy takes many calls). 0: no cap.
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

 private:
  // Counts a call; true when it must fail (errno is then set).
  bool entrar(Operacao op);
  void sair(Operacao op);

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
};

// Writes all n bytes, looping over short writes and EINTR. -1 on error.
ssize_t escrever_tudo(Env& e, int fd, const void* dados, std::size_t n);

// Copies bytes [pos, pos+n) of `origem`, which hold `dados`, onto `para` at
// its offset: in the kernel when it can (cheaper than writing from memory
// again), else by writing `dados`. False and errno on failure.
bool copiar_bloco(Env& e, int origem, off_t pos, off_t n, int para, const void* dados);

// Replacing a file durably goes through its sibling "<destino>.novo":
// created fresh, written whole, fsynced, closed and renamed over `destino`,
// then the directory is fsynced. Until the rename `destino` is untouched, so
// a crash at any instant leaves it all old or all new.

// "<destino>.novo".
std::string nome_novo(const char* destino);

// Creates "<destino>.novo" for writing, removing a stale one (from an
// earlier crash) first, with `destino`'s permission bits. -1 and errno on
// failure.
int criar_novo(Env& e, const char* destino);

// Finishes a replacement whose new content is all in `fd` (the open
// "<destino>.novo"): fsync, close, rename over `destino`, fsync of the
// directory. On a failure before the rename, "<destino>.novo" is removed,
// `destino` is untouched and false is returned with errno set. A failed
// directory fsync after the rename also returns false: the new content is
// in place but a power loss could still undo the rename.
bool concluir_novo(Env& e, int fd, const char* destino);

// Gives a replacement up: closes `fd` and removes "<destino>.novo".
void abandonar_novo(Env& e, int fd, const char* destino);

// The whole replacement with the first `tamanho` bytes of the open file
// `origem` (from its first byte, whatever its offset) as the new content,
// copied in the kernel where it can be (write-back starts every kAdiantar
// bytes while the copy goes on).
bool substituir(Env& e, int origem, off_t tamanho, const char* destino);

}  // namespace ficheiros
