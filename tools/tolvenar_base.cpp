// tolvenar_base: moves a shop's register and journal from its files into the
// PostgreSQL database its counters share, and back.
//
//   tolvenar_base importar [--ligacao TEXTO] [--balcao NOME] [PASTA]
//   tolvenar_base exportar [--ligacao TEXTO] [PASTA]
//   tolvenar_base verificar [--ligacao TEXTO] [PASTA]
//   tolvenar_base --ajuda
//
// PASTA (default: the current folder) is a shop's working folder. importar
// reads data_cliente.dat and, when there is one, "Diario de operacoes.csv"
// into a database that holds no card and no journal line yet
// (importar_ficheiros: all or nothing, every line's bytes kept). exportar
// writes both files into PASTA from the database, each replaced durably
// (exportar_ficheiros); it refuses a database with no card and no
// operation, which is far more likely the wrong database than a shop to
// write back.
//
// verificar checks the books: the journal's seals line by line (selo.h)
// and every active card's balance in the register against the "Saldo
// depois" of its last journal line (conferencia.h); on the files of PASTA,
// or, when --ligacao is given or line 8 names a server, in the database. It
// prints "Diario e registo conferem (N linhas seladas)" and exits 0, or
// names the first line whose seal does not match and each card that
// differs and exits 1. It only reads, so it runs beside a terminal: on the
// files it holds the folder's operation lock (trinco.h) while it reads, so
// that no operation is caught half made (a terminal's operation waits for
// it meanwhile).
//
// The database: --ligacao when given, else line 8 of PASTA's
// data_config.dat (the line the terminal connects with), else "" (libpq's
// PG* variables alone). Whatever the text leaves out libpq takes from the
// PG* variables and the password file, as it does for the terminal.
//
// The imported journal lines are counter --balcao's when given, else the
// counter's whose folder PASTA is: line 9 of its data_config.dat, read as
// the terminal reads it (a Windows-1252 name converted, an unreadable one
// refused), else this machine's name, as the terminal names itself. So the
// counter's first day close on the database finds its last close on the
// files.
//
// importar and exportar do not run while a terminal works in PASTA (the folder lock,
// platform/workdir_lock.h). Exit status 0 on success with one line on
// standard output saying what moved where; 1 on failure with one line on
// standard error. No message ever shows a password.
#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/workdir_lock.h"
#include "register/armazem_pg.h"
#include "register/armazem_pg_transporte.h"
#include "register/conferencia.h"
#include "register/diario.h"
#include "register/pg_ligacao.h"
#include "register/registo.h"
#include "register/trinco.h"
#include "shell/config.h"

namespace {

constexpr const char* kUso =
    "Uso: tolvenar_base importar [--ligacao TEXTO] [--balcao NOME] [PASTA]\n"
    "     tolvenar_base exportar [--ligacao TEXTO] [PASTA]\n"
    "     tolvenar_base verificar [--ligacao TEXTO] [PASTA]\n"
    "\n"
    "Passa uma loja dos ficheiros para a base de dados PostgreSQL e de volta.\n"
    "\n"
    "  importar  le data_cliente.dat e, se existir, \"Diario de operacoes.csv\"\n"
    "            da PASTA para uma base de dados sem clientes nem diario.\n"
    "  exportar  escreve esses dois ficheiros na PASTA a partir da base.\n"
    "  verificar confere o selo de cada linha do diario e o saldo de cada\n"
    "            cartao ativo do registo com o \"Saldo depois\" da sua ultima\n"
    "            linha no diario (na base de dados, se --ligacao ou a linha 8\n"
    "            de data_config.dat a indicam; senao nos ficheiros da PASTA).\n"
    "\n"
    "PASTA: a pasta de trabalho da loja (por omissao, a pasta atual).\n"
    "--ligacao TEXTO  a base de dados, como a libpq a entende\n"
    "                 (\"host=... dbname=... user=...\" ou \"postgresql://...\");\n"
    "                 sem ela, a linha 8 de data_config.dat da PASTA; sem esta,\n"
    "                 so as variaveis PGHOST, PGPORT, PGDATABASE, PGUSER...\n"
    "                 Guarde a senha no ficheiro de senhas (~/.pgpass ou\n"
    "                 PGPASSFILE), nao na linha de comando.\n"
    "--balcao NOME    o balcao a que ficam as linhas do diario importadas\n"
    "                 (por omissao, a linha 9 de data_config.dat da PASTA,\n"
    "                 o nome do balcao; sem ela, o nome desta maquina).\n"
    "\n"
    "Sai com 0 se tudo correu bem (verificar: se tudo confere), 1 se nao\n"
    "(uma linha diz porque).\n";

constexpr const char* kConfig = "data_config.dat";
constexpr int kLinhaLigacao = 8;

int falhar(const std::string& porque) {
  std::fprintf(stderr, "tolvenar_base: %s\n", porque.c_str());
  return 1;
}

struct Pedido {
  std::string comando;
  std::string pasta = ".";
  bool tem_ligacao = false;
  std::string ligacao;
  std::string balcao;
};

// Reads the command line into *p; false with *erro for anything it does not
// know. "--ajuda" anywhere leaves p->comando "ajuda".
bool ler_argumentos(int argc, char** argv, Pedido* p, std::string* erro) {
  std::vector<std::string> soltos;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    const auto valor = [&](const char* opcao, std::string* destino) {
      const std::string igual = std::string(opcao) + "=";
      if (a.rfind(igual, 0) == 0) {
        *destino = a.substr(igual.size());
        return true;
      }
      if (a != opcao) return false;
      if (k + 1 >= argc) {
        *erro = std::string(opcao) + " sem valor";
        return true;
      }
      *destino = argv[++k];
      return true;
    };
    if (a == "--ajuda" || a == "-h" || a == "--help") {
      p->comando = "ajuda";
      return true;
    }
    if (valor("--ligacao", &p->ligacao)) {
      p->tem_ligacao = true;
    } else if (valor("--balcao", &p->balcao)) {
    } else if (a.size() > 1 && a[0] == '-') {
      // Named without what follows a "=": that may be a password.
      *erro = "opcao desconhecida: " + a.substr(0, a.find('='));
      return false;
    } else {
      soltos.push_back(a);
    }
    if (!erro->empty()) return false;
  }
  if (soltos.empty()) {
    *erro = "falta o comando (importar, exportar ou verificar)";
    return false;
  }
  p->comando = soltos[0];
  if (p->comando != "importar" && p->comando != "exportar" && p->comando != "verificar") {
    *erro = "comando desconhecido: " + p->comando;
    return false;
  }
  if (soltos.size() > 2) {
    *erro = "uma pasta so";
    return false;
  }
  if (soltos.size() == 2) p->pasta = soltos[1];
  return true;
}

// Line 8 of the configuration in the current folder, as the terminal reads
// its lines (a CR LF ends a line as LF does), without its line end and the
// blanks around it. "" when there is no such file or line.
std::string ligacao_da_config() {
  std::string bytes;
  if (!files::read_all(files::calls(), kConfig, O_RDONLY, &bytes).ok()) return "";
  std::size_t inicio = 0;
  for (int n = 1; n < kLinhaLigacao; ++n) {
    const std::size_t nl = bytes.find('\n', inicio);
    if (nl == std::string::npos) return "";
    inicio = nl + 1;
  }
  std::string linha = bytes.substr(inicio, bytes.find('\n', inicio) - inicio);
  const std::size_t a = linha.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const std::size_t b = linha.find_last_not_of(" \t\r");
  return linha.substr(a, b - a + 1);
}

// Where `ligacao` leads, for the success line: "base D em H porta P", each
// from the text, else from the PG* variables, else libpq's default. Only
// the three names: never the password.
std::string destino(const std::string& ligacao) {
  std::string host, porta, base, utilizador;
  const auto tirar = [&](PQconninfoOption* o) {
    for (PQconninfoOption* k = o; k && k->keyword; ++k) {
      if (!k->val || !*k->val) continue;
      if (host.empty() && std::strcmp(k->keyword, "host") == 0) host = k->val;
      if (porta.empty() && std::strcmp(k->keyword, "port") == 0) porta = k->val;
      if (base.empty() && std::strcmp(k->keyword, "dbname") == 0) base = k->val;
      if (utilizador.empty() && std::strcmp(k->keyword, "user") == 0) utilizador = k->val;
    }
    if (o) PQconninfoFree(o);
  };
  tirar(PQconninfoParse(ligacao.c_str(), nullptr));
  tirar(PQconndefaults());
  // libpq's own default for the database is the user's name.
  if (base.empty()) base = utilizador;
  return "base " + (base.empty() ? std::string("(por omissao)") : base) + " em " +
         (host.empty() ? std::string("(servidor por omissao)") : host) + " porta " +
         (porta.empty() ? std::string("5432") : porta);
}

bool existe(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// The lines of a file (a last one left open counts), for the success line.
long contar_linhas(const char* path) {
  std::string bytes;
  if (!files::read_all(files::calls(), path, O_RDONLY, &bytes).ok()) return 0;
  long n = 0;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (bytes[k] == '\n' || (bytes[k] == '\r' && (k + 1 == bytes.size() || bytes[k + 1] != '\n'))) ++n;
  }
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') ++n;
  return n;
}

// "1 linha", "N linhas".
std::string em_linhas(long n) { return std::to_string(n) + (n == 1 ? " linha" : " linhas"); }

std::string nome_da_maquina() {
  char nome[256] = {};
  if (::gethostname(nome, sizeof nome - 1) != 0 || !nome[0]) return "balcao";
  return nome;
}

// The counter the imported journal lines belong to (see the head): true
// with *balcao, or false with *erro.
bool balcao_importado(const Pedido& p, std::string* balcao, std::string* erro) {
  if (!p.balcao.empty()) {
    *balcao = p.balcao;
    return true;
  }
  std::string bytes;
  Configuracao c;
  if (files::read_all(files::calls(), kFicheiroConfig, O_RDONLY, &bytes).ok()) c = ler_configuracao(bytes);
  pg_ligacao::apagar(&bytes);  // line 8 may hold a password
  pg_ligacao::apagar(&c.ligacao);
  if (nome_em_utf8(nome_do_balcao(c), balcao) == LeituraNome::kIlegivel) {
    *erro = "linha 9 de data_config.dat ilegivel (nome do balcao): nada importado";
    return false;
  }
  return true;
}

int importar(const Pedido& p, const std::string& ligacao) {
  if (!existe(kFicheiroRegisto)) {
    return falhar("sem " + std::string(kFicheiroRegisto) + " na pasta " + p.pasta + ": nada importado");
  }
  // A journal is optional: a shop from before the journal has none.
  const bool com_diario = existe(kFicheiroDiario);
  std::string erro, balcao;
  if (!balcao_importado(p, &balcao, &erro)) return falhar(erro);
  const auto a = ArmazemPg::abrir(ligacao, balcao, &erro);
  if (!a) return falhar(erro);
  if (!importar_ficheiros(*a, kFicheiroRegisto, com_diario ? kFicheiroDiario : "", &erro))
    return falhar(erro);
  std::string o_que = std::string(kFicheiroRegisto) + " (" + em_linhas(contar_linhas(kFicheiroRegisto)) + ")";
  std::string de_quem;
  if (com_diario) {
    o_que += std::string(" e ") + kFicheiroDiario + " (" + em_linhas(contar_linhas(kFicheiroDiario)) + ")";
    de_quem = ", o diario como do balcao " + balcao;
  }
  std::printf("tolvenar_base: %s importado para a %s%s\n", o_que.c_str(), destino(ligacao).c_str(),
              de_quem.c_str());
  return 0;
}

int exportar(const std::string& ligacao) {
  std::string erro;
  const auto a = ArmazemPg::abrir(ligacao, nome_da_maquina(), &erro);
  if (!a) return falhar(erro);
  // An empty database written out would leave the shop with empty files:
  // far more likely the wrong database than a shop with nothing in it.
  std::vector<Cliente> clientes;
  std::vector<Movimento> linhas;
  if (!a->clientes(&clientes) || !a->diario(&linhas)) return falhar(a->ultimo_erro());
  if (clientes.empty() && linhas.empty()) {
    return falhar("a " + destino(ligacao) + " nao tem clientes nem operacoes: nada exportado");
  }
  // The two files are replaced one after the other: no copy of the folder
  // (tolvenar_loja copiar) may take one new and one old.
  const Trinco trinco;
  if (!exportar_ficheiros(*a, kFicheiroRegisto, kFicheiroDiario, &erro)) return falhar(erro);
  std::printf("tolvenar_base: %s (%s) e %s (%s) exportados da %s\n", kFicheiroRegisto,
              em_linhas(contar_linhas(kFicheiroRegisto)).c_str(), kFicheiroDiario,
              em_linhas(contar_linhas(kFicheiroDiario)).c_str(), destino(ligacao).c_str());
  return 0;
}

// Whether line 8 `linha` names a server, as the terminal takes it: a
// postgresql:// URI, or words libpq reads as a connection text.
bool e_servidor(const std::string& linha) {
  if (linha.empty()) return false;
  if (linha.rfind("postgresql://", 0) == 0 || linha.rfind("postgres://", 0) == 0) return true;
  char* queixa = nullptr;
  if (PQconninfoOption* o = PQconninfoParse(linha.c_str(), &queixa)) {
    PQconninfoFree(o);
    return true;
  }
  if (queixa != nullptr) PQfreemem(queixa);
  return false;
}

// Prints the check's lines: on standard output when the books agree (exit
// 0), else on standard output too, one per finding (exit 1).
int dizer(const Conferencia& c) {
  std::vector<std::string> linhas;
  const bool ok = relatorio(c, &linhas);
  for (const std::string& l : linhas) std::printf("%s\n", l.c_str());
  return ok ? 0 : 1;
}

int verificar(const Pedido& p) {
  const std::string da_config = ligacao_da_config();
  Conferencia c;
  std::string erro;
  if (p.tem_ligacao || e_servidor(da_config)) {
    const std::string ligacao = p.tem_ligacao ? p.ligacao : da_config;
    const auto a = ArmazemPg::abrir(ligacao, nome_da_maquina(), &erro);
    if (!a) return falhar(erro);
    if (!conferir_base(*a, &c)) return falhar(a->ultimo_erro());
    return dizer(c);
  }
  if (!existe(kFicheiroRegisto))
    return falhar("sem " + std::string(kFicheiroRegisto) + " na pasta " + p.pasta);
  // Shared: another check may read beside this one; an operation waits.
  const Trinco trinco(Trinco::Modo::kPartilhado);
  if (const Status lido = conferir_ficheiros(&c); !lido.ok()) return falhar(lido.message());
  return dizer(c);
}

}  // namespace

int main(int argc, char** argv) {
  Pedido p;
  std::string erro;
  if (!ler_argumentos(argc, argv, &p, &erro)) return falhar(erro + " (tolvenar_base --ajuda)");
  if (p.comando == "ajuda") {
    std::fputs(kUso, stdout);
    return 0;
  }
  if (::chdir(p.pasta.c_str()) != 0) {
    return falhar("pasta " + p.pasta + " inacessivel (" + std::strerror(errno) + ")");
  }
  // Only reads, under the operation lock: beside a terminal at work too.
  if (p.comando == "verificar") return verificar(p);
  // The files are read or replaced whole: not under a terminal at work.
  if (workdir_lock::acquire() == workdir_lock::Result::kBusy) {
    return falhar("um terminal esta a trabalhar na pasta " + p.pasta + ": feche-o primeiro");
  }
  const std::string ligacao = p.tem_ligacao ? p.ligacao : ligacao_da_config();
  return p.comando == "importar" ? importar(p, ligacao) : exportar(ligacao);
}
