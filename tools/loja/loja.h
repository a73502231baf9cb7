// tolvenar_loja's logic that does no I/O: the command line, the texts it
// writes (the configuration, the desktop entries, the systemd units), the
// copies' names and their rotation, the manifest of a copy, and how a
// database's connection text is handed to pg_dump without its password on
// a command line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace loja {

// What the command line asks.
struct Pedido {
  // "criar", "arranque", "abrir", "copiar", "restaurar", "copias-diarias"
  // or "ajuda".
  std::string comando;
  std::string pasta;    // the shop folder ("" for abrir without one)
  std::string copia;    // restaurar: the copy's folder
  std::string destino;  // copiar: where the copies go ("" = PASTA/copias)
  int manter = 30;      // copiar: how many copies are kept
  bool desligar = false;
  std::string hora = "23:30";  // copias-diarias: when, "HH:MM"
  // criar: the configuration's values, each already checked.
  std::string porta = "COM1";
  std::string velocidade = "9600";
  std::string percentagem = "5";
  bool leitor = false;
  std::string servidor;  // line 8 (may hold a password: never shown)
  std::string balcao;    // line 9
  std::string imagens;   // where the pictures come from ("" = found)
};

// Reads the arguments (without the program's name) into *p. False with
// *erro, one line in Portuguese, for anything not understood or not valid:
// an unknown command or option, a missing folder, a speed other than 9600,
// 19200 and 115200, a percentage that is not a number from 0 to 100 with a
// decimal point, a port other than COM1..COM9, --balcao without
// --servidor. No message ever holds the server's text.
bool ler_pedido(const std::vector<std::string>& args, Pedido* p, std::string* erro);

// The usage text of --ajuda.
extern const char* const kUso;

// The data_config.dat of a new shop: the seven lines the terminal reads
// (labels, reader switch, port, speed, percentage), then lines 8 and 9 when
// a server is given. LF line ends.
std::string texto_configuracao(const Pedido& p);

// Line `n` (from 1) of a configuration's bytes, as the terminal reads its
// lines (CR LF ends a line as LF does), without its line end and the
// blanks around it; "" when the file has no such line.
std::string linha_configuracao(const std::string& bytes, int n);

// `arg` as one argument of a desktop entry's Exec key: inside double
// quotes when it holds anything but plain characters, with '"', '`', '$'
// and '\' escaped by a backslash, and every '%' doubled (the Desktop Entry
// rules). The same serves a systemd ExecStart line, whose quoting is the
// same for these characters ("%" is a specifier there too).
std::string citar_exec(const std::string& arg);

// The autostart entry that starts the terminal in `pasta` at login by
// running `loja` (tolvenar_loja's absolute path) "abrir PASTA".
std::string entrada_arranque(const std::string& loja, const std::string& pasta);

// The systemd user service and timer that run `loja` "copiar PASTA" every
// day at `hora` ("HH:MM"), catching up a missed run at the next boot.
std::string servico_copia(const std::string& loja, const std::string& pasta);
std::string temporizador_copia(const std::string& hora);
// The equivalent line for a crontab.
std::string linha_cron(const std::string& loja, const std::string& pasta, const std::string& hora);

// ---- Copies ----

// A copy's folder name from its local time: "AAAA-MM-DD_hhmmss", then
// "-2", "-3", ... when `n` > 1 (two copies in the same second).
std::string nome_copia(const std::tm& quando, int n = 1);
// Whether `nome` is such a name.
bool e_nome_de_copia(const std::string& nome);
// The name for a new copy made at `quando` beside the names `nomes`: after
// every copy of that same second, so that it is always the newest (a copy
// of that second removed by the rotation does not free its name).
std::string nome_copia_nova(const std::tm& quando, const std::vector<std::string>& nomes);
// Of the names in a copies' folder, the copies to remove so that the
// newest `manter` remain, oldest first. Names that are not copies', and
// `nova` (the copy just made, even if the clock was set back), are never
// chosen.
std::vector<std::string> copias_a_remover(std::vector<std::string> nomes, int manter,
                                          const std::string& nova = "");

// One file of a copy.
struct FicheiroCopiado {
  std::string nome;  // its name in the shop folder and in the copy
  std::uint64_t tamanho = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// The manifest ("manifesto.txt") a copy carries.
struct Manifesto {
  std::string pasta;           // the shop folder copied (absolute)
  std::string data;            // local "YYYY-MM-DD HH:MM:SS"
  bool base_de_dados = false;  // a pg_dump of the database, not the files
  std::vector<FicheiroCopiado> ficheiros;
};

constexpr const char* kFicheiroManifesto = "manifesto.txt";
// The dump of a database register inside a copy.
constexpr const char* kFicheiroDump = "base_de_dados.dump";

std::string escrever_manifesto(const Manifesto& m);
// False with *erro for a text that is not a manifest this program wrote: a
// missing or unknown first line, a field missing, a file line malformed, a
// name given twice or one with a "/" (a copy only names files of its own).
bool ler_manifesto(const std::string& texto, Manifesto* m, std::string* erro);

// ---- A database register ----

// What pg_dump needs to reach the database of connection text `ligacao`
// (libpq's "keyword=value" or a URI): the PG* environment variables of
// every value it gives except the password, and the password apart (""
// when the text gives none). False with *erro (which never holds the
// text) when libpq cannot read it.
bool ambiente_pg(const std::string& ligacao, std::vector<std::pair<std::string, std::string>>* ambiente,
                 std::string* senha, std::string* erro);

// A password file's line that gives `senha` for any server, port, database
// and user (":" and "\" escaped as libpq reads them).
std::string linha_pgpass(const std::string& senha);

}  // namespace loja
