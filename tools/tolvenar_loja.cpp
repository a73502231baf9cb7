// tolvenar_loja: a shop's folder made, started at login, copied and
// restored, as the technician who installs the computer does it.
//
//   tolvenar_loja criar PASTA [--porta COM1] [--velocidade 9600]
//                 [--percentagem 5] [--leitor] [--servidor LIGACAO
//                 [--balcao NOME]] [--imagens PASTA_DAS_IMAGENS]
//   tolvenar_loja arranque PASTA [--desligar]
//   tolvenar_loja abrir [PASTA]
//   tolvenar_loja copiar PASTA [DESTINO] [--manter N]
//   tolvenar_loja restaurar COPIA PASTA
//   tolvenar_loja copias-diarias PASTA [--hora HH:MM] [--desligar]
//
// The terminal itself keeps taking no options: its working directory is
// the shop folder. Exit status 0 with one line on standard output saying
// what was done; 1 with one line on standard error saying why not, having
// changed nothing. No message ever shows a password.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "loja/copia.h"
#include "loja/loja.h"
#include "platform/files.h"

namespace {

using loja::Pedido;

constexpr const char* kConfig = "data_config.dat";
constexpr const char* kRegisto = "data_cliente.dat";
// The register of a new shop: its heading line alone (the list export
// passes over the first line).
constexpr const char* kCabecalhoRegisto = "Estado#Cartao#Saldo#Nome#\r\n";
constexpr const char* kEntradaArranque = "tolvenar.desktop";
constexpr const char* kUnidadeCopia = "tolvenar-copia";
constexpr const char* kLog = "tolvenar.log";

int falhar(const std::string& porque) {
  std::fprintf(stderr, "tolvenar_loja: %s\n", porque.c_str());
  return 1;
}

std::string erro_sistema(int e = errno) { return std::strerror(e); }

bool existe(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool e_pasta(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// This program's own path, and the folder it is in.
std::string este_programa() {
  std::string real;
  if (files::calls().realpath("/proc/self/exe", &real) == 0) return real;
  return "tolvenar_loja";
}
std::string pasta_do_programa() { return files::dir_of(este_programa()); }

// `p` as an absolute path: its real path when it exists.
std::string absoluto(const std::string& p) {
  std::string real;
  if (files::calls().realpath(p.c_str(), &real) == 0) return real;
  if (!p.empty() && p[0] == '/') return p;
  char b[4096];
  if (::getcwd(b, sizeof b) == nullptr) return p;
  return std::string(b) + "/" + p;
}

// The user's configuration folder (XDG_CONFIG_HOME, else ~/.config).
std::string pasta_config_utilizador() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x != nullptr && x[0] == '/') return x;
  const char* h = std::getenv("HOME");
  return std::string(h != nullptr ? h : "") + "/.config";
}

bool criar_pastas(const std::string& caminho, mode_t modo) {
  std::size_t k = 0;
  while (k != std::string::npos) {
    k = caminho.find('/', k + 1);
    const std::string parte = caminho.substr(0, k);
    if (parte.empty()) continue;
    if (::mkdir(parte.c_str(), modo) != 0 && errno != EEXIST) return false;
  }
  return e_pasta(caminho);
}

// Writes `texto` into a new file `path` of mode `modo`, fsynced (replacing
// one there was).
bool escrever(const std::string& path, const std::string& texto, mode_t modo) {
  const std::string novo = path + ".novo";
  const int fd = ::open(novo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modo);
  if (fd < 0) return false;
  const bool ok = files::write_all(files::calls(), fd, texto.data(), texto.size()) >= 0 &&
                  ::fchmod(fd, modo) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(novo.c_str(), path.c_str()) != 0) {
    ::unlink(novo.c_str());
    return false;
  }
  return files::calls().fsync_dir(files::dir_of(path).c_str()) == 0;
}

// The shop folder the menu's entry opens: the last one made or set to start.
std::string ficheiro_pasta_lembrada() { return pasta_config_utilizador() + "/tolvenar/pasta"; }
void lembrar_pasta(const std::string& pasta) {
  if (criar_pastas(pasta_config_utilizador() + "/tolvenar", 0700))
    escrever(ficheiro_pasta_lembrada(), pasta + "\n", 0600);
}

// Where the screen pictures come from: --imagens, else those installed
// beside this program (/usr/share/tolvenar/img for /usr/bin), else, run
// from a build folder, the checkout's.
std::string pasta_imagens(const Pedido& p) {
  if (!p.imagens.empty()) return p.imagens;
  const std::string aqui = pasta_do_programa();
#ifdef TOLVENAR_IMG_FONTE
  if (existe(aqui + "/CMakeCache.txt")) return TOLVENAR_IMG_FONTE;
#endif
  return aqui + "/../share/tolvenar/img";
}

int criar(const Pedido& p) {
  const std::string pasta = absoluto(p.pasta);
  if (pasta.find('\n') != std::string::npos) return falhar("o nome da pasta nao pode ter mudancas de linha");
  // Everything checked before anything is made.
  if (existe(pasta + "/" + kRegisto) || existe(pasta + "/" + kConfig)) {
    return falhar("a pasta " + pasta + " ja tem um registo ou uma configuracao: nada feito");
  }
  if (existe(pasta) && !e_pasta(pasta)) return falhar(pasta + " existe e nao e uma pasta: nada feito");
  const std::string imagens = pasta_imagens(p);
  std::vector<std::string> nomes, figuras;
  files::calls().list_dir(imagens.c_str(), &nomes);
  for (const std::string& n : nomes) {
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dll") == 0) figuras.push_back(n);
  }
  bool tem_modo = false;
  for (const std::string& f : figuras) tem_modo = tem_modo || f == "modo.dll";
  if (!tem_modo) return falhar("sem as imagens do terminal em " + imagens + " (use --imagens): nada feito");

  if (!criar_pastas(pasta, 0700) || ::chmod(pasta.c_str(), 0700) != 0) {
    return falhar("nao foi possivel criar a pasta " + pasta + " (" + erro_sistema() + ")");
  }
  const std::string img = pasta + "/img";
  bool ok = criar_pastas(img, 0700) && ::chmod(img.c_str(), 0700) == 0;
  for (std::size_t k = 0; ok && k < figuras.size(); ++k) {
    std::string bytes;
    ok = files::read_all(files::calls(), (imagens + "/" + figuras[k]).c_str(), O_RDONLY, &bytes).ok() &&
         escrever(img + "/" + figuras[k], bytes, 0600);
  }
  // The register last: a folder with a register is a finished one.
  ok = ok && escrever(pasta + "/" + kConfig, loja::texto_configuracao(p), 0600) &&
       escrever(pasta + "/" + kRegisto, kCabecalhoRegisto, 0600);
  if (!ok) return falhar("erro ao criar a loja em " + pasta + " (" + erro_sistema() + ")");
  lembrar_pasta(absoluto(pasta));
  std::string como = p.porta + " a " + p.velocidade + ", " + p.percentagem + " % de credito";
  if (p.leitor) como += ", leitor de cartoes";
  if (!p.servidor.empty()) como += ", registo na base de dados";
  std::printf("tolvenar_loja: loja criada em %s (%s); arranque com: tolvenar_loja arranque %s\n",
              pasta.c_str(), como.c_str(), loja::citar_exec(pasta).c_str());
  return 0;
}

int arranque(const Pedido& p) {
  const std::string dir = pasta_config_utilizador() + "/autostart";
  const std::string entrada = dir + "/" + kEntradaArranque;
  if (p.desligar) {
    if (::unlink(entrada.c_str()) != 0) {
      if (errno == ENOENT) {
        std::printf("tolvenar_loja: o terminal ja nao arrancava ao entrar (%s nao existe)\n",
                    entrada.c_str());
        return 0;
      }
      return falhar("nao foi possivel retirar " + entrada + " (" + erro_sistema() + ")");
    }
    std::printf("tolvenar_loja: o terminal deixa de arrancar ao entrar (%s retirado)\n", entrada.c_str());
    return 0;
  }
  const std::string pasta = absoluto(p.pasta);
  if (pasta.find('\n') != std::string::npos) return falhar("o nome da pasta nao pode ter mudancas de linha");
  if (!existe(pasta + "/" + kConfig))
    return falhar("sem " + std::string(kConfig) + " em " + pasta + ": nao e a pasta de uma loja");
  if (!criar_pastas(dir, 0700) || !escrever(entrada, loja::entrada_arranque(este_programa(), pasta), 0644)) {
    return falhar("nao foi possivel escrever " + entrada + " (" + erro_sistema() + ")");
  }
  lembrar_pasta(pasta);
  std::printf("tolvenar_loja: o terminal arranca em %s ao entrar no ambiente de trabalho (%s)\n",
              pasta.c_str(), entrada.c_str());
  return 0;
}

int abrir(const Pedido& p) {
  std::string pasta = p.pasta;
  if (pasta.empty()) {
    std::string lembrada;
    // None remembered (or unreadable): the empty name below asks for one.
    (void)files::read_all(files::calls(), ficheiro_pasta_lembrada().c_str(), O_RDONLY, &lembrada);
    pasta = lembrada.substr(0, lembrada.find('\n'));
    if (pasta.empty()) return falhar("que pasta? (tolvenar_loja criar PASTA, ou tolvenar_loja abrir PASTA)");
  }
  if (::chdir(pasta.c_str()) != 0) return falhar("pasta " + pasta + " inacessivel (" + erro_sistema() + ")");
  // The console of a run started from the desktop is nowhere to be seen:
  // it goes to the folder's log, each start dated.
  const int log = ::open(kLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (log < 0) return falhar("nao foi possivel abrir " + pasta + "/" + kLog + " (" + erro_sistema() + ")");
  const std::time_t t = std::time(nullptr);
  std::tm q{};
  localtime_r(&t, &q);
  char quando[32];
  std::strftime(quando, sizeof quando, "%Y-%m-%d %H:%M:%S", &q);
  const std::string linha =
      "\n=== " + std::string(quando) + " tolvenar arrancado (tolvenar_loja abrir) ===\n";
  files::write_all(files::calls(), log, linha.data(), linha.size());
  const int nada = ::open("/dev/null", O_RDONLY);
  if (nada >= 0) ::dup2(nada, 0);
  ::dup2(log, 1);
  ::dup2(log, 2);
  const std::string irmao = pasta_do_programa() + "/tolvenar";
  if (::access(irmao.c_str(), X_OK) == 0) ::execl(irmao.c_str(), "tolvenar", static_cast<char*>(nullptr));
  ::execlp("tolvenar", "tolvenar", static_cast<char*>(nullptr));
  return falhar("nao foi possivel arrancar o tolvenar (" + erro_sistema() + ")");
}

// Runs systemctl --user with `args`, its output hidden; true on status 0.
bool systemctl(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int nada = ::open("/dev/null", O_RDWR);
    if (nada >= 0) {
      ::dup2(nada, 0);
      ::dup2(nada, 1);
      ::dup2(nada, 2);
    }
    std::vector<char*> argv = {const_cast<char*>("systemctl"), const_cast<char*>("--user")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp("systemctl", argv.data());
    ::_exit(127);
  }
  int estado = 0;
  return pid > 0 && ::waitpid(pid, &estado, 0) == pid && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

int copias_diarias(const Pedido& p) {
  const std::string dir = pasta_config_utilizador() + "/systemd/user";
  const std::string servico = dir + "/" + kUnidadeCopia + ".service";
  const std::string temporizador = dir + "/" + kUnidadeCopia + ".timer";
  const std::string unidade = std::string(kUnidadeCopia) + ".timer";
  if (p.desligar) {
    systemctl({"disable", "--now", unidade});
    ::unlink(temporizador.c_str());
    ::unlink(servico.c_str());
    systemctl({"daemon-reload"});
    std::printf("tolvenar_loja: sem copias diarias (%s retirado)\n", temporizador.c_str());
    return 0;
  }
  const std::string pasta = absoluto(p.pasta);
  if (pasta.find('\n') != std::string::npos) return falhar("o nome da pasta nao pode ter mudancas de linha");
  if (!existe(pasta + "/" + kConfig))
    return falhar("sem " + std::string(kConfig) + " em " + pasta + ": nao e a pasta de uma loja");
  const std::string programa = este_programa();
  if (!criar_pastas(dir, 0700) || !escrever(servico, loja::servico_copia(programa, pasta), 0644) ||
      !escrever(temporizador, loja::temporizador_copia(p.hora), 0644)) {
    return falhar("nao foi possivel escrever " + servico + " (" + erro_sistema() + ")");
  }
  if (systemctl({"daemon-reload"}) && systemctl({"enable", "--now", unidade})) {
    std::printf("tolvenar_loja: copia de %s todos os dias as %s (%s ativo)\n", pasta.c_str(), p.hora.c_str(),
                unidade.c_str());
    return 0;
  }
  // No user session of systemd here (a console over ssh, a container): the
  // units are written and wait for it; cron does the same job.
  std::printf(
      "tolvenar_loja: copia de %s todos os dias as %s escrita em %s; o systemd do utilizador nao respondeu: "
      "ative-a numa sessao do utilizador com 'systemctl --user enable --now %s', ou ponha no crontab "
      "(crontab -e): %s\n",
      pasta.c_str(), p.hora.c_str(), temporizador.c_str(), unidade.c_str(),
      loja::linha_cron(programa, pasta, p.hora).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Pedido p;
  std::string erro;
  if (!loja::ler_pedido(std::vector<std::string>(argv + 1, argv + argc), &p, &erro)) {
    return falhar(erro + " (tolvenar_loja --ajuda)");
  }
  if (p.comando == "ajuda") {
    std::fputs(loja::kUso, stdout);
    return 0;
  }
  // Whatever is made here is this user's alone.
  ::umask(077);
  if (p.comando == "criar") return criar(p);
  if (p.comando == "arranque") return arranque(p);
  if (p.comando == "abrir") return abrir(p);
  if (p.comando == "copiar") return loja::copiar(p);
  if (p.comando == "restaurar") return loja::restaurar(p);
  return copias_diarias(p);
}
