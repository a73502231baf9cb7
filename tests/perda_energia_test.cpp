// The register survives a power loss at any instant of a rewrite. A kill
// (registo_crash_test.cpp) keeps all that the process wrote in the page
// cache; a power loss keeps only what was synced: a file's content as of
// its last fsync, a directory's names as of its last fsync. PowerLossFiles
// (support/power_loss.h) models that; here a child process runs a look-up
// pass and its commit through it and has the power cut just before or just
// after one chosen file call, for every call in turn; the register must
// then be exactly the old content until the folder's fsync after the
// rename, and exactly the new one from there on.
//
// The cut points are file calls counted through FaultyFiles, never
// delays: a first, uncut run counts them, so every cut lands where it was
// meant to on any machine, however loaded.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "register/registo.h"
#include "support/file_faults.h"
#include "support/fixture.h"
#include "support/power_loss.h"
#include "support/target_register.h"

namespace {

// The regular files of the working directory, by name, each with what
// `ler` makes of it (its content, by default).
std::map<std::string, std::string> ficheiros_da_pasta(const std::function<std::string(const char*)>& ler =
                                                          [](const char* f) { return read_file(f); }) {
  std::map<std::string, std::string> r;
  DIR* d = ::opendir(".");
  if (d == nullptr) {
    ADD_FAILURE() << "opendir";
    return r;
  }
  while (const dirent* e = ::readdir(d)) {
    struct stat st;
    if (::lstat(e->d_name, &st) == 0 && S_ISREG(st.st_mode)) r[e->d_name] = ler(e->d_name);
  }
  ::closedir(d);
  return r;
}

// ---- The model on its own ----

// Small steps through the seam, each failing the test when the call fails.
int criar(const files::Calls& e, const char* nome) {
  const int fd = e.open(nome, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) ADD_FAILURE() << "abrir " << nome;
  return fd;
}
int abrir(const files::Calls& e, const char* nome, int flags) {
  const int fd = e.open(nome, flags | O_CLOEXEC, 0);
  if (fd < 0) ADD_FAILURE() << "abrir " << nome;
  return fd;
}
void escrever(const files::Calls& e, int fd, const std::string& s) {
  if (files::write_all(e, fd, s.data(), s.size()) < 0) ADD_FAILURE() << "escrever";
}
void ok(int r, const char* o_que) {
  if (r != 0) ADD_FAILURE() << o_que;
}

// A file replaced by the usual way: a new file written, then renamed over
// it; `sincronizar_novo`: with the new file's fsync before the rename.
void substituir(PowerLossFiles& m, const char* alvo, const std::string& conteudo, bool sincronizar_novo) {
  const int fd = criar(m.table(), "t");
  escrever(m.table(), fd, conteudo);
  if (sincronizar_novo) ok(m.table().fsync(fd), "sincronizar");
  ok(m.table().close(fd), "fechar");
  ok(m.table().rename("t", alvo), "renomear");
}

struct CasoModelo {
  const char* nome;
  // Runs on a folder holding "a" ("velho"), synced; then the power is cut.
  std::function<void(PowerLossFiles&)> passos;
  std::map<std::string, std::string> depois;  // the folder's files after the cut
};

const std::map<std::string, std::string> kSoVelho = {{"a", "velho"}};

TEST(PerdaEnergiaModelo, KeepsWhatWasSyncedAndNothingElse) {
  const std::vector<CasoModelo> casos = {
      {"an overwrite never synced is lost",
       [](PowerLossFiles& m) {
         const int fd = abrir(m.table(), "a", O_WRONLY | O_TRUNC);
         escrever(m.table(), fd, "novo");
         ok(m.table().close(fd), "fechar");
       },
       kSoVelho},
      {"a synced overwrite stays",
       [](PowerLossFiles& m) {
         const int fd = abrir(m.table(), "a", O_WRONLY | O_TRUNC);
         escrever(m.table(), fd, "novo");
         ok(m.table().fsync(fd), "sincronizar");
         ok(m.table().close(fd), "fechar");
       },
       {{"a", "novo"}}},
      {"what is written after the last fsync is lost",
       [](PowerLossFiles& m) {
         const int fd = abrir(m.table(), "a", O_WRONLY | O_TRUNC);
         escrever(m.table(), fd, "um");
         ok(m.table().fsync(fd), "sincronizar");
         escrever(m.table(), fd, "dois");
         ok(m.table().close(fd), "fechar");
       },
       {{"a", "um"}}},
      {"a truncation never synced is undone",
       [](PowerLossFiles& m) {
         const int fd = abrir(m.table(), "a", O_RDWR);
         ok(m.table().ftruncate(fd, 0), "truncar");
         ok(m.table().close(fd), "fechar");
       },
       kSoVelho},
      {"a new file synced goes without the folder's fsync",
       [](PowerLossFiles& m) {
         const int fd = criar(m.table(), "b");
         escrever(m.table(), fd, "novo");
         ok(m.table().fsync(fd), "sincronizar");
         ok(m.table().close(fd), "fechar");
       },
       kSoVelho},
      {"a new file named by the folder's fsync but never synced is empty",
       [](PowerLossFiles& m) {
         const int fd = criar(m.table(), "b");
         escrever(m.table(), fd, "novo");
         ok(m.table().close(fd), "fechar");
         ok(m.table().fsync_dir("."), "sincronizar_pasta");
       },
       {{"a", "velho"}, {"b", ""}}},
      {"a new file synced and named by the folder's fsync stays",
       [](PowerLossFiles& m) {
         const int fd = criar(m.table(), "b");
         escrever(m.table(), fd, "novo");
         ok(m.table().fsync(fd), "sincronizar");
         ok(m.table().close(fd), "fechar");
         ok(m.table().fsync_dir("."), "sincronizar_pasta");
       },
       {{"a", "velho"}, {"b", "novo"}}},
      {"a replacing rename without the folder's fsync is undone",
       [](PowerLossFiles& m) { substituir(m, "a", "novo", true); }, kSoVelho},
      {"a replacing rename followed by the folder's fsync stays",
       [](PowerLossFiles& m) {
         substituir(m, "a", "novo", true);
         ok(m.table().fsync_dir("."), "sincronizar_pasta");
       },
       {{"a", "novo"}}},
      {"a rename over the file of a file never synced leaves it empty",
       [](PowerLossFiles& m) {
         substituir(m, "a", "novo", false);
         ok(m.table().fsync_dir("."), "sincronizar_pasta");
       },
       {{"a", ""}}},
      {"a rename by an absolute path is the same folder's change",
       [](PowerLossFiles& m) {
         std::string real;
         ok(m.table().realpath(".", &real), "resolver");
         substituir(m, (real + "/a").c_str(), "novo", true);
         ok(m.table().fsync_dir(real.c_str()), "sincronizar_pasta");
       },
       {{"a", "novo"}}},
      {"a file made after a replace does not take the replaced file's place",
       [](PowerLossFiles& m) {
         substituir(m, "a", "novo", true);  // the old "a" is gone: its inode number may come back
         const int fd = criar(m.table(), "b");
         escrever(m.table(), fd, "b");
         ok(m.table().fsync(fd), "sincronizar");
         ok(m.table().close(fd), "fechar");
       },
       kSoVelho},
      {"an unlink without the folder's fsync is undone",
       [](PowerLossFiles& m) { ok(m.table().unlink("a"), "apagar"); }, kSoVelho},
      {"an unlink followed by the folder's fsync stays",
       [](PowerLossFiles& m) {
         ok(m.table().unlink("a"), "apagar");
         ok(m.table().fsync_dir("."), "sincronizar_pasta");
       },
       {}},
      {"an unnamed file linked in without the folder's fsync goes",
       [](PowerLossFiles& m) {
         const int fd = m.table().open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
         ASSERT_GE(fd, 0);
         escrever(m.table(), fd, "novo");
         ok(m.table().fsync(fd), "sincronizar");
         ok(m.table().link_unnamed(fd, "b"), "ligar");
         ok(m.table().close(fd), "fechar");
       },
       kSoVelho},
      {"an unnamed file linked in and named by the folder's fsync stays",
       [](PowerLossFiles& m) {
         const int fd = m.table().open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
         ASSERT_GE(fd, 0);
         escrever(m.table(), fd, "novo");
         ok(m.table().fsync(fd), "sincronizar");
         ok(m.table().link_unnamed(fd, "b"), "ligar");
         ok(m.table().close(fd), "fechar");
         ok(m.table().fsync_dir("."), "sincronizar_pasta");
       },
       {{"a", "velho"}, {"b", "novo"}}},
      {"only the changes after the folder's last fsync are undone",
       [](PowerLossFiles& m) {
         ok(m.table().rename("a", "c"), "renomear");
         ok(m.table().fsync_dir("."), "sincronizar_pasta");
         substituir(m, "c", "novo", true);
         ok(m.table().unlink("c"), "apagar");
       },
       {{"c", "velho"}}},
      {"a file fsync the disk did not keep is lost",
       [](PowerLossFiles& m) {
         m.lose_file_sync(1);
         const int fd = abrir(m.table(), "a", O_WRONLY | O_TRUNC);
         escrever(m.table(), fd, "novo");
         ok(m.table().fsync(fd), "sincronizar");
         ok(m.table().close(fd), "fechar");
       },
       kSoVelho},
      {"a folder fsync the disk did not keep undoes the rename",
       [](PowerLossFiles& m) {
         m.lose_dir_sync(1);
         substituir(m, "a", "novo", true);
         ok(m.table().fsync_dir("."), "sincronizar_pasta");
       },
       kSoVelho},
  };
  for (const CasoModelo& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TempWorkdir wd(false);
    write_file("a", "velho");
    PowerLossFiles m;
    caso.passos(m);
    ASSERT_TRUE(m.power_cut()) << std::strerror(errno);
    EXPECT_EQ(ficheiros_da_pasta(), caso.depois);
  }
}

TEST(PerdaEnergiaModelo, RestoredFileKeepsItsPermissionBits) {
  TempWorkdir wd(false);
  write_file("a", "velho");
  ASSERT_EQ(::chmod("a", 0640), 0);
  PowerLossFiles m;
  substituir(m, "a", "novo", true);
  ASSERT_TRUE(m.power_cut());
  EXPECT_EQ(read_file("a"), "velho");
  struct stat st;
  ASSERT_EQ(::stat("a", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(PerdaEnergiaModelo, WithoutForwardedSyncsStillKeepsTheSyncedContent) {
  TempWorkdir wd(false);
  write_file("a", "velho");
  PowerLossFiles m(files::posix_calls(), false);
  substituir(m, "a", "novo", true);
  ok(m.table().fsync_dir("."), "sincronizar_pasta");
  EXPECT_NE(m.table().fsync(1000), 0) << "a descriptor that is not open";
  EXPECT_NE(m.table().fsync_dir("nao-existe"), 0);
  ASSERT_TRUE(m.power_cut());
  EXPECT_EQ(ficheiros_da_pasta(), (std::map<std::string, std::string>{{"a", "novo"}}));
}

// ---- The register's commit ----

constexpr int kLinhas = 2000;
constexpr int kAlvo = 1001;  // the card whose balance the pass changes
// Transfers of a few kilobytes make the pass take about forty file calls, so
// the cuts land all along the reads of the register and the writes of the
// scratch file and of the new register; each cut costs a fork, so not many
// more.
constexpr std::size_t kBloco = 8192;

std::string target_line(std::int64_t centimos) { return ::target_line(kAlvo, centimos); }

// The register with the target card's balance at 1.00 or 2.00.
std::string registo(std::int64_t centimos) { return register_with_target(kLinhas, kAlvo, centimos); }

const std::string& antigo() {
  static const std::string s = registo(100);
  return s;
}
const std::string& novo() {
  static const std::string s = registo(200);
  return s;
}

// What the file `nome` holds, in a few bytes: "old" or "new" (the register's
// old or new content) or its size. The hundreds of cuts keep no copy of a
// register in the parent: under AddressSanitizer every freed block stays
// mapped for a while, and each fork would copy the page tables of them all.
std::string resumo(const char* nome) {
  static std::string lido;  // grown once, then reused
  const int fd = ::open(nome, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return "unreadable";
  }
  const std::size_t n = static_cast<std::size_t>(st.st_size);
  std::string r = std::to_string(n) + " bytes";
  if (n == antigo().size() || n == novo().size()) {
    lido.resize(n);
    std::size_t feito = 0;
    for (ssize_t k; feito < n && (k = ::pread(fd, &lido[feito], n - feito, static_cast<off_t>(feito))) > 0;) {
      feito += static_cast<std::size_t>(k);
    }
    if (feito == n && lido == antigo()) r = "old";
    if (feito == n && lido == novo()) r = "new";
  }
  ::close(fd);
  return r;
}

// One look-up pass of the target card that swaps its balance between 1.00
// and 2.00, then the commit.
void passe_alternar() {
  EXPECT_TRUE(open_register_pass().ok());
  Registo r;
  while (ler_linha(cliente, &texto)) {
    if (parse_record(texto, &r) && r.cartao_valido && r.cartao == kAlvo) {
      escrever_linha(temp, target_line(r.saldo == 100 ? 200 : 100));
      flag_atraso = 0;
      continue;
    }
    escrever_linha(temp, texto);
  }
  // What the commit made is read from the files afterwards.
  static_cast<void>(commit_scratch());
}

// Where a cut falls: just before or just after the n-th file call (from 1).
struct Corte {
  long chamada = 0;
  bool depois = false;
};

// True when call k had completed when the cut came.
bool feita(const Corte& c, long k) { return c.depois ? c.chamada >= k : c.chamada > k; }

std::string nome(const Corte& c) {
  return std::string(c.depois ? "after" : "before") + " call " + std::to_string(c.chamada);
}

// How the child that had the power cut ended.
constexpr int kCortado = 42;
constexpr int kCorteFalhou = 43;

// The folder's start: the old register and, when `rascunho` is set, the
// scratch file a previous pass left (the same lines as the register).
void preparar_pasta(bool rascunho) {
  write_file(kFicheiroRegisto, antigo());
  if (rascunho) write_file(kFicheiroTemp, antigo());
}

// Which fsync the disk fails to keep (PowerLossFiles::lose_*_sync): the n-th
// of a file or of a directory, 0 for none.
struct Perda {
  long ficheiro = 0;
  long pasta = 0;
};

// Runs `passes` passes in a child process (each swaps the balance back),
// on a folder prepared afresh in a working directory of its own, and cuts
// the power at `c` there (counted over all the passes' calls); the folder's
// files afterwards, or nothing (and a test failure) when the child did not
// end at the cut.
std::optional<std::map<std::string, std::string>> cortar_em(const Corte& c, bool rascunho, Perda perda,
                                                            int passes = 1) {
  TempWorkdir wd(false);
  preparar_pasta(rascunho);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    PowerLossFiles modelo(files::posix_calls(), false);
    modelo.lose_file_sync(perda.ficheiro);
    modelo.lose_dir_sync(perda.pasta);
    FaultyFiles env(modelo.table());
    env.cap_transfers(kBloco);
    auto cortar = [&](files::Call, long k) {
      if (k == c.chamada) ::_exit(modelo.power_cut() ? kCortado : kCorteFalhou);
    };
    (c.depois ? env.after : env.before) = cortar;
    files::use_calls(&env.table());
    for (int k = 0; k < passes; ++k) passe_alternar();
    ::_exit(0);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != kCortado) {
    ADD_FAILURE() << nome(c) << ": the child ended with status " << st << " (" << kCortado
                  << " after the cut; " << kCorteFalhou << ": the cut could not put a file back)";
    return std::nullopt;
  }
  return ficheiros_da_pasta(resumo);
}

// The file calls of `passes` uncut passes, in order (with the model in
// place, as in the cut runs).
std::vector<files::Call> chamadas_do_passe(bool rascunho, int passes = 1) {
  TempWorkdir wd(false);
  preparar_pasta(rascunho);
  PowerLossFiles modelo(files::posix_calls(), false);
  FaultyFiles env(modelo.table());
  env.cap_transfers(kBloco);
  std::vector<files::Call> ops;
  env.before = [&](files::Call op, long) { ops.push_back(op); };
  files::use_calls(&env.table());
  for (int k = 0; k < passes; ++k) passe_alternar();
  files::use_calls(nullptr);
  EXPECT_EQ(read_file(kFicheiroRegisto), passes % 2 ? novo() : antigo());
  return ops;
}

// The number (from 1) of the n-th call of `op` in `ops`; 0 when none.
long numero(const std::vector<files::Call>& ops, files::Call op, int n = 1) {
  for (std::size_t k = 0; k < ops.size(); ++k) {
    if (ops[k] == op && --n == 0) return static_cast<long>(k + 1);
  }
  return 0;
}

// A sweep of cuts over the last of some passes: the folder it starts from,
// and from which call on it cuts.
struct Varrimento {
  const char* nome;
  bool rascunho;   // the scratch file a previous pass left is there
  int passes;      // the cuts fall in the last; those before it commit whole
  bool so_commit;  // only from the last scratch file fsync on (nothing before it is durable)
};

void PrintTo(const Varrimento& v, std::ostream* os) { *os << v.nome; }

class PerdaEnergiaRegisto : public ::testing::TestWithParam<Varrimento> {
 protected:
  void SetUp() override { reset_globals(); }
  void TearDown() override {
    files::use_calls(nullptr);
    reset_globals();
  }
};

// At every file call of a pass and its commit, before it and after it: the
// register is the content from before the pass until the folder's fsync
// after the rename has been made, then the pass's; the scratch file holds
// the pass's lines once it is durable, the lines from before (or is absent)
// until then; no other file is left.
TEST_P(PerdaEnergiaRegisto, CutAtEveryFileCallLeavesOldRegisterUntilTheFolderSyncThenNew) {
  const Varrimento& v = GetParam();
  const std::vector<files::Call> ops = chamadas_do_passe(v.rascunho, v.passes);
  const long total = static_cast<long>(ops.size());
  // Each commit: the scratch file's fsync, the new register's, its link and
  // rename, the folder's fsync, each once.
  const long sinc_rascunho = numero(ops, files::Call::kFsync, 2 * v.passes - 1);
  const long sinc_novo = numero(ops, files::Call::kFsync, 2 * v.passes);
  const long ligar = numero(ops, files::Call::kLinkUnnamed, v.passes);
  const long renomear = numero(ops, files::Call::kRename, v.passes);
  const long sinc_pasta = numero(ops, files::Call::kFsyncDir, v.passes);
  ASSERT_GT(sinc_rascunho, numero(ops, files::Call::kFsyncDir, v.passes - 1));
  ASSERT_GT(sinc_novo, sinc_rascunho);
  ASSERT_GT(ligar, sinc_novo);
  ASSERT_GT(renomear, ligar);
  ASSERT_GT(sinc_pasta, renomear);
  ASSERT_EQ(numero(ops, files::Call::kFsync, 2 * v.passes + 1), 0);
  ASSERT_EQ(numero(ops, files::Call::kFsyncDir, v.passes + 1), 0);
  ASSERT_GE(total, 30) << "too few cut points";
  ASSERT_LE(total, 100 * v.passes) << "more cut points than the test has time for";
  // The pass swaps the register from `antes` to `depois`.
  const std::string antes = v.passes % 2 ? "old" : "new";
  const std::string depois_do_passe = v.passes % 2 ? "new" : "old";
  const bool rascunho_antes = v.rascunho || v.passes > 1;

  int antigos = 0, novos = 0;
  for (long n = v.so_commit ? sinc_rascunho : 1; n <= total; ++n) {
    for (bool depois : {false, true}) {
      const Corte c{n, depois};
      const auto pasta = cortar_em(c, v.rascunho, Perda{}, v.passes);
      ASSERT_TRUE(pasta.has_value());
      std::map<std::string, std::string> esperado;
      const bool mudou = feita(c, sinc_pasta);
      esperado[kFicheiroRegisto] = mudou ? depois_do_passe : antes;
      if (rascunho_antes) {
        esperado[kFicheiroTemp] = feita(c, sinc_rascunho) ? depois_do_passe : antes;
      } else if (mudou) {
        // Made by this pass: named for good only by the folder's fsync.
        esperado[kFicheiroTemp] = depois_do_passe;
      }
      if (*pasta != esperado) {
        std::string o_que;
        for (const auto& [f, conteudo] : *pasta) o_que += " " + f + " (" + conteudo + ")";
        FAIL() << "power cut " << nome(c) << " (" << files::call_name(ops[n - 1]) << ") of " << total
               << ", the last folder fsync being call " << sinc_pasta << ", left:" << o_que
               << "; expected the register " << esperado[kFicheiroRegisto];
      }
      (mudou ? novos : antigos)++;
    }
  }
  EXPECT_GT(antigos, 0);
  EXPECT_GT(novos, 0);
  RecordProperty("cortes", antigos + novos);
}

INSTANTIATE_TEST_SUITE_P(Passe, PerdaEnergiaRegisto,
                         ::testing::Values(Varrimento{"ScratchFromAnEarlierPass", true, 1, false},
                                           Varrimento{"NoScratchYetCommitCalls", false, 1, true},
                                           Varrimento{"SecondPassCommitCalls", false, 2, true}),
                         [](const ::testing::TestParamInfo<Varrimento>& i) { return i.param.nome; });

// The cuts catch a commit that lost one of its fsyncs (a disk that did not
// keep it, the same as a commit that never made the call): each case must
// find a cut after which the files are not what a sound commit leaves. Only
// the commit's calls are cut, each just after it: before them nothing of
// the new content can be durable, and a cut before a call leaves what a cut
// after the one before it does.
struct CasoPerda {
  const char* nome;
  bool rascunho;
  Perda perda;
  // True when the folder left by a cut at `c` shows the loss; `sinc_pasta`
  // is the number of the folder's fsync.
  std::function<bool(const std::map<std::string, std::string>&, const Corte& c, long sinc_pasta)> mostra;
};

TEST(PerdaEnergiaRegistoSemFsync, TheCutsCatchACommitThatLostAnFsync) {
  auto registo_estragado = [](const std::map<std::string, std::string>& p, const Corte&, long) {
    const auto it = p.find(kFicheiroRegisto);
    return it == p.end() || (it->second != "old" && it->second != "new");
  };
  const std::vector<CasoPerda> casos = {
      {"the new register's fsync", false, Perda{2, 0}, registo_estragado},
      {"the folder's fsync", false, Perda{0, 1},
       [](const std::map<std::string, std::string>& p, const Corte& c, long sinc_pasta) {
         const auto it = p.find(kFicheiroRegisto);
         return feita(c, sinc_pasta) && (it == p.end() || it->second != "new");
       }},
      {"the scratch file's fsync", true, Perda{1, 0},
       [](const std::map<std::string, std::string>& p, const Corte& c, long sinc_pasta) {
         const auto it = p.find(kFicheiroTemp);
         return feita(c, sinc_pasta) && (it == p.end() || it->second != "new");
       }},
  };
  for (const CasoPerda& caso : casos) {
    SCOPED_TRACE(caso.nome);
    reset_globals();
    const std::vector<files::Call> ops = chamadas_do_passe(caso.rascunho);
    const long inicio = numero(ops, files::Call::kFsync, 1);
    const long sinc_pasta = numero(ops, files::Call::kFsyncDir);
    ASSERT_GT(inicio, 0);
    ASSERT_GT(sinc_pasta, inicio);
    int vistas = 0;
    for (long n = inicio; n <= static_cast<long>(ops.size()); ++n) {
      const Corte c{n, true};
      const auto pasta = cortar_em(c, caso.rascunho, caso.perda);
      ASSERT_TRUE(pasta.has_value());
      if (caso.mostra(*pasta, c, sinc_pasta)) ++vistas;
    }
    EXPECT_GT(vistas, 0) << "no cut shows the lost fsync";
  }
  reset_globals();
}

}  // namespace
