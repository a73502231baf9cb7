/*
 * Makes and puts back copies of a shop folder, reporting each outcome as an exit status and a line
 * of text. copiar builds a copy in a temporary folder inside the destination, from the shop's own
 * files or from a pg_dump when the configuration names a database. It hashes what was written
 * again, adds the manifest and only then renames the folder, after which old copies are rotated
 * out. restaurar goes the other way: it checks the manifest's hashes, takes the folder's locks,
 * sets the current files aside and replaces them. Both change the working directory to the shop
 * folder, so bare file names below resolve there.
 */
#include "loja/copia.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/lines.h"
#include "platform/workdir_lock.h"
#include "register/diario.h"
#include "register/registo.h"
#include "register/trinco.h"

namespace loja {

namespace {

// A relative name: it means the shop's configuration only after the chdir that copiar and
// restaurar make.
constexpr const char* kConfig = "data_config.dat";
// Read unit of the copying and hashing loops, 1 MiB, so memory use stays fixed whatever the size
// of the file.
constexpr std::size_t kBloco = std::size_t{1} << 20;

// Returns the exit status 1, so that a caller can report and leave in one statement.
int falhar(const std::string& porque) {
  std::fprintf(stderr, "tolvenar_loja: %s\n", porque.c_str());
  return 1;
}

// The default argument is evaluated at each call, so a bare erro_sistema() describes errno as it
// stands then. Pass a saved code when another call may have changed errno in between.
std::string erro_sistema(int e = errno) { return std::strerror(e); }

std::string agora_texto(const std::tm& q) {
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &q);
  return b;
}

std::tm hora_local() {
  const std::time_t t = std::time(nullptr);
  std::tm q{};
  localtime_r(&t, &q);
  return q;
}

// Falls back to the path as given when realpath fails, as for a destination folder that is still
// to be created, so the result is not absolute in every case.
std::string caminho_absoluto(const std::string& p) {
  std::string real;
  if (files::calls().realpath(p.c_str(), &real) == 0) return real;
  return p;
}

// A SHA-256 being computed.
class Soma {
 public:
  // Owns the OpenSSL context from here to the destructor, which is why copying is deleted: two
  // objects would free the same context.
  Soma() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Soma() { EVP_MD_CTX_free(ctx_); }
  Soma(const Soma&) = delete;
  Soma& operator=(const Soma&) = delete;
  void juntar(const void* d, std::size_t n) { EVP_DigestUpdate(ctx_, d, n); }
  // Finishes the digest, so call it once, after the last juntar. Each byte gives two digits, high
  // nibble first: 0xA7 becomes "a7", and the 32 bytes of a SHA-256 become 64 digits.
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, md, &n);
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned int k = 0; k < n; ++k) {
      s += kHex[md[k] >> 4];
      s += kHex[md[k] & 15];
    }
    return s;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Copies the first `tamanho` bytes of `origem` into the new file `destino`
// (mode 0600), fsynced, with their SHA-256 into *hex. False with *erro; a
// file that holds fewer bytes than that now was changed under the copy.
bool copiar_fd(int origem, std::uint64_t tamanho, const std::string& destino, std::string* hex,
               std::string* erro) {
  const files::Calls& c = files::calls();
  // O_EXCL makes an existing destination an error instead of overwriting it. On a later failure
  // the partial file stays behind for the caller to deal with.
  const int fd = c.open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *erro = "nao foi possivel criar " + destino + " (" + erro_sistema() + ")";
    return false;
  }
  std::unique_ptr<char[]> buf(new char[kBloco]);
  Soma soma;
  std::uint64_t feito = 0;
  bool ok = true;
  while (ok && feito < tamanho) {
    // Never asks beyond `tamanho`, so bytes appended to the source meanwhile are left out. For
    // 2,500,000 bytes, with full reads, the requests are 1,048,576, 1,048,576 and 402,848.
    const std::size_t pedir = static_cast<std::size_t>(std::min<std::uint64_t>(kBloco, tamanho - feito));
    // pread takes its offset from `feito`, so neither the descriptor's own position nor a short
    // read can shift what is copied.
    const ssize_t n = c.pread(origem, buf.get(), pedir, static_cast<off_t>(feito));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes before `tamanho` is reached means the source is now shorter than when it was
    // measured. That is a failure too, not a normal end.
    if (n <= 0) {
      *erro = n == 0 ? "o ficheiro encolheu durante a copia" : "erro ao ler (" + erro_sistema() + ")";
      ok = false;
      break;
    }
    // The hash is taken from the bytes as read from the source, not from the file written. A later
    // hash of the destination therefore compares the two.
    soma.juntar(buf.get(), static_cast<std::size_t>(n));
    if (files::write_all(c, fd, buf.get(), static_cast<std::size_t>(n)) < 0) {
      *erro = "erro ao escrever " + destino + " (" + erro_sistema() + ")";
      ok = false;
      break;
    }
    feito += static_cast<std::uint64_t>(n);
  }
  // The fsync must come before the cache is dropped below, because POSIX_FADV_DONTNEED does not
  // discard pages still waiting to be written.
  if (ok && c.fsync(fd) != 0) {
    *erro = "erro ao gravar " + destino + " (" + erro_sistema() + ")";
    ok = false;
  }
  // Read back from the disk, not from what the kernel still holds of it.
  if (ok) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  c.close(fd);
  if (ok) *hex = soma.hex();
  return ok;
}

// The register as the terminal reads it: every line read to the end of the
// file, none over-long. *ativos: the active records.
bool verificar_registo(const std::string& path, long* linhas, long* ativos, std::string* erro) {
  // A line that parse_record refuses still counts in *linhas and is no error here; it just adds
  // nothing to *ativos.
  LineReader r;
  if (const Status s = r.open(path.c_str()); !s.ok()) {
    *erro = "nao foi possivel ler " + path + " (" + erro_sistema(s.code()) + ")";
    return false;
  }
  std::string l;
  Registo reg;
  *ativos = 0;
  while (r.read(&l)) {
    if (parse_record(l, &reg)) ++*ativos;
  }
  *linhas = r.lines();
  // The loop also ends on a read error or an over-long line, so at_end() is what tells a complete
  // read from one that stopped early. EFBIG marks the over-long line, which is the one after those
  // counted.
  if (!r.at_end()) {
    *erro = r.error() == EFBIG ? "registo danificado: linha " + std::to_string(r.lines() + 1) + " sem fim"
                               : "erro ao ler a copia do registo (" + erro_sistema(r.error()) + ")";
    return false;
  }
  return true;
}

// The journal whole: its heading, then journal lines only, the last one
// ended.
bool verificar_diario_copiado(const std::string& path, long* linhas, std::string* erro) {
  LineReader r;
  if (const Status s = r.open(path.c_str()); !s.ok()) {
    *erro = "nao foi possivel ler " + path + " (" + erro_sistema(s.code()) + ")";
    return false;
  }
  std::string l;
  bool sem_fim = false;
  Movimento m;
  while (r.read(&l, &sem_fim)) {
    const long n = r.lines();
    // The heading of a journal from before the seal, or of a sealed one.
    if (n == 1 ? l != kCabecalhoDiario && l != kCabecalhoDiarioSelado : !ler_movimento(l, &m)) {
      *erro = "diario com a linha " + std::to_string(n) + " danificada";
      return false;
    }
    // Checked after the content, so a cut last line that no longer parses is reported as damaged,
    // and one that still parses as cut.
    if (sem_fim) {
      *erro = "diario com a ultima linha cortada (o terminal retira-a ao arrancar; copie depois)";
      return false;
    }
  }
  *linhas = r.lines();
  if (!r.at_end()) {
    *erro = "erro ao ler a copia do diario (" + erro_sistema(r.error() == EFBIG ? EIO : r.error()) + ")";
    return false;
  }
  return true;
}

// Removes the folder `dir` and the plain files in it (a copy's folder holds
// nothing else).
void remover_pasta(const std::string& dir) {
  // Does its best and reports nothing. rmdir removes only an empty folder, so one that holds a
  // subfolder stays, without the files that could be unlinked.
  const files::Calls& c = files::calls();
  std::vector<std::string> nomes;
  if (c.list_dir(dir.c_str(), &nomes) == 0) {
    for (const std::string& n : nomes) c.unlink((dir + "/" + n).c_str());
  }
  ::rmdir(dir.c_str());
}

// Creates each missing level from the left. For "/a/b" the search starts at index 1, so the
// prefixes tried are "/a" and then "/a/b"; the root itself is skipped.
bool criar_pastas(const std::string& caminho) {
  std::string feito;
  std::size_t k = 0;
  while (k != std::string::npos) {
    k = caminho.find('/', k + 1);
    feito = caminho.substr(0, k);
    if (feito.empty()) continue;
    if (::mkdir(feito.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is accepted above even when the existing name is a plain file, so the full path is
  // checked to be a directory at the end.
  struct stat st;
  return ::stat(caminho.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs pg_dump into `ficheiro` on the database of `ligacao`: its values in
// the PG* variables, its password (if it gives one) in a password file of
// mode 0600 that only this run knows, never on a command line. False with
// *erro (pg_dump's first line of complaint).
bool pg_dump(const std::string& ligacao, const std::string& ficheiro, const std::string& pasta_tmp,
             std::string* erro) {
  // Everything that can fail in preparing the run is done before the fork, so those errors reach
  // the caller through *erro in the ordinary way.
  std::vector<std::pair<std::string, std::string>> ambiente;
  std::string senha;
  if (!ambiente_pg(ligacao, &ambiente, &senha, erro)) return false;
  std::string pgpass;
  if (!senha.empty()) {
    pgpass = pasta_tmp + "/pgpass";
    // The file is created with mode 0600 from the start, so at no moment do other users have
    // access to it; libpq also ignores a password file that group or others can read.
    const int fd = ::open(pgpass.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const std::string linha = linha_pgpass(senha);
    const bool ok = fd >= 0 && files::write_all(files::calls(), fd, linha.data(), linha.size()) >= 0;
    if (fd >= 0) ::close(fd);
    if (!ok) {
      ::unlink(pgpass.c_str());
      *erro = "nao foi possivel preparar a senha para o pg_dump (" + erro_sistema() + ")";
      return false;
    }
  }
  // Carries the child's standard error to the parent. O_CLOEXEC closes both original ends at the
  // exec, while the copy that dup2 puts on descriptor 2 stays open.
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) {
    *erro = "pipe: " + erro_sistema();
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Set in the child only, so the connection values never enter this process's own environment.
    for (const auto& [nome, valor] : ambiente) ::setenv(nome.c_str(), valor.c_str(), 1);
    if (!pgpass.empty()) ::setenv("PGPASSFILE", pgpass.c_str(), 1);
    ::dup2(tubo[1], 2);
    const int nada = ::open("/dev/null", O_RDWR);
    if (nada >= 0) {
      ::dup2(nada, 0);
      ::dup2(nada, 1);
    }
    // A named std::string, because execvp wants writable char pointers and the text must live
    // until the exec.
    std::string alvo = "--file=" + ficheiro;
    char* args[] = {const_cast<char*>("pg_dump"), const_cast<char*>("--format=custom"),
                    const_cast<char*>("--no-password"), alvo.data(), nullptr};
    ::execvp("pg_dump", args);
    // Reached only when execvp has failed. Descriptor 2 is the pipe by now, so this text becomes
    // the complaint the parent reports.
    std::fprintf(stderr, "pg_dump nao encontrado (%s)\n", std::strerror(errno));
    ::_exit(127);
  }
  ::close(tubo[1]);
  std::string queixa;
  char b[4096];
  ssize_t n;
  // Reads to the end before waiting: a child blocked on a full pipe would never exit. The end
  // comes only once the write ends are closed, which is why the parent closes its own first.
  while ((n = ::read(tubo[0], b, sizeof b)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    queixa.append(b, static_cast<std::size_t>(n));
  }
  ::close(tubo[0]);
  int estado = 0;
  // A failed fork (pid -1) also arrives here: the pipe then gives end of file at once and `correu`
  // is false.
  const bool correu = pid > 0 && ::waitpid(pid, &estado, 0) == pid;
  // Removed before the result is looked at, so on success as on failure. The file sits in the
  // folder that becomes the copy and would otherwise be renamed along with it.
  if (!pgpass.empty()) ::unlink(pgpass.c_str());
  if (!correu || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    // Without a line feed find gives npos and substr takes the whole text; with no output at all
    // the message ends at "falhou".
    std::string linha = queixa.substr(0, queixa.find('\n'));
    *erro = "pg_dump falhou" + (linha.empty() ? std::string() : ": " + linha);
    return false;
  }
  return true;
}

// Checks a custom-format dump by listing it with pg_restore.
bool verificar_dump(const std::string& ficheiro, std::string* erro) {
  // pg_restore --list reads the archive's table of contents without connecting to a database, so
  // this needs no connection values. All its output is discarded and only exit status 0 counts.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int nada = ::open("/dev/null", O_RDWR);
    if (nada >= 0) {
      ::dup2(nada, 0);
      ::dup2(nada, 1);
      ::dup2(nada, 2);
    }
    std::string alvo = ficheiro;
    char* args[] = {const_cast<char*>("pg_restore"), const_cast<char*>("--list"), alvo.data(), nullptr};
    ::execvp("pg_restore", args);
    ::_exit(127);
  }
  int estado = 0;
  if (pid < 0 || ::waitpid(pid, &estado, 0) != pid || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    *erro = "a copia da base de dados nao se le (pg_restore --list falhou)";
    return false;
  }
  return true;
}

// Singular for exactly 1, so 0 gives "0 linhas".
std::string em_linhas(long n) { return std::to_string(n) + (n == 1 ? " linha" : " linhas"); }

}  // namespace

// Outputs are written only on success. The size is the count of bytes actually hashed, not one
// taken from stat, so size and hash describe the same bytes.
bool sha256_ficheiro(const std::string& path, std::string* hex, unsigned long long* tamanho) {
  const files::Calls& c = files::calls();
  const int fd = c.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  std::unique_ptr<char[]> buf(new char[kBloco]);
  Soma soma;
  off_t pos = 0;
  for (;;) {
    const ssize_t n = c.pread(fd, buf.get(), kBloco, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, and callers are promised the read's error, so it is kept across
      // the call.
      const int e = errno;
      c.close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    soma.juntar(buf.get(), static_cast<std::size_t>(n));
    pos += n;
  }
  c.close(fd);
  *hex = soma.hex();
  *tamanho = static_cast<unsigned long long>(pos);
  return true;
}

int copiar(const Pedido& p) {
  const files::Calls& c = files::calls();
  const std::string pasta = caminho_absoluto(p.pasta);
  // Needed before the configuration, the register and the journal are opened, as their names carry
  // no folder.
  if (::chdir(pasta.c_str()) != 0)
    return falhar("pasta " + p.pasta + " inacessivel (" + erro_sistema() + ")");
  std::string config;
  if (!files::read_all(c, kConfig, O_RDONLY, &config).ok()) {
    return falhar("sem " + std::string(kConfig) + " na pasta " + pasta + ": nao e a pasta de uma loja");
  }
  const std::string ligacao = linha_configuracao(config, 8);
  const std::string destino = p.destino.empty() ? pasta + "/copias" : caminho_absoluto(p.destino);
  if (!criar_pastas(destino))
    return falhar("nao foi possivel criar a pasta " + destino + " (" + erro_sistema() + ")");

  const std::tm quando = hora_local();
  // Placed inside the destination so that the final rename stays within one directory and takes
  // effect in one step. The process id keeps two simultaneous runs apart.
  const std::string tmp = destino + "/.a-copiar-" + std::to_string(::getpid());
  // Clears what an interrupted run with the same process id may have left, which would make the
  // mkdir fail.
  remover_pasta(tmp);
  if (::mkdir(tmp.c_str(), 0700) != 0)
    return falhar("nao foi possivel criar " + tmp + " (" + erro_sistema() + ")");
  // The exit for failures from here on: it removes the temporary folder with whatever it holds,
  // then reports.
  const auto desistir = [&](const std::string& porque) {
    remover_pasta(tmp);
    return falhar(porque + ": nada copiado");
  };

  Manifesto m;
  m.pasta = pasta;
  m.data = agora_texto(quando);
  m.base_de_dados = !ligacao.empty();
  std::string resumo;
  std::string erro;
  if (m.base_de_dados) {
    const std::string dump = tmp + "/" + kFicheiroDump;
    if (!pg_dump(ligacao, dump, tmp, &erro)) return desistir(erro);
    if (!verificar_dump(dump, &erro)) return desistir(erro);
    // The configuration as it was read.
    const int fd = c.open(kConfig, O_RDONLY | O_CLOEXEC, 0);
    std::string hex;
    // Uses the length of the text read at the start, the same one `ligacao` came from; if the file
    // has shrunk since, the copy fails.
    const bool ok = fd >= 0 && copiar_fd(fd, config.size(), tmp + "/" + kConfig, &hex, &erro);
    if (fd >= 0) c.close(fd);
    // copiar_fd fills `erro` whenever it fails, so an empty one means that the open itself failed
    // and errno has the reason.
    if (!ok) return desistir(erro.empty() ? std::string(kConfig) + ": " + erro_sistema() : erro);
    FicheiroCopiado f;
    unsigned long long tamanho = 0;
    // The dump has no original to compare with, so its reference hash is taken from the file
    // pg_dump wrote.
    if (!sha256_ficheiro(dump, &f.sha256, &tamanho)) return desistir("erro ao ler " + dump);
    f.nome = kFicheiroDump;
    f.tamanho = tamanho;
    m.ficheiros.push_back(f);
    m.ficheiros.push_back({kConfig, config.size(), hex});
    resumo = "base de dados (" + std::to_string(tamanho) + " bytes) e " + kConfig;
  } else {
    // Under the trinco only for the instant of opening the files: the
    // register is only ever replaced, never written in place, and the
    // journal only grows past the size seen here, so these descriptors
    // hold one whole state however long the copy takes.
    struct Origem {
      const char* nome;
      int fd = -1;
      std::uint64_t tamanho = 0;
    };
    // The order matters: index 0 is the register, which must exist, and index 1 the journal, which
    // may be missing. A descriptor of -1 marks a file that was not opened.
    Origem origens[] = {{kFicheiroRegisto}, {kFicheiroDiario}, {kConfig}};
    {
      // The shared lock spans the opening and measuring of all the files and is released at the
      // end of this block, before the long copying starts.
      const Trinco trinco(Trinco::Modo::kPartilhado);
      for (Origem& o : origens) {
        o.fd = c.open(o.nome, O_RDONLY | O_CLOEXEC, 0);
        struct stat st;
        if (o.fd >= 0 && ::fstat(o.fd, &st) == 0) o.tamanho = static_cast<std::uint64_t>(st.st_size);
      }
    }
    const auto fechar = [&] {
      for (Origem& o : origens) {
        if (o.fd >= 0) c.close(o.fd);
      }
    };
    if (origens[0].fd < 0) {
      fechar();
      return desistir("sem " + std::string(kFicheiroRegisto) + " na pasta " + pasta);
    }
    for (Origem& o : origens) {
      if (o.fd < 0) continue;  // no journal yet: a shop from before it
      std::string hex;
      if (!copiar_fd(o.fd, o.tamanho, tmp + "/" + o.nome, &hex, &erro)) {
        fechar();
        return desistir(std::string(o.nome) + ": " + erro);
      }
      m.ficheiros.push_back({o.nome, o.tamanho, hex});
    }
    // Closes the descriptors but leaves their numbers in `origens`, so the test on the journal
    // below still tells whether there was one. They must not be used for reading any more.
    fechar();
    // The copy read back from the disk: the same bytes, and readable as
    // the terminal reads them.
    long linhas = 0, ativos = 0, diario = -1;
    if (!verificar_registo(tmp + "/" + kFicheiroRegisto, &linhas, &ativos, &erro)) return desistir(erro);
    if (origens[1].fd >= 0 && !verificar_diario_copiado(tmp + "/" + kFicheiroDiario, &diario, &erro)) {
      return desistir(erro);
    }
    resumo = std::string(kFicheiroRegisto) + " (" + em_linhas(linhas) + ", " +
             (ativos == 1 ? std::string("1 cartao ativo") : std::to_string(ativos) + " cartoes ativos") +
             "), ";
    // `diario` keeps its initial -1 when no journal was copied, and the summary then leaves it
    // out.
    if (diario >= 0) resumo += std::string(kFicheiroDiario) + " (" + em_linhas(diario) + "), ";
    resumo += kConfig;
  }
  // Common to both kinds of copy: each file is read again from the temporary folder and must match
  // the size and hash recorded for it.
  for (const FicheiroCopiado& f : m.ficheiros) {
    std::string hex;
    unsigned long long tamanho = 0;
    if (!sha256_ficheiro(tmp + "/" + f.nome, &hex, &tamanho) || hex != f.sha256 || tamanho != f.tamanho) {
      return desistir("a copia de " + f.nome + " nao confere com o original");
    }
  }

  // The manifest, then the folder named: a copy's name is only ever given
  // to a whole, checked copy.
  const std::string manifesto = escrever_manifesto(m);
  const std::string caminho_manifesto = tmp + "/" + kFicheiroManifesto;
  const int fd = c.open(caminho_manifesto.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool escrito =
      fd >= 0 && files::write_all(c, fd, manifesto.data(), manifesto.size()) >= 0 && c.fsync(fd) == 0;
  if (fd >= 0) c.close(fd);
  // The folder's entries are synced before the rename, so that after a power cut the final name
  // does not stand for a folder with files missing.
  if (!escrito || c.fsync_dir(tmp.c_str()) != 0)
    return desistir("erro ao gravar o manifesto (" + erro_sistema() + ")");
  std::vector<std::string> antes;
  c.list_dir(destino.c_str(), &antes);
  // The names already present are needed to choose a free one: a second copy within the same
  // second gets a "-2" suffix.
  const std::string nome = nome_copia_nova(quando, antes);
  if (c.rename(tmp.c_str(), (destino + "/" + nome).c_str()) != 0 || c.fsync_dir(destino.c_str()) != 0) {
    return desistir("nao foi possivel dar o nome " + nome + " a copia (" + erro_sistema() + ")");
  }

  // The oldest copies beyond --manter go; nothing else in the folder is
  // ever touched.
  std::vector<std::string> nomes;
  c.list_dir(destino.c_str(), &nomes);
  // The new copy's name is passed so that the rotation spares it even when the clock was set back
  // and it sorts as old.
  const std::vector<std::string> velhas = copias_a_remover(nomes, p.manter, nome);
  for (const std::string& v : velhas) remover_pasta(destino + "/" + v);
  long guardadas = 0;
  // The list was read after the rename and so includes the new copy. With 31 copies listed and 30
  // to keep, one is removed and 30 is printed.
  for (const std::string& n : nomes) guardadas += e_nome_de_copia(n) ? 1 : 0;
  guardadas -= static_cast<long>(velhas.size());
  // The temporary string behind the c_str() lives until the end of this whole statement, so it
  // must stay inside the call.
  std::printf(
      "tolvenar_loja: copia %s/%s: %s (%s)\n", destino.c_str(), nome.c_str(), resumo.c_str(),
      guardadas == 1 ? "1 copia guardada" : (std::to_string(guardadas) + " copias guardadas").c_str());
  return 0;
}

int restaurar(const Pedido& p) {
  const files::Calls& c = files::calls();
  // Resolved before the chdir below, so that a relative path is taken from the directory the
  // command was run in.
  const std::string copia = caminho_absoluto(p.copia);
  std::string texto, erro;
  if (!files::read_all(c, (copia + "/" + kFicheiroManifesto).c_str(), O_RDONLY, &texto).ok()) {
    return falhar("sem " + std::string(kFicheiroManifesto) + " em " + copia +
                  ": nao e uma copia; nada restaurado");
  }
  Manifesto m;
  if (!ler_manifesto(texto, &m, &erro)) return falhar(copia + ": " + erro + "; nada restaurado");
  // All the copy's files are checked before the shop folder is touched, so a damaged copy changes
  // nothing.
  for (const FicheiroCopiado& f : m.ficheiros) {
    std::string hex;
    unsigned long long tamanho = 0;
    if (!sha256_ficheiro(copia + "/" + f.nome, &hex, &tamanho)) {
      return falhar("copia danificada: falta " + f.nome + "; nada restaurado");
    }
    if (tamanho != f.tamanho || hex != f.sha256) {
      return falhar("copia danificada: " + f.nome + " nao confere com o manifesto; nada restaurado");
    }
  }
  const std::string pasta = caminho_absoluto(p.pasta);
  if (::chdir(pasta.c_str()) != 0) {
    return falhar("pasta " + p.pasta + " inacessivel (" + erro_sistema() + "); nada restaurado");
  }
  // Comes after the chdir because the lock concerns the working directory.
  if (workdir_lock::acquire() == workdir_lock::Result::kBusy) {
    return falhar("um terminal esta a trabalhar na pasta " + pasta + ": feche-o primeiro; nada restaurado");
  }
  // No copy of this folder is taken while its files change.
  const Trinco trinco;

  // What the copy holds replaces what the folder holds; a shop file the
  // copy does not hold (the journal of a copy made before there was one)
  // goes too, so that the folder is the copy's state.
  std::vector<std::string> nomes;
  // The dump is not a shop file: it stays in the copy, and the closing message gives the command
  // that loads it.
  for (const FicheiroCopiado& f : m.ficheiros) {
    if (f.nome != kFicheiroDump) nomes.push_back(f.nome);
  }
  std::vector<std::string> sobra;
  // Only for a copy of files. A database copy holds no register or journal, and without this test
  // those in the folder would be taken for leftovers and removed.
  if (!m.base_de_dados) {
    for (const char* n : {kFicheiroRegisto, kFicheiroDiario, kConfig}) {
      bool na_copia = false;
      for (const std::string& x : nomes) na_copia = na_copia || x == n;
      if (!na_copia) sobra.push_back(n);
    }
  }
  const std::tm agora = hora_local();
  std::string guardados;
  int criada = -1;
  // Tries the plain name and then the suffixes "-2" to "-99". Only EEXIST moves on to the next;
  // another error ends the search, since a new name would not cure it.
  for (int n = 1; n < 100 && criada != 0; ++n) {
    guardados = "antes-do-restauro-" + nome_copia(agora, n);
    criada = ::mkdir(guardados.c_str(), 0700);
    if (criada != 0 && errno != EEXIST) break;
  }
  if (criada != 0) {
    return falhar("nao foi possivel criar " + pasta + "/" + guardados + " (" + erro_sistema() +
                  "); nada restaurado");
  }
  // The folder's files kept first, all of them, before any is replaced.
  std::vector<std::string> todos = nomes;
  // The files about to be deleted are kept as well, not just those about to be replaced.
  todos.insert(todos.end(), sobra.begin(), sobra.end());
  for (const std::string& n : todos) {
    const int fd = c.open(n.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) continue;  // not in the folder: nothing to keep
    struct stat st;
    std::string hex;
    const bool ok = ::fstat(fd, &st) == 0 &&
                    copiar_fd(fd, static_cast<std::uint64_t>(st.st_size), guardados + "/" + n, &hex, &erro);
    c.close(fd);
    if (!ok) return falhar("nao foi possivel guardar " + n + " (" + erro + "); nada restaurado");
  }
  // Asks for the kept files' names to reach the disk before the first replacement.
  c.fsync_dir(guardados.c_str());
  // Files are replaced one at a time, so a failure midway leaves the earlier ones already
  // restored. That is why the messages from here on name the folder with the previous files.
  for (const std::string& n : nomes) {
    const std::string origem = copia + "/" + n;
    const int fd = c.open(origem.c_str(), O_RDONLY | O_CLOEXEC, 0);
    struct stat st;
    // The file where it really lives keeps its owner, group, mode and ACL;
    // a new one takes the copy's (0600).
    const bool existe = ::stat(n.c_str(), &st) == 0;
    // `existe` has to be settled before this, because fstat reuses `st` for the copy's file, whose
    // size replace_with is given.
    const bool ok =
        fd >= 0 && ::fstat(fd, &st) == 0 &&
        files::replace_with(c, fd, st.st_size, n.c_str(), existe ? n.c_str() : origem.c_str()).ok();
    const int e = errno;
    if (fd >= 0) c.close(fd);
    if (!ok) {
      return falhar("erro ao repor " + n + " (" + erro_sistema(e) + "); os ficheiros de antes estao em " +
                    pasta + "/" + guardados);
    }
  }
  for (const std::string& n : sobra) {
    // ENOENT counts as success: a file that was not there already matches the copy's state.
    if (c.unlink(n.c_str()) != 0 && errno != ENOENT) {
      return falhar("nao foi possivel retirar " + n + " (" + erro_sistema() +
                    "); os ficheiros de antes estao em " + pasta + "/" + guardados);
    }
  }
  c.fsync_dir(".");
  // Reads back what now stands in the shop folder and compares it with the manifest, so success is
  // reported only for contents that match.
  for (const FicheiroCopiado& f : m.ficheiros) {
    if (f.nome == kFicheiroDump) continue;
    std::string hex;
    unsigned long long tamanho = 0;
    if (!sha256_ficheiro(f.nome, &hex, &tamanho) || hex != f.sha256 || tamanho != f.tamanho) {
      return falhar(f.nome + " reposto nao confere com a copia; os ficheiros de antes estao em " + pasta +
                    "/" + guardados);
    }
  }
  // On a database copy only the configuration has been put back; the database itself is untouched,
  // and BASE in the printed command is for the user to fill in.
  if (m.base_de_dados) {
    std::printf(
        "tolvenar_loja: %s reposto em %s (o anterior em %s); a base de dados repoe-se com: "
        "pg_restore --clean --if-exists --no-owner --dbname=BASE %s/%s\n",
        kConfig, pasta.c_str(), guardados.c_str(), copia.c_str(), kFicheiroDump);
  } else {
    std::printf("tolvenar_loja: copia de %s reposta em %s (os ficheiros substituidos estao em %s/%s)\n",
                m.data.c_str(), pasta.c_str(), pasta.c_str(), guardados.c_str());
  }
  return 0;
}

}  // namespace loja
