// The register under ordinary mishaps, through the screens and real files:
// a disk that fails a read in the middle of a pass, a register reached
// through a symbolic link and owned by someone else, permissions that must
// not widen, hand-edited registers (long names, CR-only line ends, records
// run together, a zero-filled stretch), and a folder that cannot be written.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "platform/workdir_lock.h"
#include "printer/porta.h"
#include "recibos/lista_impressa.h"
#include "register/diario.h"
#include "register/lista.h"
#include "register/registo.h"
#include "screens/resultado_procura.h"
#include "screens/verificacao.h"
#include "shell/arranque.h"
#include "shell/config.h"
#include "shell/menu.h"
#include "support/capture.h"
#include "support/child_process.h"
#include "support/file_faults.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/pty.h"
#include "support/scripted_toolkit.h"
#include "support/serial_faults.h"
#include "support/terminal_setup.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

const char* const T = kJanelaPrincipal;

// A terminal ready for a look-up: pictures, fonts, main window, a plain
// file as the printer.
void preparar() {
  reset_globals();
  write_plain_pictures();
  open_main_window();
  set_credit_percent(5);
  empty_file_printer();
}

// `img` with `s` drawn as a screen draws its red messages.
cv::Mat com_mensagem(const std::string& ecra, const char* s, const CampoTexto& c) {
  cv::Mat img = plain_picture(ecra);
  escrever(img, s, c.x, c.y, font, kVermelho);
  return img;
}

bool mostrou(const ScriptedToolkit& kit, const cv::Mat& esperado) {
  auto it = kit.shown.find(T);
  if (it == kit.shown.end()) return false;
  for (const cv::Mat& m : it->second) {
    if (m.size() == esperado.size() && cv::norm(m, esperado, cv::NORM_INF) == 0) return true;
  }
  return false;
}

bool mostrou_ecra(const ScriptedToolkit& kit, const std::string& ecra) {
  auto it = kit.shown.find(T);
  if (it == kit.shown.end()) return false;
  for (const cv::Mat& m : it->second) {
    if (screen_of(m) == ecra) return true;
  }
  return false;
}

// A register of `n` records after a heading (each about 33 bytes, so 100,000
// lines are several times the pass's 1 MiB block).
std::string registo_grande(int n) {
  std::string s = "Clientes\r\n";
  for (int k = 1; k <= n; ++k)
    s += "1#" + std::to_string(k) + "#10.00#CLIENTE " + std::to_string(k) + "#\r\n";
  return s;
}

class Robusto : public ::testing::Test {
 protected:
  void TearDown() override {
    files::use_calls(nullptr);
    reset_globals();
  }
  TempWorkdir dir_{false};
};

// ---- A read error is not the end of the file ----

TEST_F(Robusto, ReadErrorBeforeTheCardIsNoNewCustomerAndChangesNothing) {
  const std::string antes = registo_grande(100000);
  ScriptedToolkit kit;
  preparar();
  write_file(kFicheiroRegisto, antes);
  FaultyFiles falhas;
  falhas.only_file(kFicheiroRegisto);        // not the screen pictures
  falhas.fail(files::Call::kPread, 2, EIO);  // the second 1 MiB block
  files::use_calls(&falhas.table());
  kit.idle(1);             // the two-second message
  numero_cartao = 100000;  // on the last line: after the failed read
  verificar_cartao();
  files::use_calls(nullptr);
  EXPECT_EQ(falhas.count(files::Call::kPread), 2);
  EXPECT_EQ(read_file(kFicheiroRegisto), antes);
  EXPECT_EQ(read_file("COM1"), "");
  EXPECT_FALSE(mostrou_ecra(kit, "criar")) << "a card in the unread part taken for a new customer";
  EXPECT_TRUE(mostrou(kit, com_mensagem("teclado", kMsgErroLeitura, kTecladoMensagem)));
  EXPECT_EQ(kit.steps_left(), 0u);
}

TEST_F(Robusto, ReadErrorAfterTheCardRefusesTheCommitAndPrintsNothing) {
  const std::string antes = registo_grande(100000);
  for (int erro : {EIO, ENXIO}) {
    ScriptedToolkit kit;
    preparar();
    write_file(kFicheiroRegisto, antes);
    FaultyFiles falhas;
    falhas.only_file(kFicheiroRegisto);
    falhas.fail(files::Call::kPread, 2, erro);
    files::use_calls(&falhas.table());
    press_amount_key(kit, kVal2);
    press_amount_key(kit, kValCreditar);  // the two-second message takes the next poll
    CapturedFd err(STDERR_FILENO);
    numero_cartao = 2;  // in the first block: found, then the rest cannot be read
    verificar_cartao();
    const std::string e = err.take();
    files::use_calls(nullptr);
    EXPECT_EQ(read_file(kFicheiroRegisto), antes) << erro;
    EXPECT_EQ(read_file("COM1"), "") << erro;
    EXPECT_NE(e.find("Erro ao ler ficheiro de clientes (erro " + std::to_string(erro) + ")"),
              std::string::npos)
        << e;
    EXPECT_TRUE(mostrou_ecra(kit, "valor"));
    EXPECT_EQ(kit.steps_left(), 0u);
    reset_globals();
  }
}

TEST_F(Robusto, ReadErrorInTheRegistrationCopyRegistersNothing) {
  const std::string antes = registo_grande(100000);
  ScriptedToolkit kit;
  preparar();
  write_file(kFicheiroRegisto, antes);
  FaultyFiles falhas;
  // The look-up pass reads the register whole (the card is new), then the
  // registration copies it again: its second block fails.
  falhas.only_file(kFicheiroRegisto);
  falhas.fail(files::Call::kPread, 2 + 4, EIO);
  files::use_calls(&falhas.table());
  kit.idle(1);
  numero_cartao = 200001;
  verificar_cartao();
  files::use_calls(nullptr);
  EXPECT_EQ(read_file(kFicheiroRegisto), antes);
  EXPECT_TRUE(mostrou(kit, com_mensagem("teclado", kMsgErroLeitura, kTecladoMensagem)));
  EXPECT_EQ(kit.steps_left(), 0u);
}

TEST_F(Robusto, ListWithAReadErrorPrintsNoTotalAndKeepsTheLastWholeList) {
  reset_globals();
  write_file(kFicheiroRegisto, registo_grande(100000));
  write_file(kFicheiroLista, "the last whole list\r\n");
  write_file("COM1", "");
  std::snprintf(nome_com, sizeof nome_com, "COM1");
  velocidade = 9600;
  set_com_pin();
  FaultyFiles falhas;
  falhas.fail(files::Call::kPread, 3, EIO);
  files::use_calls(&falhas.table());
  CapturedFd err(STDERR_FILENO);
  EXPECT_EQ(imprimir_lista(), ResultadoLista::kErroLeitura);
  err.take();
  files::use_calls(nullptr);
  EXPECT_EQ(read_file(kFicheiroLista), "the last whole list\r\n");
  const std::string impresso = read_file("COM1");
  EXPECT_NE(impresso.find("Lista incompleta: erro ao ler os clientes\n"), std::string::npos);
  EXPECT_EQ(impresso.find("Total de saldo"), std::string::npos) << "a total of part of the register";
  // Nothing of the list's own is left beside it.
  EXPECT_FALSE(file_exists(std::string(kFicheiroLista) + ".novo-" + std::to_string(::getpid()) + "-0"));
}

TEST_F(Robusto, SearchWithAReadErrorSaysTheResultIsIncomplete) {
  reset_globals();
  write_plain_pictures();
  write_file(kFicheiroRegisto, registo_grande(100000));
  for (bool falha : {false, true}) {
    ScriptedToolkit kit;
    FaultyFiles falhas;
    falhas.only_file(kFicheiroRegisto);
    if (falha) falhas.fail(files::Call::kPread, 2, EIO);
    files::use_calls(&falhas.table());
    const Retangulo& f = kProcuraFechar.r;
    kit.click(kJanelaProcura, (f.esq + f.dir) / 2, (f.topo + f.fundo) / 2);
    checkForName("CLIENTE 99999");
    files::use_calls(nullptr);
    const cv::Mat& img = kit.last(kJanelaProcura);
    // Red pixels below the result lines only when the read failed.
    const cv::Mat faixa = img(cv::Rect(0, 425, 640, 30));
    cv::Mat vermelho;
    cv::inRange(faixa, cv::Scalar(0, 0, 150), cv::Scalar(90, 90, 255), vermelho);
    EXPECT_EQ(cv::countNonZero(vermelho) > 50, falha);
  }
}

// ---- The register stays what it is ----

struct stat estado_de(const char* caminho) {
  struct stat st {};
  EXPECT_EQ(::stat(caminho, &st), 0) << caminho;
  return st;
}

std::string acl_de(const char* caminho) {
  char buf[512];
  const ssize_t n = ::getxattr(caminho, "system.posix_acl_access", buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// A POSIX access ACL in the kernel's extended attribute form: the owner,
// the named user `uid`, the group and the mask rw, others nothing.
std::string acl_com_utilizador(uid_t uid) {
  std::string a;
  auto u32 = [&](std::uint32_t v) { a.append(reinterpret_cast<const char*>(&v), 4); };
  auto entrada = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    a.append(reinterpret_cast<const char*>(&tag), 2);
    a.append(reinterpret_cast<const char*>(&perm), 2);
    u32(id);
  };
  u32(2);                        // version
  entrada(0x01, 6, 0xffffffff);  // owner
  entrada(0x02, 6, uid);         // named user
  entrada(0x04, 6, 0xffffffff);  // owning group
  entrada(0x10, 6, 0xffffffff);  // mask
  entrada(0x20, 0, 0xffffffff);  // others
  return a;
}

TEST_F(Robusto, SymlinkedRegisterOfAnotherUserKeepsLinkOwnerModeAndAcl) {
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const gid_t grupo = nobody->pw_gid;
  ASSERT_EQ(::mkdir("partilhada", 0775), 0);
  const std::string alvo = "partilhada/clientes.dat";
  write_file(alvo, "Clientes\r\n1#57#10.00#ANA#\r\n1#58#3.00#RUI#\r\n");
  ASSERT_EQ(::chown(alvo.c_str(), nobody->pw_uid, grupo), 0);
  ASSERT_EQ(::chmod(alvo.c_str(), 0660), 0);
  const std::string acl = acl_com_utilizador(1);
  const bool com_acl = ::setxattr(alvo.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  ASSERT_EQ(::symlink("partilhada/clientes.dat", kFicheiroRegisto), 0);
  write_file(kFicheiroLista, "");
  ::unlink(kFicheiroLista);

  ScriptedToolkit kit;
  preparar();
  press_amount_key(kit, kVal2);
  press_amount_key(kit, kVal0);
  kit.click(T, (kValor[kValCreditar].r.esq + kValor[kValCreditar].r.dir) / 2,
            (kValor[kValCreditar].r.topo + kValor[kValCreditar].r.fundo) / 2);
  numero_cartao = 57;
  const mode_t umask_antes = ::umask(022);
  verificar_cartao();
  EXPECT_EQ(imprimir_lista(), ResultadoLista::kFeita);
  ::umask(umask_antes);

  struct stat l {};
  ASSERT_EQ(::lstat(kFicheiroRegisto, &l), 0);
  EXPECT_TRUE(S_ISLNK(l.st_mode)) << "the link became a plain file";
  EXPECT_EQ(read_file(alvo), "Clientes\r\n1#57#11.00#ANA#\r\n1#58#3.00#RUI#\r\n");
  const struct stat st = estado_de(alvo.c_str());
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, grupo);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  if (com_acl) {
    EXPECT_EQ(acl_de(alvo.c_str()), acl);
  }
  // The scratch copy and the list hold the same customers: never readable
  // by more people than the register.
  EXPECT_EQ(estado_de(kFicheiroTemp).st_mode & 0777, 0660u);
  EXPECT_EQ(estado_de(kFicheiroLista).st_mode & 0777, 0660u);
  // Nothing left in the register's folder but the register.
  EXPECT_FALSE(file_exists("partilhada/clientes.dat.novo-" + std::to_string(::getpid()) + "-0"));
}

TEST_F(Robusto, ModesTheUmaskWouldChangeAreKeptAndAWiderScratchIsNarrowed) {
  for (mode_t modo : {0664u, 0640u, 0600u, 0666u}) {
    write_file(kFicheiroRegisto, "Clientes\r\n1#57#10.00#ANA#\r\n");
    ASSERT_EQ(::chmod(kFicheiroRegisto, modo), 0);
    write_file(kFicheiroTemp, "");
    ASSERT_EQ(::chmod(kFicheiroTemp, 0666), 0);
    const mode_t umask_antes = ::umask(027);
    ScriptedToolkit kit;
    preparar();
    press_amount_key(kit, kVal1);
    kit.click(T, (kValor[kValPagar].r.esq + kValor[kValPagar].r.dir) / 2,
              (kValor[kValPagar].r.topo + kValor[kValPagar].r.fundo) / 2);
    numero_cartao = 57;
    verificar_cartao();
    ::umask(umask_antes);
    EXPECT_EQ(read_file(kFicheiroRegisto), "Clientes\r\n1#57#9.00#ANA#\r\n") << std::oct << modo;
    EXPECT_EQ(estado_de(kFicheiroRegisto).st_mode & 07777, modo) << std::oct << modo;
    EXPECT_EQ(estado_de(kFicheiroTemp).st_mode & 07777, modo) << std::oct << modo;
    reset_globals();
  }
}

// A register shared through its group (0640, a group that is not the
// terminal's own): the journal, its mark and the scratch copy it makes get
// that group as well as the mode, so the group can read them as it reads the
// register.
TEST_F(Robusto, NewFilesGetTheRegistersGroupAsWellAsItsMode) {
  gid_t grupo = 0;
  if (::geteuid() == 0) {
    grupo = 1;  // any group will do for root
  } else {
    gid_t grupos[64];
    const int n = ::getgroups(64, grupos);
    for (int k = 0; k < n && grupo == 0; ++k) {
      if (grupos[k] != ::getegid()) grupo = grupos[k];
    }
    if (grupo == 0) GTEST_SKIP() << "no second group to give the register";
  }
  ASSERT_NE(grupo, ::getegid());
  write_file(kFicheiroRegisto, "Clientes\r\n1#57#10.00#ANA#\r\n");
  ASSERT_EQ(::chown(kFicheiroRegisto, static_cast<uid_t>(-1), grupo), 0);
  ASSERT_EQ(::chmod(kFicheiroRegisto, 0640), 0);
  ::unlink(kFicheiroTemp);
  ::unlink(kFicheiroDiario);
  ScriptedToolkit kit;
  preparar();
  press_amount_key(kit, kVal1);
  kit.click(T, (kValor[kValPagar].r.esq + kValor[kValPagar].r.dir) / 2,
            (kValor[kValPagar].r.topo + kValor[kValPagar].r.fundo) / 2);
  numero_cartao = 57;
  verificar_cartao();
  EXPECT_EQ(read_file(kFicheiroRegisto), "Clientes\r\n1#57#9.00#ANA#\r\n");
  for (const char* f : {kFicheiroDiario, kFicheiroTemp, kFicheiroPendente}) {
    const struct stat st = estado_de(f);
    EXPECT_EQ(st.st_gid, grupo) << f;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << f;
  }
}

// ---- Hand-edited registers ----

struct Edicao {
  const char* nome;
  std::string antes;
  int cartao;
  BotaoValor operacao;
  std::string depois;
};

TEST_F(Robusto, HandEditedRegistersLoseNoByteInAnyOperation) {
  const std::string longo(300, 'N');
  const std::string muito_longo = std::string(150, 'A') + " " + std::string(149, 'B');
  const Edicao casos[] = {
      {"300-byte name, credit", "H\r\n1#57#10.00#" + longo + "#\r\n", 57, kValCreditar,
       "H\r\n1#57#10.05#" + longo + "#\r\n"},
      {"300-byte name, payment", "H\r\n1#57#10.00#" + muito_longo + "#\r\n", 57, kValPagar,
       "H\r\n1#57#9.00#" + muito_longo + "#\r\n"},
      {"300-byte name, annulment", "H\r\n1#57#10.00#" + longo + "#\r\n", 57, kValAnular,
       "H\r\n0#57#10.00#" + longo + "#\r\n"},
      {"CR-only line ends, first record", "1#57#10.00#ANA#\r1#58#3.00#RUI#\r1#59#1.00#EVA#\r", 57,
       kValCreditar, "1#57#10.05#ANA#\r\n1#58#3.00#RUI#\r\n1#59#1.00#EVA#\r\n"},
      {"CR-only line ends, middle record", "H\r1#57#10.00#ANA#\r1#58#3.00#RUI#\r1#59#1.00#EVA#", 58,
       kValPagar, "H\r\n1#57#10.00#ANA#\r\n1#58#2.00#RUI#\r\n1#59#1.00#EVA#\r\n"},
      {"records run together without line ends", "1#57#10.00#ANA#1#58#3.00#RUI#", 57, kValCreditar,
       "1#57#10.05#ANA#1#58#3.00#RUI#\r\n"},
      {"text after the name's #", "1#57#10.00#ANA#nota do dono#\r\n1#58#3.00#RUI#\r\n", 57, kValAnular,
       "0#57#10.00#ANA#nota do dono#\r\n1#58#3.00#RUI#\r\n"},
  };
  for (const auto& c : casos) {
    ScriptedToolkit kit;
    preparar();
    write_file(kFicheiroRegisto, c.antes);
    press_amount_key(kit, kVal1);
    const Retangulo& r = kValor[c.operacao].r;
    kit.click(T, (r.esq + r.dir) / 2, (r.topo + r.fundo) / 2);
    numero_cartao = c.cartao;
    verificar_cartao();
    EXPECT_EQ(read_file(kFicheiroRegisto), c.depois) << c.nome;
    if (c.antes.find(longo) != std::string::npos) {
      // The receipt names the customer whole too.
      EXPECT_NE(read_file("COM1").find("Cliente: " + longo + "\n"), std::string::npos) << c.nome;
    }
    EXPECT_EQ(kit.steps_left(), 0u) << c.nome;
    reset_globals();
  }
}

TEST_F(Robusto, AnEndlessLineStopsWithAClearMessageAndChangesNothing) {
  // A stretch of zero bytes with no line end, as a broken disk leaves it,
  // longer than any line the reader keeps.
  const std::string antes = "Clientes\r\n1#57#10.00#ANA#\r\n" + std::string(3 * LineReader::kMaxLine, '\0') +
                            "\r\n1#58#3.00#RUI#\r\n";
  write_file(kFicheiroRegisto, antes);
  for (int quem = 0; quem < 3; ++quem) {
    const ChildEnd r = run_child(
        [quem] {
          ScriptedToolkit kit;
          preparar();
          kit.idle(5);
          if (quem == 0) {
            numero_cartao = 58;
            verificar_cartao();
          } else if (quem == 1) {
            imprimir_lista();
          } else {
            kit.click(kJanelaProcura, 540, 340);
            checkForName("RUI");
          }
        },
        "\n");
    EXPECT_TRUE(r.exited) << quem;
    EXPECT_EQ(r.status, 1) << quem;
    EXPECT_NE(r.out.find("Ficheiro de clientes danificado: linha 3 sem fim"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(kFicheiroRegisto), antes);
  }
}

// ---- What a commit needs, checked at start-up ----

TEST_F(Robusto, StartUpNamesWhatACommitCannotWrite) {
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  write_file(kFicheiroRegisto, "Clientes\r\n");
  ASSERT_EQ(::chown(kFicheiroRegisto, nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::mkdir("dela", 0755), 0);
  ASSERT_EQ(::chown("dela", nobody->pw_uid, nobody->pw_gid), 0);
  write_file("dela/clientes.dat", "Clientes\r\n");
  ASSERT_EQ(::chown("dela/clientes.dat", nobody->pw_uid, nobody->pw_gid), 0);
  struct Caso {
    const char* nome;
    std::function<void()> arranjar;
    std::string falta;  // "" when all can be written
  } casos[] = {
      {"working folder not writable", [] {}, "pasta " + dir_.path()},
      {"register linked into a writable folder, no scratch yet",
       [] {
         ::unlink(kFicheiroRegisto);
         ASSERT_EQ(::symlink("dela/clientes.dat", kFicheiroRegisto), 0);
       },
       "pasta de trabalho (para temp_cliente.dat)"},
      {"scratch file writable",
       [nobody] {
         write_file(kFicheiroTemp, "");
         ASSERT_EQ(::chown(kFicheiroTemp, nobody->pw_uid, nobody->pw_gid), 0);
       },
       ""},
      {"scratch file not writable", [] { ASSERT_EQ(::chown(kFicheiroTemp, 0, 0), 0); }, kFicheiroTemp},
  };
  for (const auto& c : casos) {
    c.arranjar();
    const ChildEnd r = run_child([&] {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(98);
      std::fputs(falta_para_gravar().message().c_str(), stdout);
      std::fflush(stdout);
    });
    ASSERT_TRUE(r.exited && r.status == 0) << c.nome;
    if (c.falta.empty()) {
      EXPECT_EQ(r.out, "") << c.nome;
    } else {
      EXPECT_EQ(r.out, "\n\n\t\tSem permissao de escrita: " + c.falta + "\n\n\n\t\t\tENTER\n") << c.nome;
    }
  }
}

bool com_ecra() { return true; }

TEST_F(Robusto, StartUpInAFolderItCannotWriteStopsBeforeTheWindow) {
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  write_plain_pictures();
  write_file("data_config.dat", config_text(0, "COM1", 9600, "5"));
  write_file(kFicheiroRegisto, "1#7#12.50#ANA#\r\n");
  write_file("COM1", "");
  for (const char* f : {"data_config.dat", kFicheiroRegisto, "COM1"}) {
    ASSERT_EQ(::chown(f, nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);  // root's: nobody cannot add a file here
  const ChildEnd r = run_child(
      [nobody] {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(98);
        ScriptedToolkit kit;  // no steps: a window must never be needed
        arrancar(com_ecra);
      },
      "\n");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n\n\t\tSem permissao de escrita: pasta " + dir_.path() + "\n\n\n\t\t\tENTER\n\n");
  EXPECT_EQ(read_file(kFicheiroRegisto), "1#7#12.50#ANA#\r\n");
}

// A printer that takes nothing at start-up (paper out: XOFF and never XON)
// does not keep the window from opening: the first screen says so in red,
// and the keypad's exit button still ends the run.
TEST_F(Robusto, SilentPrinterAtStartUpIsShownOnTheFirstScreen) {
  write_plain_pictures();
  write_file("data_config.dat", config_text(0, "COM1", 9600, "5"));
  write_file(kFicheiroRegisto, "1#7#12.50#ANA#\r\n");
  const ChildEnd r = run_child([] {
    PtyPort pty("COM1", true);
    FaultyLine linha;
    linha.stall();
    ScriptedToolkit kit;
    // The first poll is the two-second warning: what is on record then, and
    // whether the picture on show has red in the menu's message field.
    kit.call([&] {
      const Retangulo& a = kMenuMensagem.area;
      const cv::Mat zona = kit.last(T)(cv::Rect(a.esq, a.topo, a.dir - a.esq, a.fundo - a.topo));
      cv::Mat v;
      cv::inRange(zona, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), v);
      std::fprintf(stderr, "no ecra: %s, %d vermelhos\n", problema_impressora() ? problema_impressora() : "-",
                   cv::countNonZero(v));
    });
    const Retangulo& s = kTeclado[kTecSair].r;
    kit.idle(2).click(T, (s.esq + s.dir) / 2, (s.topo + s.fundo) / 2);
    arrancar(com_ecra);
  });
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(std::string("no ecra: ") + kImpressoraNaoResponde + ", "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(", 0 vermelhos"), std::string::npos) << r.err;
}

// The start-up's own file calls (the configuration, the register check,
// the folder's lock) go through the file seam like the register's, so a
// failing disk there is seen and can be tested.
TEST_F(Robusto, StartUpFileCallsGoThroughTheSeam) {
  write_file("data_config.dat", config_text(1, "COM3", 19200, "2.5"));
  struct Caso {
    const char* nome;
    files::Call op;
    int erro;
    std::function<void()> fazer;
    std::string saida;  // the console stop, or "" when none
  } casos[] = {
      {"configuration read fails", files::Call::kPread, EIO, [] { carregar_configuracao(); }, kErroConfig},
      {"configuration cannot be opened for writing", files::Call::kOpen, EROFS,
       [] { carregar_configuracao(); }, kErroConfig},
      {"configuration read whole", files::Call::kClose, 0,
       [] {
         carregar_configuracao();
         std::printf("%d %s %d", leitura_cartao, nome_com, velocidade);
       },
       "1 COM3 19200"},
      {"folder already locked", files::Call::kFlock, EWOULDBLOCK,
       [] { std::printf("%d", static_cast<int>(workdir_lock::acquire() == workdir_lock::Result::kBusy)); },
       "1"},
  };
  for (const auto& c : casos) {
    const ChildEnd r = run_child(
        [&c] {
          FaultyFiles falhas;
          if (c.erro != 0) falhas.fail(c.op, 1, c.erro);
          files::use_calls(&falhas.table());
          c.fazer();
          std::fflush(stdout);
          if (falhas.count(c.op) == 0) _exit(97);  // went around the seam
        },
        "\n");
    EXPECT_TRUE(r.exited) << c.nome;
    EXPECT_NE(r.status, 97) << c.nome << ": the call went around the seam";
    EXPECT_EQ(r.out.substr(0, c.saida.size()), c.saida) << c.nome;
  }
}

// A terminal stopped dead between naming its new register and renaming it
// leaves a whole copy beside the register; the next start removes those of
// processes that no longer run, in the folder where the register lives, and
// nothing else.
TEST_F(Robusto, StartUpRemovesWhatDeadTerminalsLeftBesideTheRegister) {
  const pid_t morto = ::fork();
  if (morto == 0) _exit(0);
  ASSERT_GT(morto, 0);
  ::waitpid(morto, nullptr, 0);  // its pid names no process any more
  ASSERT_EQ(::mkdir("real", 0755), 0);
  write_file("real/clientes.dat", "Clientes\r\n");
  ASSERT_EQ(::symlink("real/clientes.dat", kFicheiroRegisto), 0);
  const std::string m = std::to_string(morto);
  const std::vector<std::string> removidos = {"real/clientes.dat.novo-" + m + "-0",
                                              "real/clientes.dat.novo-" + m + "-17"};
  const std::vector<std::string> ficam = {
      "real/clientes.dat.novo-1-0",                                   // a process that runs
      "real/clientes.dat.novo-" + std::to_string(::getpid()) + "-0",  // this one
      "real/clientes.dat.novo",                                       // not a name of ours
      "real/clientes.dat.novo-" + m + "-0x",
      "real/outro.dat.novo-" + m + "-0",
      std::string(kFicheiroRegisto) + ".novo-" + m + "-0",  // beside the link, not the register
  };
  for (const auto& n : removidos) write_file(n, "Clientes\r\n");
  for (const auto& n : ficam) write_file(n, "x");
  CapturedFd out(STDOUT_FILENO);
  limpar_restos();
  const std::string dito = out.take();
  for (const auto& n : removidos) {
    EXPECT_FALSE(file_exists(n)) << n;
    EXPECT_NE(dito.find(n.substr(5)), std::string::npos) << dito;
  }
  for (const auto& n : ficam) EXPECT_TRUE(file_exists(n)) << n;
  EXPECT_EQ(read_file("real/clientes.dat"), "Clientes\r\n");
}

// The customer list on a printer that takes a byte every 100 ms (a slow
// line at its pace): the menu says the list is printing and the window
// keeps answering all along; the list is whole, nothing is given up.
TEST_F(Robusto, ListOnASlowPrinterKeepsTheWindowAliveAndSaysSo) {
  reset_globals();
  write_plain_pictures();
  write_file(kFicheiroRegisto, "Estado#Cartao#Saldo#Nome#\r\n1#7#12.50#ANA#\r\n1#8#0#RUI#\r\n");
  PtyPort pty("COM1", true);
  open_printer_on_com1();
  ScriptedToolkit kit;
  open_main_window();
  FaultyLine linha;
  linha.one_byte_every(100);

  cv::Mat a_imprimir = plain_picture("modo");
  escrever(a_imprimir, "A imprimir a lista...", kMenuMensagem.x, kMenuMensagem.y, font, kVermelhoClaro);
  const Retangulo& v = kTeclado[kTecVoltar].r;
  const Retangulo& l = kMenu[kMenuLista].r;
  const Retangulo& x = kMenu[kMenuSair].r;
  kit.idle(2).click(T, (v.esq + v.dir) / 2, (v.topo + v.fundo) / 2).idle(2);
  kit.click(T, (l.esq + l.dir) / 2, (l.topo + l.fundo) / 2);
  int durante = 0, com_mensagem = 0, depois = 0;
  kit.generator([&](ScriptedToolkit& k) {
    if (espera_impressora != nullptr) {  // the list is printing
      ++durante;
      if (cv::norm(k.last(T), a_imprimir, cv::NORM_INF) == 0) ++com_mensagem;
      k.click(T, (x.esq + x.dir) / 2, (x.topo + x.fundo) / 2);  // dropped: the list goes on
      return true;
    }
    if (++depois == 1) {
      k.idle(1);  // the list's two-second message
    } else if (depois == 2) {
      k.click(T, (x.esq + x.dir) / 2, (x.topo + x.fundo) / 2);
    } else {
      return false;
    }
    return true;
  });
  escolha();
  EXPECT_GT(durante, 20) << "the window was not pumped while the printer was slow";
  EXPECT_EQ(com_mensagem, durante) << "the menu did not say the list is printing";
  EXPECT_EQ(problema_impressora(), nullptr);
  const std::string impresso = pty.drain();
  EXPECT_NE(impresso.find("Total de saldo:    12.50 euros\n"), std::string::npos) << impresso;
  EXPECT_NE(read_file(kFicheiroLista).find("Total de saldo:    12.50 euros\r\n"), std::string::npos);
}

}  // namespace
