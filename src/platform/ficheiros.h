// The file calls of the register, the list export and the start-up checks,
// behind one interface, so that tests can make any of them fail (a full
// disk, an I/O error, a failed rename) or stop the process at any of them,
// and check that the register survives.
//
// Every call has the POSIX shape: -1 and errno on failure. The default
// implementation is plain POSIX; ficheiros::usar() installs another.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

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
  virtual int truncar(int fd, off_t n) = 0;                      // ftruncate
  virtual int estado(const char* caminho, struct stat* st) = 0;  // stat (follows links)
  virtual int mudar_modo(int fd, mode_t modo) = 0;               // fchmod
  virtual int mudar_dono(int fd, uid_t dono, gid_t grupo) = 0;   // fchown
  // Gives `fd` the access ACL of `modelo` (the POSIX ACL extended
  // attribute). A file system or a file without ACLs is no failure.
  virtual int copiar_acl(const char* modelo, int fd) = 0;
  // Links the unnamed file `fd` (opened with O_TMPFILE) in as `caminho`.
  virtual int ligar(int fd, const char* caminho) = 0;
  // The file's path with every symbolic link resolved (realpath).
  virtual int resolver(const char* caminho, std::string* real) = 0;
  virtual int acesso(const char* caminho, int modo) = 0;  // access
  virtual int trancar(int fd, int operacao) = 0;          // flock
  // The names in the directory `pasta` ("." and ".." left out).
  virtual int listar(const char* pasta, std::vector<std::string>* nomes) = 0;
};

// A writer starts the write-back of every this many bytes as it goes.
constexpr off_t kAdiantar = off_t{1} << 20;

// The plain POSIX implementation.
Env& env_posix();

// The implementation in use (env_posix() unless another was installed).
Env& env();

// Installs `e` for every later call; nullptr goes back to env_posix().
void usar(Env* e);

// The whole content of `caminho` into *conteudo, opened with `flags`
// (O_RDONLY, or O_RDWR for a file that must also be writable). False with
// errno when it cannot be opened or a read fails.
bool ler_tudo(Env& e, const char* caminho, int flags, std::string* conteudo);

// Whether `caminho` can be opened with `flags` (then closed at once).
bool abre(Env& e, const char* caminho, int flags);

// Writes all n bytes, looping over short writes and EINTR. -1 on error.
ssize_t escrever_tudo(Env& e, int fd, const void* dados, std::size_t n);

// Copies bytes [pos, pos+n) of `origem`, which hold `dados`, onto `para` at
// its offset: in the kernel when it can (cheaper than writing from memory
// again), else by writing `dados`. False and errno on failure.
bool copiar_bloco(Env& e, int origem, off_t pos, off_t n, int para, const void* dados);

// ---- Durable replacement ----
//
// A file is replaced where it really lives (a symbolic link is followed, so
// the link keeps pointing at the file it always named) by a new file made
// beside it: written whole, fsynced, and renamed over it; then the directory
// is fsynced. Until the rename the old file is untouched, so a crash at any
// instant leaves it all old or all new.
//
// The new file belongs to this process alone: it is created unnamed
// (O_TMPFILE) and linked in under a name of this process's own only at the
// end; where the file system cannot make unnamed files, it is created under
// such a name with O_EXCL. Nothing is ever done to a file by a name that
// another process may have chosen. It gets the owner, group, permission bits
// and ACL of a model file (the file replaced itself, or the register for the
// list export).

struct Substituto {
  int fd = -1;
  std::string destino;  // the real path replaced
  std::string pasta;    // its directory
  std::string nome;     // the new file's own name, once it has one
};

// Creates the new file for replacing `destino`, with the owner, group, mode
// and ACL of `modelo` (when `modelo` cannot be read, 0666 less the umask).
// False and errno on failure (nothing is left behind).
bool preparar_substituto(Env& e, const char* destino, const char* modelo, Substituto* s);

// Finishes a replacement whose new content is all in s->fd: fsync, name,
// rename over the destination, fsync of the directory. On a failure before
// the rename took effect the new file is removed, the destination is
// untouched and false is returned with errno set. Once the rename has been
// made the change is done and true is returned, even if the directory fsync
// then fails: that directory is then kept and synced again by
// sincronizar_pendentes(), and *erro_pasta gets the fsync's errno (else 0)
// for the caller to report.
bool concluir_substituto(Env& e, Substituto* s, int* erro_pasta = nullptr);

// The whole replacement of `destino` with the first `tamanho` bytes of the
// open file `origem` (from its first byte), copied in the kernel where it
// can be; owner, group, mode and ACL from `modelo`.
bool substituir(Env& e, int origem, off_t tamanho, const char* destino, const char* modelo,
                int* erro_pasta = nullptr);

// Gives a replacement up: closes the new file and removes it if it has a
// name (errno is kept).
void abandonar_substituto(Env& e, Substituto* s);

// Syncs again every directory whose fsync failed after a rename. True when
// none is left pending.
bool sincronizar_pendentes(Env& e);

// The directory part of `caminho` ("." when it has none).
std::string pasta_de(const std::string& caminho);

}  // namespace ficheiros
