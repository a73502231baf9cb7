#include "register/armazem_pg.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "register/dinheiro.h"
#include "register/pg_ligacao.h"
#include "register/registo.h"
#include "register/selo.h"

void (*ArmazemPg::gancho)(int passo) = nullptr;

// A statement's parameter: text, or bytes sent as they are (bytea).
struct ArmazemPg::Valor {
  std::string dados;
  bool nulo = false;
  bool binario = false;
};

namespace {

using Valor = ArmazemPg::Valor;

Valor p_texto(std::string s) { return Valor{std::move(s), false, false}; }
Valor p_num(long long v) { return Valor{std::to_string(v), false, false}; }
Valor p_bytes(std::string_view s) { return Valor{std::string(s), false, true}; }
Valor p_nulo() { return Valor{std::string(), true, false}; }
Valor p_logico(bool b) { return Valor{b ? "true" : "false", false, false}; }
Valor p_opcional(const std::optional<std::int64_t>& v) { return v ? p_num(*v) : p_nulo(); }
Valor p_zero_nulo(long long v) { return v != 0 ? p_num(v) : p_nulo(); }

// ---- The schema, one step per version ----
//
// Fixed texts only: nothing from outside ever goes into them.

// Version 1: the tables.
//
// estado: one row, the shop's journal counter (the last number given) and
// whether the register has changed since it was imported. Every change
// updates this row first, so changes are made one after the other and the
// numbers have no gaps.
//
// cartoes: one row per register line, in register order (ordem). ativo rows
// are the live cards (at most one per number: the partial unique index).
// linha holds the line's exact bytes while nothing changed it (imported
// lines, and a new card's line as the file register writes it); an
// operation clears it and the line is written from the columns instead.
// fim is the line end as imported.
//
// diario: one row per journal line in journal order. Imported lines keep
// their exact bytes in linha (a heading or a line that is no operation has
// no numero); op_id is unique, which is what makes a change apply at most
// once.
constexpr const char* kEsquemaV1 = R"(
CREATE TABLE versao (
  um boolean PRIMARY KEY DEFAULT true CHECK (um),
  numero integer NOT NULL);
CREATE TABLE estado (
  um boolean PRIMARY KEY DEFAULT true CHECK (um),
  ultimo bigint NOT NULL DEFAULT 0,
  registo_reescrito boolean NOT NULL DEFAULT false);
INSERT INTO estado DEFAULT VALUES;
CREATE TABLE cartoes (
  ordem bigint PRIMARY KEY,
  ativo boolean NOT NULL,
  cartao integer,
  saldo bigint,
  nome bytea,
  cauda bytea NOT NULL DEFAULT '\x',
  linha bytea,
  fim bytea NOT NULL DEFAULT '\x0d0a',
  CHECK (linha IS NOT NULL OR (cartao >= 1 AND saldo IS NOT NULL AND nome IS NOT NULL)),
  CHECK (NOT ativo OR (cartao >= 1 AND saldo IS NOT NULL AND nome IS NOT NULL)));
CREATE UNIQUE INDEX cartoes_ativo_unico ON cartoes (cartao) WHERE ativo;
CREATE TABLE diario (
  ordem bigint PRIMARY KEY,
  numero bigint UNIQUE,
  quando text,
  op text,
  refere bigint,
  cartao integer,
  nome bytea,
  montante bigint,
  creditado bigint,
  antes bigint,
  depois bigint,
  balcao text,
  op_id text UNIQUE,
  linha bytea,
  fim bytea NOT NULL DEFAULT '\x0d0a',
  CHECK (linha IS NOT NULL OR (numero IS NOT NULL AND op IS NOT NULL AND quando IS NOT NULL)));
INSERT INTO versao (numero) VALUES (1);
)";

// Version 2: indexes for the card history, the reversal's search and the
// day close, which would otherwise read the whole journal.
constexpr const char* kEsquemaV2 = R"(
CREATE INDEX diario_cartao ON diario (cartao, ordem);
CREATE INDEX diario_balcao_op ON diario (balcao, op, ordem);
CREATE INDEX diario_op ON diario (op, ordem);
UPDATE versao SET numero = 2;
)";

// Version 3: names in UTF-8. cartoes.nome and diario.nome hold UTF-8;
// cartoes.nome_ficheiro holds a name's bytes as the register file has them
// when they are not those UTF-8 bytes (a Windows-1252 register), NULL
// otherwise, so that a changed line goes back to the file with its name's
// own bytes. estado.nomes is the encoding of the names the database adds
// ('UTF-8' or 'WINDOWS-1252', platform/charset.h), seen by importar() in
// the file. A database that already held cards keeps NULL there: its
// names stay as the file had them, and go back so.
constexpr const char* kEsquemaV3 = R"(
ALTER TABLE cartoes ADD COLUMN IF NOT EXISTS nome_ficheiro bytea;
ALTER TABLE estado ADD COLUMN IF NOT EXISTS nomes text CHECK (nomes IN ('UTF-8', 'WINDOWS-1252'));
UPDATE estado SET nomes = CASE WHEN EXISTS (SELECT 1 FROM cartoes) OR EXISTS (SELECT 1 FROM diario)
  THEN NULL ELSE 'WINDOWS-1252' END;
UPDATE versao SET numero = 3;
)";

// Version 4: the register's first line is its heading, on the server as in
// a shop's file, whose list and totals pass over the first line: a
// database a terminal started empty had its first card there, which the
// list would then leave out. That card gets the heading before it (an
// imported register that began with a customer too: its list then shows
// that customer, on the server and in its exported file alike).
constexpr const char* kEsquemaV4 = R"(
INSERT INTO cartoes (ordem, ativo, linha)
  SELECT ordem - 1, false, '\x45737461646f2343617274616f2353616c646f234e6f6d6523'::bytea FROM cartoes
  WHERE linha IS NULL AND ordem = (SELECT min(ordem) FROM cartoes);
UPDATE versao SET numero = 4;
)";

// Version 5: the journal's seal. diario.selo is the seal (selo.h) of each
// line a counter writes from now on, chained to the row before it (whose
// seal is its selo, or, for an imported line, the seal its bytes hold).
// Rows from before keep NULL: a journal from before the seal. A row is
// sealed as the export writes it: its name as the register file names that
// card (the first card of that name), else in the file's encoding; the
// index finds that card.
constexpr const char* kEsquemaV5 = R"(
ALTER TABLE diario ADD COLUMN IF NOT EXISTS selo text;
CREATE INDEX IF NOT EXISTS cartoes_nome ON cartoes (nome, ordem);
UPDATE versao SET numero = 5;
)";

constexpr const char* kPassosEsquema[] = {kEsquemaV1, kEsquemaV2, kEsquemaV3, kEsquemaV4, kEsquemaV5};
static_assert(sizeof kPassosEsquema / sizeof kPassosEsquema[0] == ArmazemPg::kVersao,
              "one schema step per version");

// Any number, the same in every counter: only one of them makes or upgrades
// the schema at a time.
constexpr const char* kTrancaEsquema = "SELECT pg_advisory_xact_lock(7510420001)";

// The columns of a journal line, in the order ler_movimento_linha reads.
#define COLUNAS_MOVIMENTO "numero, quando, op, refere, cartao, nome, montante, creditado, antes, depois"

std::int64_t inteiro(const PGresult* r, int linha, int coluna) {
  return std::strtoll(PQgetvalue(r, linha, coluna), nullptr, 10);
}

std::optional<std::int64_t> inteiro_opcional(const PGresult* r, int linha, int coluna) {
  if (PQgetisnull(r, linha, coluna)) return std::nullopt;
  return inteiro(r, linha, coluna);
}

int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A bytea column in the text form the server gives ("\x" and hex digits).
std::string bytes_de(const PGresult* r, int linha, int coluna) {
  const char* s = PQgetvalue(r, linha, coluna);
  const std::size_t n = static_cast<std::size_t>(PQgetlength(r, linha, coluna));
  std::string b;
  if (n < 2 || s[0] != '\\' || s[1] != 'x') return b;
  b.reserve((n - 2) / 2);
  for (std::size_t k = 2; k + 1 < n; k += 2) {
    b.push_back(static_cast<char>(valor_hex(s[k]) * 16 + valor_hex(s[k + 1])));
  }
  return b;
}

// A name (UTF-8 in the database) as the register file writes it: in the
// encoding estado.nomes names (`nomes` its text; NULL: as it is). A name
// with a character Windows-1252 lacks stays UTF-8.
std::string nome_no_ficheiro(const std::string& nome, const PGresult* nomes) {
  if (PQgetisnull(nomes, 0, 0) || charset::is_ascii(nome)) return nome;
  const charset::Encoding e = std::strcmp(PQgetvalue(nomes, 0, 0), "UTF-8") == 0
                                  ? charset::Encoding::kUtf8
                                  : charset::Encoding::kWindows1252;
  std::string r;
  if (!charset::encode(charset::decode(nome), e, &r)) return nome;
  return r;
}

bool operacao_de(const char* nome, Operacao* op) {
  for (int k = 0; k <= static_cast<int>(Operacao::kTransferencia); ++k) {
    const auto o = static_cast<Operacao>(k);
    if (std::strcmp(nome_operacao(o), nome) == 0) {
      *op = o;
      return true;
    }
  }
  return false;
}

// The journal line in row `linha` of a result whose first columns are
// COLUNAS_MOVIMENTO.
Movimento movimento_de(const PGresult* r, int linha) {
  Movimento m;
  m.numero = static_cast<long>(inteiro(r, linha, 0));
  m.quando = PQgetvalue(r, linha, 1);
  operacao_de(PQgetvalue(r, linha, 2), &m.op);
  m.refere = static_cast<long>(inteiro_opcional(r, linha, 3).value_or(0));
  m.cartao = static_cast<int>(inteiro_opcional(r, linha, 4).value_or(0));
  m.nome = bytes_de(r, linha, 5);
  m.montante = inteiro_opcional(r, linha, 6);
  m.creditado = inteiro_opcional(r, linha, 7);
  m.antes = inteiro_opcional(r, linha, 8);
  m.depois = inteiro_opcional(r, linha, 9);
  return m;
}

// The server's words from a libpq message, as they are: its first line,
// without the "connection to server ... failed: " that libpq puts before
// them (the place is said apart). libpq's messages never hold the
// password, so nothing in them is hidden or changed.
std::string motivo(const char* mensagem) {
  std::string s = mensagem ? mensagem : "";
  const std::size_t nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  if (s.rfind("connection to server", 0) == 0) {
    const std::size_t falhou = s.find("failed: ");
    if (falhou != std::string::npos) s.erase(0, falhou + 8);
  }
  return s;
}

// A missed deadline, as the console says it.
std::string sem_resposta(long long espera_ms) {
  return "sem resposta do servidor em " + std::to_string(espera_ms / 1000) + " s";
}

// A file's lines with their line ends, as the register's reader takes
// them (LineReader): in a file that holds an LF, LF and CR LF end a line
// and any other CR is the line's own, but for one as the very last byte;
// in a file without LF, a lone CR (or CR LF) ends a line. "" for a last
// line left open.
struct LinhaFicheiro {
  std::string_view texto, fim;
};

std::vector<LinhaFicheiro> partir_linhas(std::string_view s) {
  std::vector<LinhaFicheiro> v;
  std::size_t p = 0;
  const bool fins_lf = s.find('\n') != std::string_view::npos;
  while (p < s.size()) {
    std::size_t q = s.find_first_of(fins_lf ? "\n" : "\r\n", p);
    if (fins_lf) {
      if (q == std::string_view::npos && s.back() == '\r') {
        q = s.size() - 1;  // a line end cut after its CR
      } else if (q != std::string_view::npos && q > p && s[q - 1] == '\r') {
        --q;  // CR LF
      }
    }
    if (q == std::string_view::npos) {
      v.push_back({s.substr(p), {}});
      break;
    }
    const std::size_t n = (s[q] == '\r' && q + 1 < s.size() && s[q + 1] == '\n') ? 2 : 1;
    v.push_back({s.substr(p, q - p), s.substr(q, n)});
    p = q + n;
  }
  return v;
}

// The rows of one COPY ... FROM STDIN in its text format (fields split by
// tabs, rows ended by LF, \N for NULL), sent to the server a block at a
// time: an import of a million lines is one statement per table, not one
// per line.
class CopiaTexto {
 public:
  explicit CopiaTexto(PGconn* c) : c_(c) {}

  void nulo() {
    separar();
    b_ += "\\N";
  }
  void numero(long long v) {
    separar();
    b_ += std::to_string(v);
  }
  void opcional(const std::optional<std::int64_t>& v) { v ? numero(*v) : nulo(); }
  void zero_nulo(long long v) { v != 0 ? numero(v) : nulo(); }
  // Text with COPY's own escapes for the bytes that would end a field or a
  // row.
  void texto(std::string_view s) {
    separar();
    for (const char c : s) {
      switch (c) {
        case '\\':
          b_ += "\\\\";
          break;
        case '\t':
          b_ += "\\t";
          break;
        case '\n':
          b_ += "\\n";
          break;
        case '\r':
          b_ += "\\r";
          break;
        default:
          b_ += c;
      }
    }
  }
  // bytea in its hex form, whose "\x" is itself escaped for COPY.
  void bytes(std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    separar();
    b_ += "\\\\x";
    for (const char c : s) {
      const auto u = static_cast<unsigned char>(c);
      b_ += kHex[u >> 4];
      b_ += kHex[u & 15];
    }
  }
  // Ends the row; sends the block once it is large. False when the server
  // took nothing more.
  bool fim_da_linha() {
    b_ += '\n';
    primeiro_ = true;
    return b_.size() < (std::size_t{1} << 20) || enviar();
  }
  // Sends what is held. False when the server took nothing more.
  bool enviar() {
    const bool ok = b_.empty() || PQputCopyData(c_, b_.data(), static_cast<int>(b_.size())) == 1;
    b_.clear();
    return ok;
  }

 private:
  void separar() {
    if (!primeiro_) b_ += '\t';
    primeiro_ = false;
  }

  PGconn* c_;
  std::string b_;
  bool primeiro_ = true;
};

// Replaces `path` durably with `conteudo` (files.h), keeping the old file's
// owner and permissions.
bool gravar_ficheiro(const std::string& path, const std::string& conteudo, std::string* erro) {
  const files::Calls& c = files::calls();
  files::Replacement r;
  bool ok = files::begin_replacement(c, path.c_str(), path.c_str(), &r);
  if (ok && files::write_all(c, r.fd, conteudo.data(), conteudo.size()) < 0) {
    files::abandon_replacement(c, &r);
    ok = false;
  }
  int erro_pasta = 0;
  if (ok && !files::finish_replacement(c, &r, &erro_pasta)) ok = false;
  if (!ok) {
    *erro = "Erro ao gravar " + path + " (erro " + std::to_string(errno) + ")";
    return false;
  }
  if (erro_pasta != 0) {
    // The file is in place; only its folder's entry may not be on disk yet.
    *erro = "Pasta de " + path + " por sincronizar (erro " + std::to_string(erro_pasta) + ")";
    return false;
  }
  return true;
}

}  // namespace

ArmazemPg::ArmazemPg(PGconn* c, std::string balcao, long long espera_ms)
    : ligacao_(c), balcao_(std::move(balcao)), espera_ms_(espera_ms) {}

ArmazemPg::~ArmazemPg() { PQfinish(ligacao_); }

std::string ArmazemPg::onde() const { return pg_ligacao::destino(ligacao_); }

std::string ArmazemPg::servidor() const {
  const char* base = PQdb(ligacao_);
  const char* host = PQhost(ligacao_);
  return std::string(base && *base ? base : "(por omissao)") + " em " +
         (host && *host ? host : "(servidor por omissao)");
}

std::unique_ptr<ArmazemPg> ArmazemPg::abrir(const std::string& ligacao, const std::string& balcao,
                                            std::string* erro) {
  erro->clear();
  // The text is read first: libpq's own complaint about it may quote it,
  // password and all, so it is never shown.
  if (!pg_ligacao::texto_legivel(ligacao)) {
    *erro = pg_ligacao::destino_por_omissao() + ": texto de ligacao mal formado";
    return nullptr;
  }
  const long long espera = pg_ligacao::espera_ms(ligacao);
  PGconn* c = nullptr;
  const pg_ligacao::Fim fim = pg_ligacao::ligar(ligacao, pg_ligacao::agora_ms() + espera, &c);
  if (!c) {
    *erro = pg_ligacao::destino_por_omissao() + ": sem memoria para a ligacao";
    return nullptr;
  }
  if (fim != pg_ligacao::Fim::kPronto) {
    *erro = pg_ligacao::destino(c) + ": sem ligacao (" +
            (fim == pg_ligacao::Fim::kExpirou ? sem_resposta(espera) : motivo(PQerrorMessage(c))) + ")";
    PQfinish(c);
    return nullptr;
  }
  std::unique_ptr<ArmazemPg> a(new ArmazemPg(c, balcao, espera));
  a->comecar();
  Resultado r(nullptr, PQclear);
  const auto falha = [&](const std::string& porque) {
    *erro = a->onde() + ": " + porque;
    return nullptr;
  };
  if (a->correr("SET client_min_messages = warning", {}, PGRES_COMMAND_OK, &r) != Passo::kFeito ||
      a->correr("BEGIN", {}, PGRES_COMMAND_OK, &r) != Passo::kFeito ||
      a->correr(kTrancaEsquema, {}, PGRES_TUPLES_OK, &r) != Passo::kFeito ||
      a->correr("SELECT to_regclass('versao') IS NOT NULL", {}, PGRES_TUPLES_OK, &r) != Passo::kFeito) {
    return falha("erro ao ler o esquema (" + a->motivo_ + ")");
  }
  int versao = 0;
  if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0) {
    if (a->correr("SELECT numero FROM versao", {}, PGRES_TUPLES_OK, &r) != Passo::kFeito ||
        PQntuples(r.get()) != 1) {
      return falha("tabela versao ilegivel");
    }
    versao = static_cast<int>(inteiro(r.get(), 0, 0));
  }
  if (versao > kVersao) {
    // Tables of a newer program may mean what this one cannot know: writing
    // them could break the rules that program keeps.
    return falha("esquema na versao " + std::to_string(versao) + ", mais recente que a versao " +
                 std::to_string(kVersao) + " deste programa: atualize o programa");
  }
  for (int v = versao; v < kVersao; ++v) {
    // Several statements in one fixed text, which takes no parameters and
    // so no value from outside.
    if (a->correr_texto(kPassosEsquema[v]) != Passo::kFeito) {
      return falha("erro ao criar o esquema versao " + std::to_string(v + 1) + " (" + a->motivo_ + ")");
    }
  }
  if (a->correr("COMMIT", {}, PGRES_COMMAND_OK, &r) != Passo::kFeito) {
    return falha("erro ao gravar o esquema (" + a->motivo_ + ")");
  }
  return a;
}

void ArmazemPg::comecar(bool sem_prazo) {
  prazo_ = sem_prazo ? pg_ligacao::kSemPrazo : pg_ligacao::agora_ms() + espera_ms_;
}

bool ArmazemPg::ligado() const { return !quebrada_ && PQstatus(ligacao_) == CONNECTION_OK; }

std::string ArmazemPg::porque(const PGresult* r) const {
  if (expirou_) return sem_resposta(espera_ms_);
  const char* m = r ? PQresultErrorMessage(r) : nullptr;
  return motivo(m && *m ? m : PQerrorMessage(ligacao_));
}

void ArmazemPg::abandonar() {
  if (!ligado()) return;
  Resultado fim = executar("ROLLBACK", {});
}

ArmazemPg::Passo ArmazemPg::correr_texto(const char* sql) {
  PGresult* x = nullptr;
  const pg_ligacao::Fim fim = pg_ligacao::pedir_texto(ligacao_, sql, prazo_, &x);
  Resultado r(x, PQclear);
  expirou_ = fim == pg_ligacao::Fim::kExpirou;
  if (fim != pg_ligacao::Fim::kPronto) quebrada_ = true;
  if (r && PQresultStatus(r.get()) == PGRES_COMMAND_OK) return Passo::kFeito;
  motivo_ = porque(r.get());
  erro_ = onde() + ": " + motivo_;
  return ligado() ? Passo::kErro : Passo::kLigacao;
}

ArmazemPg::Resultado ArmazemPg::executar(const char* sql, const std::vector<Valor>& valores) {
  std::vector<const char*> v(valores.size());
  std::vector<int> tamanhos(valores.size()), formatos(valores.size());
  for (std::size_t k = 0; k < valores.size(); ++k) {
    v[k] = valores[k].nulo ? nullptr : valores[k].dados.c_str();
    tamanhos[k] = static_cast<int>(valores[k].dados.size());
    formatos[k] = valores[k].binario ? 1 : 0;
  }
  PGresult* r = nullptr;
  const pg_ligacao::Fim fim = pg_ligacao::pedir(ligacao_, sql, static_cast<int>(valores.size()), v.data(),
                                                tamanhos.data(), formatos.data(), prazo_, &r);
  expirou_ = fim == pg_ligacao::Fim::kExpirou;
  // Past the deadline the connection is in the middle of a call: it is
  // not used again, the next operation connects anew.
  if (fim != pg_ligacao::Fim::kPronto) quebrada_ = true;
  return Resultado(r, PQclear);
}

ArmazemPg::Passo ArmazemPg::correr(const char* sql, const std::vector<Valor>& valores,
                                   ExecStatusType esperado, Resultado* r) {
  *r = executar(sql, valores);
  if (*r && PQresultStatus(r->get()) == esperado) return Passo::kFeito;
  motivo_ = porque(r->get());
  erro_ = onde() + ": " + motivo_;
  return ligado() ? Passo::kErro : Passo::kLigacao;
}

bool ArmazemPg::religar() {
  const pg_ligacao::Fim fim = pg_ligacao::religar(ligacao_, prazo_);
  if (fim == pg_ligacao::Fim::kPronto) {
    quebrada_ = false;
    Resultado r(nullptr, PQclear);
    return correr("SET client_min_messages = warning", {}, PGRES_COMMAND_OK, &r) == Passo::kFeito;
  }
  quebrada_ = true;
  erro_ = onde() + ": sem ligacao (" +
          (fim == pg_ligacao::Fim::kExpirou ? sem_resposta(espera_ms_) : motivo(PQerrorMessage(ligacao_))) +
          ")";
  return false;
}

void ArmazemPg::dizer_erro() const {
  if (!consola_ || erro_.empty()) return;
  std::fprintf(consola_, "%s\n", erro_.c_str());
  std::fflush(consola_);
}

// ---- Changes ----

Feito ArmazemPg::mudar(const std::string& op_id, bool muda_registo,
                       const std::function<Passo(Movimento* m, Feito* f)>& mudanca) {
  if (op_id.empty()) {
    erro_ = "operacao sem identidade";
    return Feito{};
  }
  comecar();
  Feito sem_ligacao;
  sem_ligacao.r = Resposta::kSemLigacao;
  // A change in doubt first: this one could be the same change made
  // again, and must not go before that one is known.
  if (!resolver_pendente()) {
    dizer_erro();
    return sem_ligacao;
  }
  // A second try sends the same op_id: if the first one's commit reached
  // the database, the second finds it and applies nothing.
  bool duvida = false;
  Tentativa t;
  for (int vez = 0; vez < 2; ++vez) {
    if (!ligado() && !religar()) break;
    Feito f;
    Tentativa esta;
    const Passo p = tentar(op_id, muda_registo, mudanca, &f, &esta);
    // The op_id looked up under the shop's lock: whatever an earlier try
    // left had ended, and that look-up told how.
    if (esta.visto) duvida = false;
    if (p == Passo::kFeito) {
      erro_.clear();
      return f;
    }
    // A commit sent and never answered; one the server refused was not
    // made.
    if (esta.commit && p == Passo::kLigacao) {
      duvida = true;
      t = esta;
    }
    if (p == Passo::kErro) break;
  }
  dizer_erro();
  if (duvida) {
    guardar_pendente(Pendente{op_id, t.linha, t.par});
    return sem_ligacao;
  }
  return ligado() ? Feito{} : sem_ligacao;
}

ArmazemPg::Passo ArmazemPg::tentar(const std::string& op_id, bool muda_registo,
                                   const std::function<Passo(Movimento* m, Feito* f)>& mudanca, Feito* f,
                                   Tentativa* t) {
  Resultado r(nullptr, PQclear);
  // Every failure inside the transaction ends it: a broken connection has
  // ended it on the server already.
  const auto desistir = [&](Passo p) {
    if (p != Passo::kLigacao) {
      abandonar();
      if (!ligado()) return Passo::kLigacao;
    }
    return p;
  };
  segunda_.reset();
  Passo p = correr("BEGIN", {}, PGRES_COMMAND_OK, &r);
  if (p != Passo::kFeito) return p;

  // The counter's row first: it is the shop's lock, held to the commit,
  // so every change sees the ones committed before it (the op_id
  // included) and numbers follow commit order with no gap (a change that
  // does not commit gives its number back with its rollback).
  p = correr(
      "UPDATE estado SET ultimo = ultimo + 1, registo_reescrito = registo_reescrito OR $1 RETURNING ultimo",
      {p_logico(muda_registo)}, PGRES_TUPLES_OK, &r);
  if (p != Passo::kFeito) return desistir(p);
  const long numero = static_cast<long>(inteiro(r.get(), 0, 0));
  if (gancho) gancho(1);

  p = correr("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE op_id = $1", {p_texto(op_id)}, PGRES_TUPLES_OK,
             &r);
  if (p != Passo::kFeito) return desistir(p);
  t->visto = true;
  if (PQntuples(r.get()) == 1) {
    // Applied already: its own result, and nothing more.
    const Movimento m = movimento_de(r.get(), 0);
    if (m.op == Operacao::kTransferencia) {
      p = correr("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE numero = $1", {p_num(m.refere)},
                 PGRES_TUPLES_OK, &r);
      if (p != Passo::kFeito) return desistir(p);
      escrito_par_ = PQntuples(r.get()) == 1 ? movimento_de(r.get(), 0) : Movimento{};
    }
    p = desistir(Passo::kFeito);
    if (p != Passo::kFeito) return p;
    escrito_ = m;
    f->r = Resposta::kOk;
    f->antes = m.antes.value_or(0);
    f->depois = m.depois.value_or(0);
    f->numero = m.numero;
    f->quando = m.quando;
    return Passo::kFeito;
  }
  if (gancho) gancho(2);

  Movimento m;
  f->r = Resposta::kOk;
  p = mudanca(&m, f);
  if (p != Passo::kFeito) return desistir(p);
  if (f->r != Resposta::kOk) return desistir(Passo::kFeito);  // refused: nothing written
  if (ensaio_) {
    // Only what it would do was asked: none of it is kept.
    f->antes = m.antes.value_or(0);
    f->depois = m.depois.value_or(0);
    return desistir(Passo::kFeito);
  }
  if (gancho) gancho(3);

  m.numero = numero;
  m.quando = data_hora(wallclock::calls().now());
  if (segunda_) {
    // A transfer: its second line takes the next number, under the same
    // lock; the two name each other.
    p = correr("UPDATE estado SET ultimo = ultimo + 1 RETURNING ultimo", {}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return desistir(p);
    segunda_->numero = static_cast<long>(inteiro(r.get(), 0, 0));
    segunda_->quando = m.quando;
    segunda_->refere = m.numero;
    m.refere = segunda_->numero;
  }
  // Sealed after the newest row, under the shop's lock: the rows' seals
  // chain in journal order whichever counter writes them.
  p = selar(&m);
  if (p != Passo::kFeito) return desistir(p);
  p = correr(
      "INSERT INTO diario (ordem, numero, quando, op, refere, cartao, nome, montante, creditado, antes, "
      "depois,"
      " balcao, op_id, selo) VALUES ((SELECT COALESCE(max(ordem), 0) + 1 FROM diario),"
      " $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
      {p_num(m.numero), p_texto(m.quando), p_texto(nome_operacao(m.op)), p_zero_nulo(m.refere),
       p_zero_nulo(m.cartao), p_bytes(m.nome), p_opcional(m.montante), p_opcional(m.creditado),
       p_opcional(m.antes), p_opcional(m.depois), p_texto(balcao_), p_texto(op_id), p_texto(m.selo)},
      PGRES_COMMAND_OK, &r);
  if (p != Passo::kFeito) return desistir(p);
  if (segunda_) {
    // A transfer's second line sealed after its first, just inserted.
    p = selar(&*segunda_);
    if (p != Passo::kFeito) return desistir(p);
    const Movimento& e = *segunda_;
    p = correr(
        "INSERT INTO diario (ordem, numero, quando, op, refere, cartao, nome, montante, creditado, antes, "
        "depois, balcao, selo) VALUES ((SELECT COALESCE(max(ordem), 0) + 1 FROM diario),"
        " $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
        {p_num(e.numero), p_texto(e.quando), p_texto(nome_operacao(e.op)), p_zero_nulo(e.refere),
         p_zero_nulo(e.cartao), p_bytes(e.nome), p_opcional(e.montante), p_opcional(e.creditado),
         p_opcional(e.antes), p_opcional(e.depois), p_texto(balcao_), p_texto(e.selo)},
        PGRES_COMMAND_OK, &r);
    if (p != Passo::kFeito) return desistir(p);
  }
  if (gancho) gancho(4);

  // From here the change may be made without this counter hearing of it.
  t->commit = true;
  t->linha = m;
  t->par = segunda_ ? *segunda_ : Movimento{};
  p = correr("COMMIT", {}, PGRES_COMMAND_OK, &r);
  if (p != Passo::kFeito) return p;
  escrito_ = m;
  escrito_par_ = t->par;
  f->antes = m.antes.value_or(0);
  f->depois = m.depois.value_or(0);
  f->numero = m.numero;
  f->quando = m.quando;
  f->selo = m.selo;
  return Passo::kFeito;
}

ArmazemPg::Passo ArmazemPg::selar(Movimento* m) {
  Resultado r(nullptr, PQclear);
  Passo p = correr("SELECT selo, linha FROM diario ORDER BY ordem DESC LIMIT 1", {}, PGRES_TUPLES_OK, &r);
  if (p != Passo::kFeito) return p;
  std::string anterior;
  if (PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0)) {
    anterior = PQgetvalue(r.get(), 0, 0);
  } else if (PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 1)) {
    // An imported line: the seal its own bytes hold ("" from before the seal).
    Movimento importado;
    if (ler_movimento(bytes_de(r.get(), 0, 1), &importado)) anterior = importado.selo;
  }
  Movimento no_ficheiro = *m;
  if (!charset::is_ascii(m->nome)) {
    p = correr("SELECT COALESCE(nome_ficheiro, nome) FROM cartoes WHERE nome = $1 ORDER BY ordem LIMIT 1",
               {p_bytes(m->nome)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) == 1) {
      no_ficheiro.nome = bytes_de(r.get(), 0, 0);
    } else {
      p = correr("SELECT nomes FROM estado", {}, PGRES_TUPLES_OK, &r);
      if (p != Passo::kFeito) return p;
      no_ficheiro.nome = nome_no_ficheiro(m->nome, r.get());
    }
  }
  const std::string linha = selar_linha(linha_diario(no_ficheiro), anterior);
  m->selo = linha.substr(linha.size() - kTamanhoSelo);
  return Passo::kFeito;
}

Feito ArmazemPg::registar(const std::string& op_id, int cartao, const std::string& nome) {
  if (cartao < 1 || nome.find_first_of("#\r\n") != std::string::npos) {
    erro_ = "cartao ou nome invalido";
    return Feito{};
  }
  return mudar(op_id, true, [&](Movimento* m, Feito* f) {
    // The line as the file register appends it ("0", not "0.00"), the name
    // in the file's encoding.
    std::string no_ficheiro = nome;
    if (!charset::is_ascii(nome)) {
      Resultado n(nullptr, PQclear);
      const Passo q = correr("SELECT nomes FROM estado", {}, PGRES_TUPLES_OK, &n);
      if (q != Passo::kFeito) return q;
      no_ficheiro = nome_no_ficheiro(nome, n.get());
    }
    const std::string linha = "1#" + std::to_string(cartao) + "#0#" + no_ficheiro + "#";
    // The first card of an empty register comes after a heading line, as
    // in a shop's file: the list passes over the first line.
    Resultado r = executar(
        "INSERT INTO cartoes (ordem, ativo, linha)"
        " SELECT 0, false, $1 WHERE NOT EXISTS (SELECT 1 FROM cartoes)",
        {p_bytes(kCabecalhoRegisto)});
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      motivo_ = porque(r.get());
      erro_ = onde() + ": " + motivo_;
      return ligado() ? Passo::kErro : Passo::kLigacao;
    }
    r = executar(
        "INSERT INTO cartoes (ordem, ativo, cartao, saldo, nome, linha, nome_ficheiro)"
        " VALUES ((SELECT COALESCE(max(ordem), 0) + 1 FROM cartoes), true, $1, 0, $2, $3, $4)",
        {p_num(cartao), p_bytes(nome), p_bytes(linha),
         no_ficheiro == nome ? p_nulo() : p_bytes(no_ficheiro)});
    if (r && PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      const char* estado = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
      const char* regra = PQresultErrorField(r.get(), PG_DIAG_CONSTRAINT_NAME);
      if (estado && std::strcmp(estado, "23505") == 0 && regra &&
          std::strcmp(regra, "cartoes_ativo_unico") == 0) {
        f->r = Resposta::kJaExiste;
        return Passo::kFeito;
      }
    }
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      motivo_ = porque(r.get());
      erro_ = onde() + ": " + motivo_;
      return ligado() ? Passo::kErro : Passo::kLigacao;
    }
    m->op = Operacao::kRegisto;
    m->cartao = cartao;
    m->nome = nome;
    m->depois = 0;
    return Passo::kFeito;
  });
}

namespace {

// After an UPDATE ... RETURNING <before>, <after>, nome that changed one
// card: the journal line's balances and name.
void mudado(const PGresult* r, Movimento* m) {
  m->antes = inteiro(r, 0, 0);
  m->depois = inteiro(r, 0, 1);
  m->nome = bytes_de(r, 0, 2);
}

}  // namespace

Feito ArmazemPg::creditar(const std::string& op_id, int cartao, std::int64_t compra, std::int64_t creditado) {
  return mudar(op_id, true, [&](Movimento* m, Feito* f) {
    // The balance before comes from the row as the statement found it (the
    // self-join's copy), the cap is checked on the balance the database
    // holds: no value read earlier by this counter is trusted.
    Resultado r(nullptr, PQclear);
    Passo p = correr(
        "UPDATE cartoes c SET saldo = c.saldo + $2, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo AND c.saldo + $2 <= $3"
        " RETURNING o.saldo, c.saldo, c.nome",
        {p_num(cartao), p_num(creditado), p_num(kSaldoMaximo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) == 0) {
      p = correr("SELECT saldo FROM cartoes WHERE cartao = $1 AND ativo", {p_num(cartao)}, PGRES_TUPLES_OK,
                 &r);
      if (p != Passo::kFeito) return p;
      f->r = PQntuples(r.get()) == 0 ? Resposta::kNaoEncontrado : Resposta::kAcimaDoMaximo;
      if (PQntuples(r.get()) == 1) f->antes = f->depois = inteiro(r.get(), 0, 0);
      return Passo::kFeito;
    }
    m->op = Operacao::kCredito;
    m->cartao = cartao;
    m->montante = compra;
    m->creditado = creditado;
    mudado(r.get(), m);
    return Passo::kFeito;
  });
}

Feito ArmazemPg::pagar(const std::string& op_id, int cartao, std::int64_t montante) {
  return mudar(op_id, true, [&](Movimento* m, Feito* f) {
    Resultado r(nullptr, PQclear);
    const Passo p = correr(
        "UPDATE cartoes c SET saldo = GREATEST(c.saldo - $2, 0), linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo RETURNING o.saldo, c.saldo, c.nome",
        {p_num(cartao), p_num(montante)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) == 0) {
      f->r = Resposta::kNaoEncontrado;
      return Passo::kFeito;
    }
    m->op = Operacao::kPagamento;
    m->cartao = cartao;
    m->montante = montante;
    mudado(r.get(), m);
    return Passo::kFeito;
  });
}

Feito ArmazemPg::anular(const std::string& op_id, int cartao) {
  return mudar(op_id, true, [&](Movimento* m, Feito* f) {
    Resultado r(nullptr, PQclear);
    const Passo p = correr(
        "UPDATE cartoes c SET ativo = false, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo RETURNING o.saldo, c.saldo, c.nome",
        {p_num(cartao)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) == 0) {
      f->r = Resposta::kNaoEncontrado;
      return Passo::kFeito;
    }
    m->op = Operacao::kAnulacao;
    m->cartao = cartao;
    mudado(r.get(), m);
    return Passo::kFeito;
  });
}

Feito ArmazemPg::estornar(const std::string& op_id, Recusa* recusa, Movimento* original) {
  *recusa = Recusa::kNenhuma;
  Movimento o;
  Feito feito = mudar(op_id, true, [&](Movimento* m, Feito* f) {
    *recusa = Recusa::kNenhuma;
    const auto recusar = [&](Recusa porque) {
      *recusa = porque;
      f->r = Resposta::kRecusado;
      return Passo::kFeito;
    };
    Resultado r(nullptr, PQclear);
    Passo p = correr("SELECT " COLUNAS_MOVIMENTO
                     " FROM diario WHERE balcao = $1 AND op IN ('CREDITO', 'PAGAMENTO', 'TRANSFERENCIA')"
                     " ORDER BY ordem DESC LIMIT 1",
                     {p_texto(balcao_)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) == 0) return recusar(Recusa::kSemOperacao);
    o = movimento_de(r.get(), 0);
    if (o.op == Operacao::kTransferencia) return recusar(Recusa::kTransferencia);
    if (!o.antes || !o.depois) return recusar(Recusa::kSemOperacao);
    p = correr(
        "SELECT EXISTS (SELECT 1 FROM diario WHERE op = 'ESTORNO' AND refere = $1),"
        " EXISTS (SELECT 1 FROM diario WHERE op = 'ANULACAO' AND cartao = $2"
        "  AND ordem > (SELECT ordem FROM diario WHERE numero = $1))",
        {p_num(o.numero), p_num(o.cartao)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0) return recusar(Recusa::kJaEstornada);
    if (std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0) return recusar(Recusa::kCartaoAnulado);

    // What the original moved, moved back, on the balance held now; the
    // cap only stops the reversal of a payment (estorno.cpp).
    const std::int64_t movido = *o.depois - *o.antes;
    p = correr(
        "UPDATE cartoes c SET saldo = c.saldo - $2, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo"
        " AND c.saldo - $2 >= 0 AND (c.saldo - $2 <= $3 OR $2 >= 0) RETURNING o.saldo, c.saldo, c.nome",
        {p_num(o.cartao), p_num(movido), p_num(kSaldoMaximo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) == 0) {
      p = correr("SELECT saldo FROM cartoes WHERE cartao = $1 AND ativo", {p_num(o.cartao)}, PGRES_TUPLES_OK,
                 &r);
      if (p != Passo::kFeito) return p;
      if (PQntuples(r.get()) == 0) return recusar(Recusa::kCartaoAnulado);
      return recusar(inteiro(r.get(), 0, 0) - movido < 0 ? Recusa::kSaldoGasto : Recusa::kAcimaDoMaximo);
    }
    m->op = Operacao::kEstorno;
    m->refere = o.numero;
    m->cartao = o.cartao;
    mudado(r.get(), m);
    return Passo::kFeito;
  });
  if (original) *original = o;
  return feito;
}

Feito ArmazemPg::anotar(const std::string& op_id, Operacao op, long refere, int cartao) {
  if (op != Operacao::kReimpressao && op != Operacao::kGaveta && op != Operacao::kFecho) {
    erro_ = "operacao que muda saldos";
    return Feito{};
  }
  return mudar(op_id, false, [&](Movimento* m, Feito*) {
    Resultado r(nullptr, PQclear);
    Passo p = correr(
        "SELECT COALESCE((SELECT nome FROM diario WHERE numero = $1),"
        " (SELECT nome FROM cartoes WHERE cartao = $2 AND ativo), '\\x'::bytea)",
        {p_num(refere), p_num(cartao)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    m->op = op;
    m->refere = refere;
    m->cartao = cartao;
    m->nome = bytes_de(r.get(), 0, 0);
    return Passo::kFeito;
  });
}

// ---- Reads ----

bool ArmazemPg::ler(const std::function<Passo()>& leitura, bool sem_prazo) {
  comecar(sem_prazo);
  const bool ok = resolver_pendente() && repetir(leitura);
  if (!ok) dizer_erro();
  return ok;
}

bool ArmazemPg::repetir(const std::function<Passo()>& leitura) {
  for (int vez = 0; vez < 2; ++vez) {
    if (!ligado() && !religar()) return false;
    const Passo p = leitura();
    if (p == Passo::kFeito) {
      erro_.clear();
      return true;
    }
    if (p == Passo::kErro) return false;
  }
  return false;
}

// ---- A change in doubt ----

bool ArmazemPg::resolver_pendente() {
  if (!pendente_ || resolvida_) return true;
  bool gravada = false;
  Movimento linha, par;
  const bool ok = repetir([&] {
    Resultado r(nullptr, PQclear);
    Passo p = correr("BEGIN", {}, PGRES_COMMAND_OK, &r);
    if (p != Passo::kFeito) return p;
    const auto fim = [&](Passo q) {
      if (q != Passo::kLigacao) abandonar();
      return ligado() ? q : Passo::kLigacao;
    };
    // The shop's lock, which the change held from its first statement to
    // its end: once it is ours, that transaction has ended (or never
    // began) and the journal says for good whether it was made.
    p = correr("SELECT ultimo FROM estado FOR UPDATE", {}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return fim(p);
    p = correr("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE op_id = $1", {p_texto(pendente_->op_id)},
               PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return fim(p);
    gravada = PQntuples(r.get()) == 1;
    if (gravada) linha = movimento_de(r.get(), 0);
    par = Movimento{};
    if (gravada && linha.op == Operacao::kTransferencia) {
      p = correr("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE numero = $1", {p_num(linha.refere)},
                 PGRES_TUPLES_OK, &r);
      if (p != Passo::kFeito) return fim(p);
      if (PQntuples(r.get()) == 1) par = movimento_de(r.get(), 0);
    }
    return fim(Passo::kFeito);
  });
  if (!ok) {
    erro_ += " (operacao anterior por confirmar)";
    return false;
  }
  resolvida_ = Anterior{gravada ? Desfecho::kGravada : Desfecho::kNaoGravada,
                        gravada ? linha : pendente_->linha, gravada ? par : pendente_->par};
  return true;
}

void ArmazemPg::guardar_pendente(const Pendente& p) {
  pendente_ = p;
  resolvida_.reset();
  if (consola_) {
    std::fprintf(consola_, "Operacao por confirmar: %s %s\n", p.op_id.c_str(), linha_diario(p.linha).c_str());
    std::fflush(consola_);
  }
  if (caminho_pendente_.empty()) return;
  std::string erro;
  // A transfer's second line, when there is one, as a third line.
  std::string texto = p.op_id + "\r\n" + linha_diario(p.linha) + "\r\n";
  if (p.par.numero != 0) texto += linha_diario(p.par) + "\r\n";
  if (!gravar_ficheiro(caminho_pendente_, texto, &erro) && consola_) {
    // Kept in memory all the same: no change is made until it is known.
    std::fprintf(consola_, "%s\n", erro.c_str());
    std::fflush(consola_);
  }
}

Anterior ArmazemPg::anterior() {
  if (!pendente_) return {};
  if (!resolvida_) {
    comecar();
    if (!resolver_pendente()) {
      dizer_erro();
      return Anterior{Desfecho::kPorSaber, pendente_->linha, pendente_->par};
    }
  }
  return *resolvida_;
}

void ArmazemPg::anterior_contada() {
  if (!resolvida_) return;
  pendente_.reset();
  resolvida_.reset();
  if (caminho_pendente_.empty()) return;
  const files::Calls& c = files::calls();
  if (c.unlink(caminho_pendente_.c_str()) == 0) {
    c.fsync_dir(files::dir_of(caminho_pendente_).c_str());
  } else if (errno != ENOENT && consola_) {
    std::fprintf(consola_, "Erro ao apagar %s (erro %d)\n", caminho_pendente_.c_str(), errno);
    std::fflush(consola_);
  }
}

bool ArmazemPg::guardar_pendentes_em(const std::string& caminho, std::string* erro) {
  caminho_pendente_ = caminho;
  std::string texto;
  if (!files::read_all(files::calls(), caminho.c_str(), O_RDONLY, &texto)) {
    if (errno == ENOENT) return true;
    *erro = "Erro ao ler " + caminho + " (erro " + std::to_string(errno) + ")";
    return false;
  }
  const std::vector<LinhaFicheiro> linhas = partir_linhas(texto);
  Pendente p;
  const bool ok = (linhas.size() == 2 || linhas.size() == 3) && linhas[0].texto.size() == 32 &&
                  linhas[0].texto.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
                  ler_movimento(linhas[1].texto, &p.linha) &&
                  (linhas.size() == 2 || ler_movimento(linhas[2].texto, &p.par));
  if (!ok) {
    // Never guessed: an identity half read could say a change was not
    // made when it was.
    *erro = caminho + " ilegivel: operacao anterior por confirmar";
    return false;
  }
  p.op_id = std::string(linhas[0].texto);
  pendente_ = p;
  resolvida_.reset();
  return true;
}

Resposta ArmazemPg::consultar(int cartao, Cliente* c) {
  bool achado = false;
  const bool ok = ler([&] {
    Resultado r(nullptr, PQclear);
    const Passo p = correr("SELECT nome, saldo FROM cartoes WHERE cartao = $1 AND ativo", {p_num(cartao)},
                           PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    achado = PQntuples(r.get()) == 1;
    if (achado) {
      c->cartao = cartao;
      c->nome = bytes_de(r.get(), 0, 0);
      c->saldo = inteiro(r.get(), 0, 1);
    }
    return Passo::kFeito;
  });
  if (!ok) return ligado() ? Resposta::kErro : Resposta::kSemLigacao;
  return achado ? Resposta::kOk : Resposta::kNaoEncontrado;
}

namespace {

void clientes_de(const PGresult* r, std::vector<Cliente>* v) {
  v->clear();
  for (int k = 0; k < PQntuples(r); ++k) {
    Cliente c;
    c.cartao = static_cast<int>(inteiro(r, k, 0));
    c.nome = bytes_de(r, k, 1);
    c.saldo = inteiro(r, k, 2);
    v->push_back(std::move(c));
  }
}

}  // namespace

bool ArmazemPg::clientes(std::vector<Cliente>* lista) {
  return ler([&] {
    Resultado r(nullptr, PQclear);
    const Passo p =
        correr("SELECT cartao, nome, saldo FROM cartoes WHERE ativo ORDER BY ordem", {}, PGRES_TUPLES_OK, &r);
    if (p == Passo::kFeito) clientes_de(r.get(), lista);
    return p;
  });
}

bool ArmazemPg::procurar(std::string_view procurado, std::vector<Cliente>* achados) {
  return ler([&] {
    Resultado r(nullptr, PQclear);
    // The name is cut at its first NUL byte, as the file search reads it as
    // a C string. Which names hold the text, accents and capitals aside, is
    // told here by the same rule as the file search's (charset::holds).
    const Passo p = correr(
        "SELECT COALESCE(cartao, 0), n, COALESCE(saldo, 0) FROM (SELECT ordem, cartao, saldo,"
        " CASE WHEN position('\\x00'::bytea IN nome) > 0"
        " THEN substring(nome FROM 1 FOR position('\\x00'::bytea IN nome) - 1) ELSE nome END AS n"
        " FROM cartoes WHERE ativo OR (linha IS NOT NULL AND substring(linha FROM 1 FOR 1) = "
        "'\\x31'::bytea)) a ORDER BY ordem",
        {}, PGRES_TUPLES_OK, &r);
    if (p == Passo::kFeito) {
      clientes_de(r.get(), achados);
      const std::string chave = charset::fold(procurado);
      achados->erase(std::remove_if(achados->begin(), achados->end(),
                                    [&](const Cliente& c) {
                                      return !chave.empty() &&
                                             charset::fold(c.nome).find(chave) == std::string::npos;
                                    }),
                     achados->end());
    }
    return p;
  });
}

bool ArmazemPg::ler_movimentos(const char* sql, const std::vector<Valor>& valores,
                               std::vector<Movimento>* linhas) {
  return ler([&] {
    Resultado r(nullptr, PQclear);
    const Passo p = correr(sql, valores, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    linhas->clear();
    for (int k = 0; k < PQntuples(r.get()); ++k) linhas->push_back(movimento_de(r.get(), k));
    return p;
  });
}

bool ArmazemPg::diario(std::vector<Movimento>* linhas) {
  return ler_movimentos("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE numero IS NOT NULL ORDER BY ordem",
                        {}, linhas);
}

bool ArmazemPg::historico(int cartao, std::size_t maximo, std::vector<Movimento>* linhas) {
  return ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                        " FROM diario WHERE cartao = $1 AND numero IS NOT NULL"
                        " ORDER BY ordem DESC LIMIT $2",
                        {p_num(cartao), p_num(static_cast<long long>(maximo))}, linhas);
}

// Where counter $1's day close period starts: after its last FECHO; a
// counter that never closed on the database starts after the last FECHO of
// the journal imported from the files (imported lines have no op_id), so
// that its first close does not count again what the files closed already.
#define DESDE_O_ULTIMO_FECHO                                                     \
  "COALESCE((SELECT max(ordem) FROM diario WHERE balcao = $1 AND op = 'FECHO')," \
  " (SELECT max(ordem) FROM diario WHERE op = 'FECHO' AND op_id IS NULL), 0)"

bool ArmazemPg::periodo(bool so_este_balcao, std::vector<Movimento>* linhas) {
  if (so_este_balcao) {
    return ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                          " FROM diario WHERE balcao = $1 AND numero IS NOT NULL"
                          " AND ordem > " DESDE_O_ULTIMO_FECHO " ORDER BY ordem",
                          {p_texto(balcao_)}, linhas);
  }
  return ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                        " FROM diario WHERE numero IS NOT NULL"
                        " AND ordem > COALESCE((SELECT max(ordem) FROM diario WHERE op = 'FECHO'), 0)"
                        " ORDER BY ordem",
                        {}, linhas);
}

// ---- The terminal's register ----

Resposta ArmazemPg::verificar_novo(int cartao) {
  Cliente c;
  const Resposta r = consultar(cartao, &c);
  if (r == Resposta::kOk) return Resposta::kJaExiste;
  return r == Resposta::kNaoEncontrado ? Resposta::kOk : r;
}

// The list and the day close's totals pass over the register's first line,
// as the file register's do (its heading, whatever it holds).
#define DEPOIS_DA_PRIMEIRA "ordem > (SELECT min(ordem) FROM cartoes)"

ResultadoLista ArmazemPg::listar(SaidaLista& saida) {
  std::vector<LinhaLista> linhas;
  const bool lido = ler([&] {
    Resultado r(nullptr, PQclear);
    // The list file holds every name's bytes as the register file has them.
    Passo p = correr(
        "SELECT cartao, COALESCE(nome_ficheiro, nome), saldo, linha FROM cartoes WHERE ativo "
        "AND " DEPOIS_DA_PRIMEIRA " ORDER BY ordem",
        {}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    linhas.clear();
    for (int k = 0; k < PQntuples(r.get()); ++k) {
      LinhaLista l;
      l.centimos = inteiro(r.get(), k, 2);
      Registo reg;
      if (!PQgetisnull(r.get(), k, 3) && parse_record(bytes_de(r.get(), k, 3), &reg)) {
        // The line as the file holds it, so that the list shows what the
        // file register's list shows.
        l.cartao = reg.cartao_texto;
        l.saldo = reg.saldo_texto;
        l.nome = reg.nome;
      } else {
        l.cartao = std::to_string(inteiro(r.get(), k, 0));
        l.saldo = texto_euros(l.centimos);
        l.nome = bytes_de(r.get(), k, 1);
      }
      linhas.push_back(std::move(l));
    }
    return p;
  });
  if (!lido) {
    if (!consola_) {
      std::fprintf(stderr, "Erro ao ler os clientes: %s\n", erro_.c_str());
      std::fflush(stderr);
    }
    return sem_ligacao() ? ResultadoLista::kSemLigacao : ResultadoLista::kErroLeitura;
  }
  return escrever_lista(linhas, saida);
}

bool ArmazemPg::ultimo_recibo(Movimento* original, bool* achado) {
  std::vector<Movimento> v;
  *achado = false;
  if (!ler_movimentos("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE balcao = $1"
                      " AND op IN ('CREDITO', 'PAGAMENTO', 'ANULACAO', 'TRANSFERENCIA')"
                      " ORDER BY ordem DESC LIMIT 1",
                      {p_texto(balcao_)}, &v)) {
    return false;
  }
  if (!v.empty()) {
    *original = v.front();
    *achado = true;
  }
  return true;
}

bool ArmazemPg::estorno_de(long numero, long* estorno) {
  std::vector<Movimento> v;
  *estorno = 0;
  if (!ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                      " FROM diario WHERE op = 'ESTORNO' AND refere = $1 ORDER BY ordem LIMIT 1",
                      {p_num(numero)}, &v)) {
    return false;
  }
  if (!v.empty()) *estorno = v.front().numero;
  return true;
}

Feito ArmazemPg::anotar(const std::string& op_id, Operacao op, const Movimento* refere) {
  return anotar(op_id, op, refere ? refere->numero : 0, refere ? refere->cartao : 0);
}

Resposta ArmazemPg::preparar_estorno(Movimento* original, Recusa* recusa) {
  ensaio_ = true;
  const Feito f = estornar(novo_op_id(), recusa, original);
  ensaio_ = false;
  return f.r == Resposta::kRecusado ? Resposta::kOk : f.r;
}

Feito ArmazemPg::fazer_estorno(const std::string& op_id, const Movimento&, Recusa* recusa,
                               Movimento* estorno) {
  const Feito f = estornar(op_id, recusa);
  if (f.r == Resposta::kOk) *estorno = escrito_;
  return f;
}

Feito ArmazemPg::transferir(const std::string& op_id, int antigo, int novo, RecusaTransferencia* recusa,
                            Movimento* saida, Movimento* entrada) {
  *recusa = RecusaTransferencia::kNenhuma;
  RecusaTransferencia porque = RecusaTransferencia::kNenhuma;
  const Feito feito = mudar(op_id, true, [&](Movimento* m, Feito* f) {
    porque = RecusaTransferencia::kNenhuma;
    const auto recusar = [&](RecusaTransferencia r) {
      porque = r;
      f->r = Resposta::kRecusado;
      return Passo::kFeito;
    };
    // The balances as the database holds them under the shop's lock: the
    // refusals are told from them, the changes made relative to them.
    Resultado r(nullptr, PQclear);
    Passo p = correr("SELECT cartao, saldo FROM cartoes WHERE ativo AND cartao IN ($1, $2)",
                     {p_num(antigo), p_num(novo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    std::optional<std::int64_t> sa, sn;
    for (int k = 0; k < PQntuples(r.get()); ++k) {
      if (inteiro(r.get(), k, 0) == antigo) sa = inteiro(r.get(), k, 1);
      if (inteiro(r.get(), k, 0) == novo) sn = inteiro(r.get(), k, 1);
    }
    const RecusaTransferencia v =
        verificar_transferencia(antigo, novo, sa ? &*sa : nullptr, sn ? &*sn : nullptr);
    if (v != RecusaTransferencia::kNenhuma) return recusar(v);
    p = correr(
        "UPDATE cartoes c SET saldo = 0, ativo = false, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo AND c.saldo > 0 RETURNING o.saldo, c.saldo, "
        "c.nome",
        {p_num(antigo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) != 1) return recusar(RecusaTransferencia::kAntigoInativo);
    m->op = Operacao::kTransferencia;
    m->cartao = antigo;
    mudado(r.get(), m);
    const std::int64_t movido = *m->antes;
    m->montante = movido;
    p = correr(
        "UPDATE cartoes c SET saldo = c.saldo + $2, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo AND c.saldo + $2 <= $3"
        " RETURNING o.saldo, c.saldo, c.nome",
        {p_num(novo), p_num(movido), p_num(kSaldoMaximo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) != 1) return recusar(RecusaTransferencia::kAcimaDoMaximo);
    Movimento e;
    e.op = Operacao::kTransferencia;
    e.cartao = novo;
    e.montante = movido;
    mudado(r.get(), &e);
    segunda_ = e;
    return Passo::kFeito;
  });
  *recusa = porque;
  if (feito.r == Resposta::kOk) {
    *saida = escrito_;
    *entrada = escrito_par_;
  }
  return feito;
}

bool ArmazemPg::movimento(long numero, Movimento* m, bool* achado) {
  std::vector<Movimento> v;
  *achado = false;
  if (!ler_movimentos("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE numero = $1", {p_num(numero)}, &v))
    return false;
  if (!v.empty()) {
    *m = v.front();
    *achado = true;
  }
  return true;
}

bool ArmazemPg::periodo(std::vector<Movimento>* linhas) { return periodo(true, linhas); }

bool ArmazemPg::periodo_loja(std::vector<Movimento>* linhas) {
  return ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                        " FROM diario WHERE numero IS NOT NULL AND op <> 'FECHO'"
                        " AND ordem > " DESDE_O_ULTIMO_FECHO " ORDER BY ordem",
                        {p_texto(balcao_)}, linhas);
}

bool ArmazemPg::saldos(std::int64_t* total, long* cartoes) {
  return ler([&] {
    Resultado r(nullptr, PQclear);
    const Passo p = correr(
        "SELECT COALESCE(sum(saldo), 0)::bigint, count(*) FROM cartoes WHERE ativo AND " DEPOIS_DA_PRIMEIRA,
        {}, PGRES_TUPLES_OK, &r);
    if (p == Passo::kFeito) {
      *total = inteiro(r.get(), 0, 0);
      *cartoes = static_cast<long>(inteiro(r.get(), 0, 1));
    }
    return p;
  });
}

bool ArmazemPg::sem_ligacao() const { return !ligado(); }

// ---- Files ----

bool ArmazemPg::importar(const std::string& registo_path, const std::string& diario_path, std::string* erro) {
  erro->clear();
  const files::Calls& fc = files::calls();
  std::string registo, diario_txt;
  if (!files::read_all(fc, registo_path.c_str(), O_RDONLY, &registo)) {
    *erro = "Erro ao ler " + registo_path + " (erro " + std::to_string(errno) + ")";
    return false;
  }
  if (!diario_path.empty() && !files::read_all(fc, diario_path.c_str(), O_RDONLY, &diario_txt)) {
    *erro = "Erro ao ler " + diario_path + " (erro " + std::to_string(errno) + ")";
    return false;
  }
  const std::vector<LinhaFicheiro> linhas_registo = partir_linhas(registo);
  const std::vector<LinhaFicheiro> linhas_diario = partir_linhas(diario_txt);
  // The database keeps names in UTF-8, and the file's encoding to write
  // them back in; the lines keep their exact bytes.
  charset::EncodingSeen codificacao;
  for (const LinhaFicheiro& l : linhas_registo) codificacao.add(l.texto);
  const char* nomes = codificacao.encoding() == charset::Encoding::kUtf8 ? "UTF-8" : "WINDOWS-1252";

  // Checked before anything is sent: a journal number twice would make
  // two lines one.
  std::vector<std::optional<Movimento>> movimentos;
  std::set<long> numeros;
  long ultimo = 0;
  for (const LinhaFicheiro& l : linhas_diario) {
    Movimento m;
    if (!ler_movimento(l.texto, &m)) {
      movimentos.emplace_back();
      continue;
    }
    if (!numeros.insert(m.numero).second) {
      *erro = "Diario com o numero " + std::to_string(m.numero) + " repetido: nada importado";
      return false;
    }
    ultimo = std::max(ultimo, m.numero);
    movimentos.emplace_back(std::move(m));
  }

  // A name's two columns: UTF-8, and the file's bytes when they differ.
  const auto nome_em_utf8 = [](const std::string& nome, CopiaTexto* c) {
    const std::string utf8 = charset::to_utf8(nome);
    c->bytes(utf8);
    if (utf8 == nome) {
      c->nulo();
    } else {
      c->bytes(nome);
    }
  };
  std::string recusa;
  const bool ok = ler(
      [&] {
        recusa.clear();
        Resultado r(nullptr, PQclear);
        const auto desistir = [&](Passo p) {
          if (p != Passo::kLigacao) abandonar();
          return ligado() ? p : Passo::kLigacao;
        };
        Passo p = correr("BEGIN", {}, PGRES_COMMAND_OK, &r);
        if (p != Passo::kFeito) return p;
        // The shop's lock (see tentar): no change runs beside an import.
        p = correr("UPDATE estado SET ultimo = ultimo RETURNING ultimo", {}, PGRES_TUPLES_OK, &r);
        if (p != Passo::kFeito) return desistir(p);
        p = correr("SELECT EXISTS (SELECT 1 FROM cartoes) OR EXISTS (SELECT 1 FROM diario)", {},
                   PGRES_TUPLES_OK, &r);
        if (p != Passo::kFeito) return desistir(p);
        if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0) {
          recusa = onde() + ": a base de dados ja tem clientes ou diario: nada importado";
          return desistir(Passo::kErro);
        }

        // Each table by one COPY: its rows go as a stream, checked by the same
        // constraints as any insert, and a refused row fails the whole COPY.
        const auto copiar = [&](const char* sql, const std::function<bool(CopiaTexto*)>& linhas) {
          Resultado c(nullptr, PQclear);
          if (correr(sql, {}, PGRES_COPY_IN, &c) != Passo::kFeito)
            return ligado() ? Passo::kErro : Passo::kLigacao;
          // The stream itself is written in blocking mode: the import has no
          // deadline.
          PQsetnonblocking(ligacao_, 0);
          CopiaTexto copia(ligacao_);
          const bool enviado = linhas(&copia) && copia.enviar();
          // A stream cut short is ended with an error, so the server drops it.
          PQputCopyEnd(ligacao_, enviado ? nullptr : "importacao interrompida");
          Passo q = enviado ? Passo::kFeito : Passo::kErro;
          if (!enviado) erro_ = onde() + ": " + motivo(PQerrorMessage(ligacao_));
          for (PGresult* fim = PQgetResult(ligacao_); fim; fim = PQgetResult(ligacao_)) {
            if (PQresultStatus(fim) != PGRES_COMMAND_OK && q == Passo::kFeito) {
              erro_ = onde() + ": " + motivo(PQresultErrorMessage(fim));
              q = Passo::kErro;
            }
            PQclear(fim);
          }
          PQsetnonblocking(ligacao_, 1);
          return q != Passo::kFeito && PQstatus(ligacao_) == CONNECTION_BAD ? Passo::kLigacao : q;
        };

        p = copiar(
            "COPY cartoes (ordem, ativo, cartao, saldo, nome, nome_ficheiro, cauda, linha, fim) FROM STDIN",
            [&](CopiaTexto* c) {
              std::set<int> vistos;
              Registo reg;
              long long ordem = 0;
              for (const LinhaFicheiro& l : linhas_registo) {
                c->numero(++ordem);
                // Only the first active record of a number is that card,
                // as the file register reads it; any other line is kept
                // as text alone.
                const bool um = parse_record(l.texto, &reg);
                const bool ativo = um && reg.cartao_valido && vistos.insert(reg.cartao).second;
                if (ativo) {
                  c->texto("t");
                  c->numero(reg.cartao);
                  c->numero(reg.saldo);
                  nome_em_utf8(reg.nome, c);
                  c->bytes(cauda_registo(l.texto));
                } else {
                  // A later record of a number already seen (or of no
                  // valid number) is no card, but the file search still
                  // lists it: its number and name stay for procurar().
                  c->texto("f");
                  if (um) {
                    c->zero_nulo(reg.cartao);
                  } else {
                    c->nulo();
                  }
                  c->nulo();
                  if (um) {
                    nome_em_utf8(reg.nome, c);
                  } else {
                    c->nulo();
                    c->nulo();
                  }
                  c->bytes("");
                }
                c->bytes(l.texto);
                c->bytes(l.fim);
                if (!c->fim_da_linha()) return false;
              }
              return true;
            });
        if (p != Passo::kFeito) return desistir(p);
        p = copiar(
            "COPY diario (ordem, numero, quando, op, refere, cartao, nome, montante, creditado, antes, "
            "depois,"
            " balcao, linha, fim) FROM STDIN",
            [&](CopiaTexto* c) {
              for (std::size_t k = 0; k < linhas_diario.size(); ++k) {
                const LinhaFicheiro& l = linhas_diario[k];
                c->numero(static_cast<long long>(k + 1));
                if (!movimentos[k]) {
                  // A heading, or a line that is no operation: its text alone.
                  for (int n = 0; n < 11; ++n) c->nulo();
                } else {
                  const Movimento& m = *movimentos[k];
                  c->numero(m.numero);
                  c->texto(m.quando);
                  c->texto(nome_operacao(m.op));
                  c->zero_nulo(m.refere);
                  c->zero_nulo(m.cartao);
                  c->bytes(charset::to_utf8(m.nome));
                  c->opcional(m.montante);
                  c->opcional(m.creditado);
                  c->opcional(m.antes);
                  c->opcional(m.depois);
                  c->texto(balcao_);
                }
                c->bytes(l.texto);
                c->bytes(l.fim);
                if (!c->fim_da_linha()) return false;
              }
              return true;
            });
        if (p != Passo::kFeito) return desistir(p);
        p = correr("UPDATE estado SET ultimo = $1, registo_reescrito = false, nomes = $2",
                   {p_num(ultimo), p_texto(nomes)}, PGRES_COMMAND_OK, &r);
        if (p != Passo::kFeito) return desistir(p);
        return correr("COMMIT", {}, PGRES_COMMAND_OK, &r);
      },
      true);
  if (!ok) *erro = recusa.empty() ? erro_ : recusa;
  return ok;
}

bool ArmazemPg::exportar(const std::string& registo_path, const std::string& diario_path, std::string* erro) {
  erro->clear();
  std::string registo, diario_txt;
  const bool ok = ler(
      [&] {
        registo.clear();
        diario_txt.clear();
        Resultado r(nullptr, PQclear);
        // One snapshot for both files: they tell one story.
        Passo p = correr("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, PGRES_COMMAND_OK, &r);
        if (p != Passo::kFeito) return p;
        const auto desistir = [&](Passo q) {
          if (q != Passo::kLigacao) abandonar();
          return ligado() ? q : Passo::kLigacao;
        };
        p = correr("SELECT registo_reescrito FROM estado", {}, PGRES_TUPLES_OK, &r);
        if (p != Passo::kFeito) return desistir(p);
        // Every rewrite of the register file ends every line with CR LF.
        const bool reescrito = std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
        Resultado nomes(nullptr, PQclear);
        p = correr("SELECT nomes FROM estado", {}, PGRES_TUPLES_OK, &nomes);
        if (p != Passo::kFeito) return desistir(p);
        p = correr(
            "SELECT ativo, cartao, saldo, COALESCE(nome_ficheiro, nome), cauda, linha, fim, nome"
            " FROM cartoes ORDER BY ordem",
            {}, PGRES_TUPLES_OK, &r);
        if (p != Passo::kFeito) return desistir(p);
        // The journal's new lines name a card as the register file names it.
        std::map<std::string, std::string> no_ficheiro;
        for (int k = 0; k < PQntuples(r.get()); ++k) {
          if (!PQgetisnull(r.get(), k, 7))
            no_ficheiro.emplace(bytes_de(r.get(), k, 7), bytes_de(r.get(), k, 3));
        }
        for (int k = 0; k < PQntuples(r.get()); ++k) {
          if (!PQgetisnull(r.get(), k, 5)) {
            registo += bytes_de(r.get(), k, 5);
          } else {
            registo += std::strcmp(PQgetvalue(r.get(), k, 0), "t") == 0 ? "1#" : "0#";
            registo += std::to_string(inteiro(r.get(), k, 1)) + "#" + texto_euros(inteiro(r.get(), k, 2)) +
                       "#" + bytes_de(r.get(), k, 3) + "#" + bytes_de(r.get(), k, 4);
          }
          registo += reescrito ? std::string("\r\n") : bytes_de(r.get(), k, 6);
        }
        p = correr("SELECT " COLUNAS_MOVIMENTO ", linha, fim, selo FROM diario ORDER BY ordem", {},
                   PGRES_TUPLES_OK, &r);
        if (p != Passo::kFeito) return desistir(p);
        bool importado = false, aberta = false;
        for (int k = 0; k < PQntuples(r.get()); ++k) importado = importado || !PQgetisnull(r.get(), k, 10);
        // A journal the terminal starts has its heading first: naming the
        // seal when its first line is sealed.
        const bool selado = PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 12);
        if (!importado) diario_txt = std::string(selado ? kCabecalhoDiarioSelado : kCabecalhoDiario) + "\r\n";
        for (int k = 0; k < PQntuples(r.get()); ++k) {
          if (!PQgetisnull(r.get(), k, 10)) {
            diario_txt += bytes_de(r.get(), k, 10);
            const std::string fim = bytes_de(r.get(), k, 11);
            diario_txt += fim;
            aberta = fim.empty();
            continue;
          }
          // After a last line a hand edit left open, a new line starts its own.
          if (aberta) diario_txt += "\r\n";
          aberta = false;
          Movimento m = movimento_de(r.get(), k);
          const auto f = no_ficheiro.find(m.nome);
          m.nome = f != no_ficheiro.end() ? f->second : nome_no_ficheiro(m.nome, nomes.get());
          diario_txt += linha_diario(m);
          // Sealed (ArmazemPg::selar): the same bytes, then its seal.
          if (!PQgetisnull(r.get(), k, 12)) diario_txt += std::string(";") + PQgetvalue(r.get(), k, 12);
          diario_txt += "\r\n";
        }
        return desistir(Passo::kFeito);
      },
      true);
  if (!ok) {
    *erro = erro_;
    return false;
  }
  return gravar_ficheiro(registo_path, registo, erro) && gravar_ficheiro(diario_path, diario_txt, erro);
}

bool ArmazemPg::conferir(Conferencia* c) {
  return ler(
      [&] {
        *c = Conferencia{};
        SaldosDoDiario saldos;
        ConferirSelos selos;
        Resultado r(nullptr, PQclear);
        // One snapshot: the journal and the register as one moment left them.
        Passo p = correr("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, PGRES_COMMAND_OK, &r);
        if (p != Passo::kFeito) return p;
        const auto desistir = [&](Passo q) {
          if (q != Passo::kLigacao) abandonar();
          return ligado() ? q : Passo::kLigacao;
        };
        Resultado nomes(nullptr, PQclear);
        p = correr("SELECT nomes FROM estado", {}, PGRES_TUPLES_OK, &nomes);
        if (p != Passo::kFeito) return desistir(p);
        p = correr("SELECT EXISTS (SELECT 1 FROM diario WHERE linha IS NOT NULL)", {}, PGRES_TUPLES_OK, &r);
        if (p != Passo::kFeito) return desistir(p);
        const bool importado = std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
        // Rows in batches through a cursor: a journal of millions of lines
        // is never held whole.
        const auto por_lotes = [&](const char* sql, const std::function<void(const PGresult*, int)>& cada) {
          Passo q = correr((std::string("DECLARE lote NO SCROLL CURSOR FOR ") + sql).c_str(), {},
                           PGRES_COMMAND_OK, &r);
          while (q == Passo::kFeito) {
            q = correr("FETCH 10000 FROM lote", {}, PGRES_TUPLES_OK, &r);
            if (q != Passo::kFeito || PQntuples(r.get()) == 0) break;
            for (int k = 0; k < PQntuples(r.get()); ++k) cada(r.get(), k);
          }
          if (q == Passo::kFeito) q = correr("CLOSE lote", {}, PGRES_COMMAND_OK, &r);
          return q;
        };
        // The names as the register file names them (exportar's rule):
        // the first card of each name beyond ASCII.
        std::map<std::string, std::string> no_ficheiro;
        const auto nome_f = [&](const std::string& nome) {
          if (charset::is_ascii(nome)) return nome;
          const auto f = no_ficheiro.find(nome);
          return f != no_ficheiro.end() ? f->second : nome_no_ficheiro(nome, nomes.get());
        };
        std::vector<std::pair<int, std::int64_t>> ativos;
        p = por_lotes(
            "SELECT nome, COALESCE(nome_ficheiro, nome), ativo, cartao, saldo FROM cartoes ORDER BY ordem",
            [&](const PGresult* t, int k) {
              if (!PQgetisnull(t, k, 0)) {
                std::string nome = bytes_de(t, k, 0);
                if (!charset::is_ascii(nome)) no_ficheiro.emplace(std::move(nome), bytes_de(t, k, 1));
              }
              if (std::strcmp(PQgetvalue(t, k, 2), "t") == 0)
                ativos.emplace_back(static_cast<int>(inteiro(t, k, 3)), inteiro(t, k, 4));
            });
        if (p != Passo::kFeito) return desistir(p);
        // The exported journal's heading, which an import brings as a row.
        if (!importado) selos.linha(kCabecalhoDiarioSelado);
        p = por_lotes("SELECT " COLUNAS_MOVIMENTO ", linha, selo FROM diario ORDER BY ordem",
                      [&](const PGresult* t, int k) {
                        const bool tem_numero = !PQgetisnull(t, k, 0);
                        Movimento m;
                        if (tem_numero) m = movimento_de(t, k);
                        if (!PQgetisnull(t, k, 10)) {
                          // An imported line: its own bytes.
                          const std::string l = bytes_de(t, k, 10);
                          selos.linha(l);
                        } else {
                          Movimento f = m;
                          f.nome = nome_f(m.nome);
                          std::string l = linha_diario(f);
                          if (!PQgetisnull(t, k, 11)) l += std::string(";") + PQgetvalue(t, k, 11);
                          selos.linha(l);
                        }
                        if (tem_numero) saldos.movimento(m);
                      });
        if (p != Passo::kFeito) return desistir(p);
        for (const auto& [cartao, saldo] : ativos) saldos.registo(true, cartao, saldo);
        c->selos = selos.fim();
        c->diferencas = saldos.diferencas();
        return desistir(Passo::kFeito);
      },
      true);
}
