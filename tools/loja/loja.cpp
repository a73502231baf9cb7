/*
 * Turns the tool's arguments into a checked Pedido, and builds or parses the texts that the shop
 * commands work with: configuration, autostart entry, timer and cron line, copy names, manifest
 * and libpq settings. It works on strings alone and opens no file or connection. ler_pedido comes
 * first, because the text builders use its port, hour and server line without checking them again.
 * The copy-name functions share one form, a 17-character date and time with an optional number, so
 * that naming, recognising and pruning copies agree. escrever_manifesto and ler_manifesto are a
 * pair: a change to the format must be made in both.
 */
#include "loja/loja.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace loja {

// The options listed here must match kConhecidas and kOpcoes in ler_pedido, which decide what is
// really accepted.
const char* const kUso =
    "Uso: tolvenar_loja criar PASTA [--porta COM1] [--velocidade 9600] [--percentagem 5]\n"
    "                         [--leitor] [--servidor \"LIGACAO\" [--balcao NOME]]\n"
    "                         [--imagens PASTA_DAS_IMAGENS]\n"
    "     tolvenar_loja arranque PASTA [--desligar]\n"
    "     tolvenar_loja abrir [PASTA]\n"
    "     tolvenar_loja copiar PASTA [DESTINO] [--manter 30]\n"
    "     tolvenar_loja restaurar COPIA PASTA\n"
    "     tolvenar_loja copias-diarias PASTA [--hora 23:30] [--desligar]\n"
    "\n"
    "  criar           faz a pasta de uma loja: configuracao, registo de clientes\n"
    "                  vazio e imagens, so para o utilizador que a cria.\n"
    "  arranque        o terminal arranca nessa pasta quando este utilizador\n"
    "                  entra no ambiente de trabalho (--desligar: deixa de arrancar).\n"
    "  abrir           arranca o terminal na pasta (por omissao, a ultima criada ou\n"
    "                  posta a arrancar); as mensagens vao para PASTA/tolvenar.log.\n"
    "  copiar          copia o registo, o diario e a configuracao (ou a base de\n"
    "                  dados) para uma pasta datada em DESTINO (por omissao\n"
    "                  PASTA/copias), verifica a copia e guarda as 30 mais recentes.\n"
    "  restaurar       repoe uma copia na PASTA (com o terminal fechado); os\n"
    "                  ficheiros substituidos ficam numa pasta ao lado.\n"
    "  copias-diarias  copia todos os dias a hora dada (temporizador do systemd\n"
    "                  do utilizador; --desligar: deixa de copiar).\n"
    "\n"
    "Sai com 0 se tudo correu bem, 1 se nao (uma linha diz porque).\n";

namespace {

// False for an empty string. The lambda takes unsigned char because std::isdigit is undefined for
// negative values, which accented bytes would give where char is signed.
bool so_digitos(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A percentage as the terminal's line 7 wants it: digits, optionally a "."
// and more digits, from 0 to 100.
bool percentagem_valida(const std::string& s) {
  // Without a point, ponto is npos and substr takes the whole text. Both sides of a point need
  // digits, so "5." and ".5" are refused. "100.0" passes and "100.5" fails only at the last test.
  // A sign is never a digit, so no test against 0 is needed.
  const std::size_t ponto = s.find('.');
  const std::string inteira = s.substr(0, ponto);
  if (!so_digitos(inteira) || inteira.size() > 3) return false;
  if (ponto != std::string::npos && !so_digitos(s.substr(ponto + 1))) return false;
  return std::strtod(s.c_str(), nullptr) <= 100.0;
}

// The length is tested first, so the indexing after it stays in range. "9:30" (four characters)
// and "24:00" are refused. linha_cron and temporizador_copia cut or paste the hour by position and
// depend on this exact HH:MM form.
bool hora_valida(const std::string& s) {
  return s.size() == 5 && std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::isdigit(static_cast<unsigned char>(s[1])) && s[2] == ':' &&
         std::isdigit(static_cast<unsigned char>(s[3])) && std::isdigit(static_cast<unsigned char>(s[4])) &&
         std::atoi(s.substr(0, 2).c_str()) < 24 && std::atoi(s.substr(3).c_str()) < 60;
}

// Values that become a line of the configuration must pass this: a line break inside one would
// push the following lines out of their numbered places.
bool uma_linha(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

}  // namespace

// Expects the arguments without the program's name. One pass sorts them into options, checked as
// they are met, and loose words; the command, its allowed options and its folders are checked
// after the pass, so options may stand before the command. A repeated option keeps its last value.
// On false, *p may be partly filled and must not be used.
bool ler_pedido(const std::vector<std::string>& args, Pedido* p, std::string* erro) {
  *p = Pedido();
  erro->clear();
  std::vector<std::string> soltos;
  bool tem_balcao = false, tem_servidor = false;
  // Which options each command takes.
  std::set<std::string> dadas;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    // Help ends the reading at once, so nothing after it is checked; a bad option before it is
    // still reported as an error.
    if (a == "--ajuda" || a == "-h" || a == "--help") {
      p->comando = "ajuda";
      return true;
    }
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      soltos.push_back(a);
      continue;
    }
    // "--opcao valor" or "--opcao=valor"; the name alone is ever shown.
    const std::size_t igual = a.find('=');
    // Only the first "=" separates name from value, so a value may hold more of them:
    // "--servidor=host=db" gives the name "--servidor" and the value "host=db".
    const std::string nome = a.substr(0, igual);
    // A new option needs an entry here, a branch below that stores it, and a place in kOpcoes for
    // each command that takes it.
    static const std::set<std::string> kConhecidas = {
        "--porta",  "--velocidade", "--percentagem", "--leitor", "--servidor",
        "--balcao", "--imagens",    "--manter",      "--hora",   "--desligar"};
    if (!kConhecidas.count(nome)) {
      *erro = "opcao desconhecida: " + nome;
      return false;
    }
    dadas.insert(nome);
    if (nome == "--leitor" || nome == "--desligar") {
      if (igual != std::string::npos) {
        *erro = nome + " nao leva valor";
        return false;
      }
      (nome == "--leitor" ? p->leitor : p->desligar) = true;
      continue;
    }
    std::string valor;
    if (igual != std::string::npos) {
      valor = a.substr(igual + 1);
    } else if (k + 1 < args.size()) {
      // Takes the next argument whatever it looks like, even one that starts with "--", and moves
      // k on so that it is not read again as an option or a folder.
      valor = args[++k];
    } else {
      *erro = nome + " sem valor";
      return false;
    }
    if (nome == "--porta") {
      // The length test comes first, so valor[3] exists; exactly "COM" and one digit from 1 to 9
      // pass.
      if (valor.size() != 4 || valor.compare(0, 3, "COM") != 0 || valor[3] < '1' || valor[3] > '9') {
        *erro = "porta invalida: " + valor + " (COM1 a COM9)";
        return false;
      }
      p->porta = valor;
    } else if (nome == "--velocidade") {
      if (valor != "9600" && valor != "19200" && valor != "115200") {
        *erro = "velocidade invalida: " + valor + " (9600, 19200 ou 115200)";
        return false;
      }
      p->velocidade = valor;
    } else if (nome == "--percentagem") {
      if (!percentagem_valida(valor)) {
        *erro = "percentagem invalida: " + valor + " (um numero de 0 a 100, com ponto decimal)";
        return false;
      }
      p->percentagem = valor;
    } else if (nome == "--servidor") {
      if (valor.empty() || !uma_linha(valor)) {
        *erro = "--servidor: a ligacao tem de ser uma linha nao vazia";
        return false;
      }
      p->servidor = valor;
      tem_servidor = true;
    } else if (nome == "--balcao") {
      if (valor.empty() || !uma_linha(valor)) {
        *erro = "--balcao: o nome tem de ser uma linha nao vazia";
        return false;
      }
      p->balcao = valor;
      tem_balcao = true;
    } else if (nome == "--imagens") {
      p->imagens = valor;
    } else if (nome == "--manter") {
      // At most six digits, so the number always fits an int; "0" and "000" fail the last test.
      if (!so_digitos(valor) || valor.size() > 6 || std::atoi(valor.c_str()) < 1) {
        *erro = "--manter invalido: " + valor + " (um numero de copias, 1 ou mais)";
        return false;
      }
      p->manter = std::atoi(valor.c_str());
    } else if (nome == "--hora") {
      if (!hora_valida(valor)) {
        *erro = "--hora invalida: " + valor + " (HH:MM)";
        return false;
      }
      p->hora = valor;
    } else {
      *erro = "opcao desconhecida: " + nome;
      return false;
    }
  }
  if (soltos.empty()) {
    *erro = "falta o comando (criar, arranque, abrir, copiar, restaurar ou copias-diarias)";
    return false;
  }
  p->comando = soltos[0];
  // Each command with the options it takes. A command that is not in this table is unknown; one
  // that takes other than exactly one folder also needs its limits set below.
  static const std::vector<std::pair<std::string, std::set<std::string>>> kOpcoes = {
      {"criar",
       {"--porta", "--velocidade", "--percentagem", "--leitor", "--servidor", "--balcao", "--imagens"}},
      {"arranque", {"--desligar"}},
      {"abrir", {}},
      {"copiar", {"--manter"}},
      {"restaurar", {}},
      {"copias-diarias", {"--hora", "--desligar"}},
  };
  const auto comando =
      std::find_if(kOpcoes.begin(), kOpcoes.end(), [&](const auto& c) { return c.first == p->comando; });
  if (comando == kOpcoes.end()) {
    *erro = "comando desconhecido: " + p->comando;
    return false;
  }
  for (const std::string& d : dadas) {
    if (!comando->second.count(d)) {
      *erro = d + " nao serve ao comando " + p->comando;
      return false;
    }
  }
  // texto_configuracao writes the balcao only below the server's line, so without a server it
  // would be lost silently.
  if (tem_balcao && !tem_servidor) {
    *erro = "--balcao so com --servidor";
    return false;
  }
  // Counts the folders only, since soltos[0] is the command. The limits are one folder for most
  // commands, none or one for abrir, one or two for copiar and exactly two for restaurar.
  const std::size_t n = soltos.size() - 1;
  std::size_t minimo = 1, maximo = 1;
  if (p->comando == "abrir") minimo = 0;
  if (p->comando == "copiar") maximo = 2;
  if (p->comando == "restaurar") minimo = maximo = 2;
  if (n < minimo) {
    *erro =
        p->comando == "restaurar" ? "restaurar: faltam a COPIA e a PASTA" : p->comando + ": falta a PASTA";
    return false;
  }
  if (n > maximo) {
    *erro = p->comando + ": argumentos a mais";
    return false;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    // An argument can be present and yet empty, as when a script passes "" for an unset variable;
    // the count above does not catch that.
    if (soltos[k].empty()) {
      *erro = p->comando + ": pasta vazia";
      return false;
    }
  }
  if (p->comando == "restaurar") {
    // restaurar names the source first and the shop second, while the other commands begin with
    // the shop's folder.
    p->copia = soltos[1];
    p->pasta = soltos[2];
  } else if (n >= 1) {
    p->pasta = soltos[1];
    if (n == 2) p->destino = soltos[2];
  }
  return true;
}

// The order of the lines is the format, since values are found by line number: 2 the reader, 3 the
// port, 5 the speed, 7 the percentage, then 8 the server and 9 the balcao when given. A line added
// in between would move all those after it.
std::string texto_configuracao(const Pedido& p) {
  std::string t = "Leitor de cartoes (1 sim, 0 nao)\n";
  t += p.leitor ? "1\n" : "0\n";
  t += p.porta + "\n";
  t += "Velocidade da porta\n" + p.velocidade + "\n";
  t += "Percentagem de credito\n" + p.percentagem + "\n";
  if (!p.servidor.empty()) {
    t += p.servidor + "\n";
    if (!p.balcao.empty()) t += p.balcao + "\n";
  }
  return t;
}

// Lines count from 1. The loop skips n - 1 line ends, and the result loses blanks and a "\r" at
// either end, so files with Windows line ends read the same. A missing line and a blank one both
// give "".
std::string linha_configuracao(const std::string& bytes, int n) {
  std::size_t inicio = 0;
  for (int k = 1; k < n; ++k) {
    const std::size_t nl = bytes.find('\n', inicio);
    if (nl == std::string::npos) return "";
    inicio = nl + 1;
  }
  if (inicio >= bytes.size()) return "";
  const std::string linha = bytes.substr(inicio, bytes.find('\n', inicio) - inicio);
  const std::size_t a = linha.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return linha.substr(a, linha.find_last_not_of(" \t\r") - a + 1);
}

// Quotes an argument for an Exec or ExecStart line. Plain names go through unchanged. In both
// formats "%" starts a code, so it is doubled: "/lojas/50% a" becomes "/lojas/50%% a" within
// double quotes. An empty argument becomes "" and is not dropped.
std::string citar_exec(const std::string& arg) {
  const bool simples = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("/._-+,:@", c) != nullptr;
  });
  if (simples) return arg;
  std::string s = "\"";
  for (const char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') s += '\\';
    s += c;
    if (c == '%') s += '%';
  }
  return s + "\"";
}

std::string entrada_arranque(const std::string& loja, const std::string& pasta) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tolvenar\n"
         "Comment=Terminal de cartoes de saldo (" +
         pasta +
         ")\n"
         "Exec=" +
         citar_exec(loja) + " abrir " + citar_exec(pasta) +
         "\n"
         "Icon=tolvenar\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// Runs copiar with neither DESTINO nor --manter, so the scheduled copies use the defaults;
// linha_cron builds the same command.
std::string servico_copia(const std::string& loja, const std::string& pasta) {
  return "[Unit]\n"
         "Description=Copia da loja Tolvenar em " +
         pasta +
         "\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=" +
         citar_exec(loja) + " copiar " + citar_exec(pasta) + "\n";
}

// The hour must be HH:MM, as the seconds are appended: "23:30" gives "*-*-* 23:30:00".
// Persistent=true makes systemd run a copy missed while the timer was inactive, for example
// because the computer was off at that hour.
std::string temporizador_copia(const std::string& hora) {
  return "[Unit]\n"
         "Description=Copia diaria da loja Tolvenar\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=*-*-* " +
         hora +
         ":00\n"
         "Persistent=true\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

std::string linha_cron(const std::string& loja, const std::string& pasta, const std::string& hora) {
  // Single quotes for the shell that cron runs; "%" means a line end to
  // cron unless escaped.
  const auto aspas = [](const std::string& s) {
    std::string r = "'";
    for (const char c : s) {
      if (c == '\'') {
        // A single quote cannot be escaped within single quotes, so the text closes them, adds an
        // escaped quote and opens them again.
        r += "'\\''";
      } else if (c == '%') {
        r += "\\%";
      } else {
        r += c;
      }
    }
    return r + "'";
  };
  // cron wants the minute before the hour. atoi stops at the ":" and drops leading zeros, so
  // "08:05" begins the line with "5 8".
  return std::to_string(std::atoi(hora.substr(3).c_str())) + " " + std::to_string(std::atoi(hora.c_str())) +
         " * * * " + aspas(loja) + " copiar " + aspas(pasta);
}

// std::tm counts years from 1900 and months from 0: tm_year 124, tm_mon 2, day 5 at 09:07:03 give
// "2024-03-05_090703". Each field has a fixed width, so names sort as text in order of time. An n
// of 1 or less adds no suffix.
std::string nome_copia(const std::tm& q, int n) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d_%02d%02d%02d", q.tm_year + 1900, q.tm_mon + 1, q.tm_mday,
                q.tm_hour, q.tm_min, q.tm_sec);
  std::string s = b;
  if (n > 1) s += "-" + std::to_string(n);
  return s;
}

// Decides which folders count as copies, and so which ones copias_a_remover may list. It checks
// the shape, not the calendar: month 99 passes.
bool e_nome_de_copia(const std::string& nome) {
  // AAAA-MM-DD_hhmmss, then optionally -N.
  static const char kForma[] = "dddd-dd-dd_dddddd";
  // sizeof counts the closing zero byte, hence the - 1: the base is 17 characters long, a length
  // that copias_a_remover writes as a number.
  const std::size_t base = sizeof kForma - 1;
  if (nome.size() < base) return false;
  for (std::size_t k = 0; k < base; ++k) {
    const bool digito = std::isdigit(static_cast<unsigned char>(nome[k]));
    if (kForma[k] == 'd' ? !digito : nome[k] != kForma[k]) return false;
  }
  if (nome.size() == base) return true;
  // A bare "-" at the end fails in so_digitos before the next character is looked at. Six digits
  // at most keep the number well within what atol can return.
  return nome[base] == '-' && so_digitos(nome.substr(base + 1)) && nome[base + 1] != '0' &&
         nome.size() - base - 1 <= 6;
}

// Takes one more than the highest number used in that second, not the first gap: with the plain
// name and "-3" present the result ends in "-4". Filling a gap would make the newest copy sort as
// older than one already there.
std::string nome_copia_nova(const std::tm& quando, const std::vector<std::string>& nomes) {
  const std::string base = nome_copia(quando);
  long maior = 0;
  for (const std::string& n : nomes) {
    if (!e_nome_de_copia(n) || n.compare(0, base.size(), base) != 0) continue;
    maior = std::max(maior, n.size() == base.size() ? 1L : std::atol(n.c_str() + base.size() + 1));
  }
  return maior == 0 ? base : nome_copia(quando, static_cast<int>(maior + 1));
}

// Returns the copies to delete, oldest first. The new copy is taken out of the list before
// sorting, so it is never returned, even if the clock went back and its name is the oldest. With
// manter 3 and copies A, B, C and the new D, two places remain for A, B and C, and only A is
// returned.
std::vector<std::string> copias_a_remover(std::vector<std::string> nomes, int manter,
                                          const std::string& nova) {
  const bool tem_nova = !nova.empty() && std::find(nomes.begin(), nomes.end(), nova) != nomes.end();
  nomes.erase(std::remove_if(nomes.begin(), nomes.end(),
                             [&](const std::string& n) { return !e_nome_de_copia(n) || n == nova; }),
              nomes.end());
  // The new copy counts among those kept.
  if (tem_nova) --manter;
  // Same second: "-2" after the plain name, "-10" after "-9".
  std::sort(nomes.begin(), nomes.end(), [](const std::string& a, const std::string& b) {
    const std::string da = a.substr(0, 17), db = b.substr(0, 17);
    if (da != db) return da < db;
    // Position 17 is the "-" and 18 the first digit of the number; a plain name counts as 1.
    // Compared as text, "-10" would come before "-9".
    const long na = a.size() > 17 ? std::atol(a.c_str() + 18) : 1;
    const long nb = b.size() > 17 ? std::atol(b.c_str() + 18) : 1;
    return na < nb;
  });
  // manter may have dropped to -1 above, which as a size_t would be a huge number and keep
  // everything.
  if (manter < 0) manter = 0;
  if (nomes.size() <= static_cast<std::size_t>(manter)) return {};
  // The list runs from oldest to newest, so cutting the end leaves out the copies to keep.
  nomes.resize(nomes.size() - static_cast<std::size_t>(manter));
  return nomes;
}

namespace {

constexpr const char* kCabecalhoManifesto = "Copia Tolvenar 1";

// Upper-case digits are refused; sha256_ficheiro promises lower case.
bool hex64(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

// The file's name goes last on its line because it may hold spaces, as "Diario de operacoes.csv"
// does; the digest and the size never do.
std::string escrever_manifesto(const Manifesto& m) {
  std::string t = std::string(kCabecalhoManifesto) + "\n";
  t += "Pasta: " + m.pasta + "\n";
  t += "Data: " + m.data + "\n";
  t += std::string("Registo: ") + (m.base_de_dados ? "base de dados" : "ficheiros") + "\n";
  for (const FicheiroCopiado& f : m.ficheiros) {
    t += "Ficheiro: " + f.sha256 + " " + std::to_string(f.tamanho) + " " + f.nome + "\n";
  }
  return t;
}

// Splits the text into lines, checks the heading, then takes the fields in whatever order they
// come. An unknown line is an error, not skipped. It checks the form only: comparing sizes and
// digests with the files is left to the caller. On false, *m may be partly filled.
bool ler_manifesto(const std::string& texto, Manifesto* m, std::string* erro) {
  *m = Manifesto();
  std::vector<std::string> linhas;
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    const std::size_t nl = texto.find('\n', inicio);
    // escrever_manifesto ends every line with "\n", so a last line without one shows that the file
    // was cut short.
    if (nl == std::string::npos) {
      *erro = "manifesto cortado (ultima linha sem fim)";
      return false;
    }
    linhas.push_back(texto.substr(inicio, nl - inicio));
    inicio = nl + 1;
  }
  if (linhas.empty() || linhas[0] != kCabecalhoManifesto) {
    *erro = "nao e um manifesto de copia do Tolvenar";
    return false;
  }
  bool tem_pasta = false, tem_data = false, tem_registo = false;
  std::set<std::string> nomes;
  for (std::size_t k = 1; k < linhas.size(); ++k) {
    const std::string& l = linhas[k];
    const auto campo = [&](const char* nome, std::string* valor) {
      const std::string prefixo = std::string(nome) + ": ";
      if (l.compare(0, prefixo.size(), prefixo) != 0) return false;
      *valor = l.substr(prefixo.size());
      return true;
    };
    std::string v;
    if (campo("Pasta", &v)) {
      m->pasta = v;
      tem_pasta = true;
    } else if (campo("Data", &v)) {
      m->data = v;
      tem_data = true;
    } else if (campo("Registo", &v)) {
      if (v != "ficheiros" && v != "base de dados") {
        *erro = "manifesto: registo desconhecido na linha " + std::to_string(k + 1);
        return false;
      }
      m->base_de_dados = v == "base de dados";
      tem_registo = true;
    } else if (campo("Ficheiro", &v)) {
      FicheiroCopiado f;
      const std::size_t a = v.find(' ');
      const std::size_t b = a == std::string::npos ? a : v.find(' ', a + 1);
      // The test for the second space must come first, as the others use a and b as positions. At
      // most 19 digits always fit in 64 bits, so strtoull cannot overflow, and so_digitos keeps
      // out the sign it would accept.
      if (b == std::string::npos || !hex64(v.substr(0, a)) || !so_digitos(v.substr(a + 1, b - a - 1)) ||
          b - a - 1 > 19) {
        *erro = "manifesto: linha " + std::to_string(k + 1) + " malformada";
        return false;
      }
      f.sha256 = v.substr(0, a);
      f.tamanho = std::strtoull(v.substr(a + 1, b - a - 1).c_str(), nullptr, 10);
      f.nome = v.substr(b + 1);
      // Each name must be an entry directly in the copy's folder, so that joining it to a folder's
      // path cannot lead elsewhere.
      if (f.nome.empty() || f.nome.find('/') != std::string::npos || f.nome == "." || f.nome == "..") {
        *erro = "manifesto: nome de ficheiro invalido na linha " + std::to_string(k + 1);
        return false;
      }
      // insert returns false in second when the name is already there; two entries for one file
      // could give it different digests.
      if (!nomes.insert(f.nome).second) {
        *erro = "manifesto: " + f.nome + " repetido";
        return false;
      }
      m->ficheiros.push_back(f);
    } else {
      *erro = "manifesto: linha " + std::to_string(k + 1) + " desconhecida";
      return false;
    }
  }
  // A copy without files is refused too, since restoring it would put nothing back.
  if (!tem_pasta || !tem_data || !tem_registo || m->ficheiros.empty()) {
    *erro = "manifesto incompleto";
    return false;
  }
  return true;
}

// Splits a connection string into the environment variables that libpq's programs read, with the
// password apart in *senha so that the caller does not put it in the environment with the rest.
// PQconninfoParse only reads the text and does not connect.
bool ambiente_pg(const std::string& ligacao, std::vector<std::pair<std::string, std::string>>* ambiente,
                 std::string* senha, std::string* erro) {
  ambiente->clear();
  senha->clear();
  char* msg = nullptr;
  PQconninfoOption* opcoes = PQconninfoParse(ligacao.c_str(), &msg);
  if (opcoes == nullptr) {
    // libpq's message may quote the text: it is not shown.
    if (msg != nullptr) PQfreemem(msg);
    *erro = "a ligacao a base de dados (linha 8) nao se entende";
    return false;
  }
  for (PQconninfoOption* o = opcoes; o->keyword != nullptr; ++o) {
    // libpq lists every option it knows, with a null value for those that the text does not give.
    if (o->val == nullptr || o->val[0] == '\0') continue;
    if (std::strcmp(o->keyword, "password") == 0) {
      *senha = o->val;
    } else if (o->envvar != nullptr) {
      ambiente->emplace_back(o->envvar, o->val);
    }
  }
  // The array belongs to libpq and must be released with its own function, after the values have
  // been copied into strings.
  PQconninfoFree(opcoes);
  return true;
}

// The four "*" match every host, port, database and user, leaving the password as the fifth field.
// There ":" separates fields and "\" escapes, so both get a "\" in front: the password a:b gives
// "*:*:*:*:a\:b".
std::string linha_pgpass(const std::string& senha) {
  std::string s = "*:*:*:*:";
  for (const char c : senha) {
    if (c == ':' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\n";
}

}  // namespace loja
