// The files' import and export and the check of the books on the
// database (armazem_pg_transporte.h), step by step on the register's own
// connection.
#include "register/armazem_pg_transporte.h"

#include <fcntl.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/files.h"
#include "register/armazem_pg_comum.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/registo.h"
#include "register/selo.h"

using armazem_pg::bytes_de;
using armazem_pg::gravar_ficheiro;
using armazem_pg::inteiro;
using armazem_pg::LinhaFicheiro;
using armazem_pg::motivo;
using armazem_pg::movimento_de;
using armazem_pg::nome_no_ficheiro;
using armazem_pg::p_num;
using armazem_pg::p_texto;
using armazem_pg::partir_linhas;

namespace {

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

// A name's two columns: UTF-8, and the file's bytes when they differ.
void nome_em_utf8(const std::string& nome, CopiaTexto* c) {
  const std::string utf8 = charset::to_utf8(nome);
  c->bytes(utf8);
  if (utf8 == nome) {
    c->nulo();
  } else {
    c->bytes(nome);
  }
}

// The two files as the import reads them, before anything is sent.
struct Importacao {
  Importacao() = default;
  // The lines point into the texts: never copied.
  Importacao(const Importacao&) = delete;
  Importacao& operator=(const Importacao&) = delete;

  std::string registo, diario;  // each file's bytes
  std::vector<LinhaFicheiro> linhas_registo, linhas_diario;
  // Each journal line read as an operation; none for a heading or a line
  // that is no operation.
  std::vector<std::optional<Movimento>> movimentos;
  long ultimo = 0;  // the journal's highest number
  // The register's names' encoding, as estado.nomes names it.
  const char* nomes = "";
};

// The names as the register file names them (exportar's rule): the first
// card of each name beyond ASCII, else the file's encoding.
struct NomesNoFicheiro {
  std::map<std::string, std::string> primeiro;  // a name's bytes in the register file, by name
  const PGresult* nomes = nullptr;              // SELECT nomes FROM estado
  std::string de(const std::string& nome) const {
    if (charset::is_ascii(nome)) return nome;
    const auto f = primeiro.find(nome);
    return f != primeiro.end() ? f->second : nome_no_ficheiro(nome, nomes);
  }
};

}  // namespace

// The steps of importar_ficheiros(), exportar_ficheiros() and
// conferir_base(). Each runs on the register's connection inside the read
// ArmazemPg::ler() makes for it, without a deadline, and a step that fails
// inside the transaction ends it (ArmazemPg::desistir).
class TransportePg {
 public:
  static bool importar(ArmazemPg& a, const std::string& registo_path, const std::string& diario_path,
                       std::string* erro);
  static bool exportar(ArmazemPg& a, const std::string& registo_path, const std::string& diario_path,
                       std::string* erro);
  static bool conferir(ArmazemPg& a, Conferencia* c);

 private:
  using Passo = ArmazemPg::Passo;
  using Resultado = ArmazemPg::Resultado;

  // ---- The import ----

  // Reads both files (the journal only when `diario_path` is not "") into
  // *f, and checks them before anything is sent: a journal number twice
  // would make two lines one. False with *erro (one console line).
  static bool ler_ficheiros(const std::string& registo_path, const std::string& diario_path, Importacao* f,
                            std::string* erro);
  // The import's one transaction: under the shop's lock, refused (with
  // *recusa, kErro) when the database holds any card or journal line, else
  // both tables filled and committed.
  static Passo carregar(ArmazemPg& a, const Importacao& f, std::string* recusa);
  // One COPY `sql` ... FROM STDIN, its rows written by `linhas` (false:
  // the stream could not be sent), checked by the same constraints as any
  // insert: a refused row fails the whole COPY.
  static Passo copiar(ArmazemPg& a, const char* sql, const std::function<bool(CopiaTexto*)>& linhas);
  // The rows of cartoes, one per register line, in its order. False when
  // the server took nothing more.
  static bool linhas_cartoes(const Importacao& f, CopiaTexto* c);
  // The rows of diario, one per journal line, counter `balcao`'s.
  static bool linhas_diario(const Importacao& f, const std::string& balcao, CopiaTexto* c);

  // ---- The export ----

  // Both files' texts from one snapshot of the database.
  static Passo ler_para_exportar(ArmazemPg& a, std::string* registo, std::string* diario);
  // The register file's text into *registo; *no_ficheiro gets each name's
  // bytes as the register file has them (the first card of the name).
  static Passo exportar_registo(ArmazemPg& a, bool reescrito, std::map<std::string, std::string>* no_ficheiro,
                                std::string* registo);
  // The journal file's text into *diario: imported rows as their bytes,
  // the others as the file journal writes them, with their seals.
  static Passo exportar_diario(ArmazemPg& a, const std::map<std::string, std::string>& no_ficheiro,
                               const PGresult* nomes, std::string* diario);

  // ---- The check ----

  // The check of one snapshot into *c.
  static Passo conferir_instantaneo(ArmazemPg& a, Conferencia* c);
  // Each row of `sql` given to `cada`, read through a cursor in batches: a
  // journal of millions of lines is never held whole.
  static Passo por_lotes(ArmazemPg& a, const char* sql,
                         const std::function<void(const PGresult*, int)>& cada);
  // The register's rows: each name beyond ASCII's bytes in the file into
  // *nomes, and each active card with its balance into *ativos.
  static Passo conferir_cartoes(ArmazemPg& a, NomesNoFicheiro* nomes,
                                std::vector<std::pair<int, std::int64_t>>* ativos);
  // The journal's rows, each as the exported journal holds it, into
  // *selos, and each operation into *saldos.
  static Passo conferir_diario(ArmazemPg& a, const NomesNoFicheiro& nomes, ConferirSelos* selos,
                               SaldosDoDiario* saldos);
};

// ---- The import ----

bool TransportePg::importar(ArmazemPg& a, const std::string& registo_path, const std::string& diario_path,
                            std::string* erro) {
  erro->clear();
  Importacao f;
  if (!ler_ficheiros(registo_path, diario_path, &f, erro)) return false;
  std::string recusa;
  const bool ok = a.ler([&] { return carregar(a, f, &recusa); }, true);
  if (!ok) *erro = recusa.empty() ? a.erro_ : recusa;
  return ok;
}

bool TransportePg::ler_ficheiros(const std::string& registo_path, const std::string& diario_path,
                                 Importacao* f, std::string* erro) {
  const files::Calls& fc = files::calls();
  if (!files::read_all(fc, registo_path.c_str(), O_RDONLY, &f->registo).ok()) {
    *erro = "Erro ao ler " + registo_path + " (erro " + std::to_string(errno) + ")";
    return false;
  }
  if (!diario_path.empty() && !files::read_all(fc, diario_path.c_str(), O_RDONLY, &f->diario).ok()) {
    *erro = "Erro ao ler " + diario_path + " (erro " + std::to_string(errno) + ")";
    return false;
  }
  f->linhas_registo = partir_linhas(f->registo);
  f->linhas_diario = partir_linhas(f->diario);
  // The database keeps names in UTF-8, and the file's encoding to write
  // them back in; the lines keep their exact bytes.
  charset::EncodingSeen codificacao;
  for (const LinhaFicheiro& l : f->linhas_registo) codificacao.add(l.texto);
  f->nomes = codificacao.encoding() == charset::Encoding::kUtf8 ? "UTF-8" : "WINDOWS-1252";

  std::set<long> numeros;
  for (const LinhaFicheiro& l : f->linhas_diario) {
    Movimento m;
    if (!ler_movimento(l.texto, &m)) {
      f->movimentos.emplace_back();
      continue;
    }
    if (!numeros.insert(m.numero).second) {
      *erro = "Diario com o numero " + std::to_string(m.numero) + " repetido: nada importado";
      return false;
    }
    f->ultimo = std::max(f->ultimo, m.numero);
    f->movimentos.emplace_back(std::move(m));
  }
  return true;
}

ArmazemPg::Passo TransportePg::carregar(ArmazemPg& a, const Importacao& f, std::string* recusa) {
  recusa->clear();
  Resultado r(nullptr, PQclear);
  Passo p = a.correr("BEGIN", {}, PGRES_COMMAND_OK, &r);
  if (p != Passo::kFeito) return p;
  // The shop's lock (see ArmazemPg::numerar): no change runs beside an
  // import.
  p = a.correr("UPDATE estado SET ultimo = ultimo RETURNING ultimo", {}, PGRES_TUPLES_OK, &r);
  if (p != Passo::kFeito) return a.desistir(p);
  p = a.correr("SELECT EXISTS (SELECT 1 FROM cartoes) OR EXISTS (SELECT 1 FROM diario)", {}, PGRES_TUPLES_OK,
               &r);
  if (p != Passo::kFeito) return a.desistir(p);
  if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0) {
    *recusa = a.onde() + ": a base de dados ja tem clientes ou diario: nada importado";
    return a.desistir(Passo::kErro);
  }
  // Each table by one COPY: its rows go as a stream.
  p = copiar(a,
             "COPY cartoes (ordem, ativo, cartao, saldo, nome, nome_ficheiro, cauda, linha, fim) FROM STDIN",
             [&](CopiaTexto* c) { return linhas_cartoes(f, c); });
  if (p != Passo::kFeito) return a.desistir(p);
  p = copiar(a,
             "COPY diario (ordem, numero, quando, op, refere, cartao, nome, montante, creditado, antes, "
             "depois,"
             " balcao, linha, fim) FROM STDIN",
             [&](CopiaTexto* c) { return linhas_diario(f, a.balcao_, c); });
  if (p != Passo::kFeito) return a.desistir(p);
  p = a.correr("UPDATE estado SET ultimo = $1, registo_reescrito = false, nomes = $2",
               {p_num(f.ultimo), p_texto(f.nomes)}, PGRES_COMMAND_OK, &r);
  if (p != Passo::kFeito) return a.desistir(p);
  return a.correr("COMMIT", {}, PGRES_COMMAND_OK, &r);
}

ArmazemPg::Passo TransportePg::copiar(ArmazemPg& a, const char* sql,
                                      const std::function<bool(CopiaTexto*)>& linhas) {
  Resultado c(nullptr, PQclear);
  if (a.correr(sql, {}, PGRES_COPY_IN, &c) != Passo::kFeito)
    return a.ligado() ? Passo::kErro : Passo::kLigacao;
  // The stream itself is written in blocking mode: the import has no
  // deadline.
  PGconn* ligacao = a.ligacao_;
  PQsetnonblocking(ligacao, 0);
  CopiaTexto copia(ligacao);
  const bool enviado = linhas(&copia) && copia.enviar();
  // A stream cut short is ended with an error, so the server drops it.
  PQputCopyEnd(ligacao, enviado ? nullptr : "importacao interrompida");
  Passo q = enviado ? Passo::kFeito : Passo::kErro;
  if (!enviado) a.erro_ = a.onde() + ": " + motivo(PQerrorMessage(ligacao));
  for (PGresult* fim = PQgetResult(ligacao); fim; fim = PQgetResult(ligacao)) {
    if (PQresultStatus(fim) != PGRES_COMMAND_OK && q == Passo::kFeito) {
      a.erro_ = a.onde() + ": " + motivo(PQresultErrorMessage(fim));
      q = Passo::kErro;
    }
    PQclear(fim);
  }
  PQsetnonblocking(ligacao, 1);
  return q != Passo::kFeito && PQstatus(ligacao) == CONNECTION_BAD ? Passo::kLigacao : q;
}

bool TransportePg::linhas_cartoes(const Importacao& f, CopiaTexto* c) {
  std::set<int> vistos;
  Registo reg;
  long long ordem = 0;
  for (const LinhaFicheiro& l : f.linhas_registo) {
    c->numero(++ordem);
    // Only the first active record of a number is that card, as the file
    // register reads it; any other line is kept as text alone.
    const bool um = parse_record(l.texto, &reg);
    const bool ativo = um && reg.cartao_valido && vistos.insert(reg.cartao).second;
    if (ativo) {
      c->texto("t");
      c->numero(reg.cartao);
      c->numero(reg.saldo);
      nome_em_utf8(reg.nome, c);
      c->bytes(cauda_registo(l.texto));
    } else {
      // A later record of a number already seen (or of no valid number) is
      // no card, but the file search still lists it: its number and name
      // stay for procurar().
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
}

bool TransportePg::linhas_diario(const Importacao& f, const std::string& balcao, CopiaTexto* c) {
  for (std::size_t k = 0; k < f.linhas_diario.size(); ++k) {
    const LinhaFicheiro& l = f.linhas_diario[k];
    c->numero(static_cast<long long>(k + 1));
    if (!f.movimentos[k]) {
      // A heading, or a line that is no operation: its text alone.
      for (int n = 0; n < 11; ++n) c->nulo();
    } else {
      const Movimento& m = *f.movimentos[k];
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
      c->texto(balcao);
    }
    c->bytes(l.texto);
    c->bytes(l.fim);
    if (!c->fim_da_linha()) return false;
  }
  return true;
}

// ---- The export ----

bool TransportePg::exportar(ArmazemPg& a, const std::string& registo_path, const std::string& diario_path,
                            std::string* erro) {
  erro->clear();
  std::string registo, diario;
  if (!a.ler([&] { return ler_para_exportar(a, &registo, &diario); }, true)) {
    *erro = a.erro_;
    return false;
  }
  return gravar_ficheiro(registo_path, registo, erro) && gravar_ficheiro(diario_path, diario, erro);
}

ArmazemPg::Passo TransportePg::ler_para_exportar(ArmazemPg& a, std::string* registo, std::string* diario) {
  registo->clear();
  diario->clear();
  Resultado r(nullptr, PQclear);
  // One snapshot for both files: they tell one story.
  Passo p = a.correr("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, PGRES_COMMAND_OK, &r);
  if (p != Passo::kFeito) return p;
  p = a.correr("SELECT registo_reescrito FROM estado", {}, PGRES_TUPLES_OK, &r);
  if (p != Passo::kFeito) return a.desistir(p);
  // Every rewrite of the register file ends every line with CR LF.
  const bool reescrito = std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
  Resultado nomes(nullptr, PQclear);
  p = a.correr("SELECT nomes FROM estado", {}, PGRES_TUPLES_OK, &nomes);
  if (p != Passo::kFeito) return a.desistir(p);
  std::map<std::string, std::string> no_ficheiro;
  p = exportar_registo(a, reescrito, &no_ficheiro, registo);
  if (p != Passo::kFeito) return a.desistir(p);
  p = exportar_diario(a, no_ficheiro, nomes.get(), diario);
  return a.desistir(p);
}

ArmazemPg::Passo TransportePg::exportar_registo(ArmazemPg& a, bool reescrito,
                                                std::map<std::string, std::string>* no_ficheiro,
                                                std::string* registo) {
  Resultado r(nullptr, PQclear);
  const Passo p = a.correr(
      "SELECT ativo, cartao, saldo, COALESCE(nome_ficheiro, nome), cauda, linha, fim, nome"
      " FROM cartoes ORDER BY ordem",
      {}, PGRES_TUPLES_OK, &r);
  if (p != Passo::kFeito) return p;
  // The journal's new lines name a card as the register file names it.
  for (int k = 0; k < PQntuples(r.get()); ++k) {
    if (!PQgetisnull(r.get(), k, 7)) no_ficheiro->emplace(bytes_de(r.get(), k, 7), bytes_de(r.get(), k, 3));
  }
  for (int k = 0; k < PQntuples(r.get()); ++k) {
    if (!PQgetisnull(r.get(), k, 5)) {
      *registo += bytes_de(r.get(), k, 5);
    } else {
      *registo += std::strcmp(PQgetvalue(r.get(), k, 0), "t") == 0 ? "1#" : "0#";
      *registo += std::to_string(inteiro(r.get(), k, 1)) + "#" + texto_euros(inteiro(r.get(), k, 2)) + "#" +
                  bytes_de(r.get(), k, 3) + "#" + bytes_de(r.get(), k, 4);
    }
    *registo += reescrito ? std::string("\r\n") : bytes_de(r.get(), k, 6);
  }
  return Passo::kFeito;
}

ArmazemPg::Passo TransportePg::exportar_diario(ArmazemPg& a,
                                               const std::map<std::string, std::string>& no_ficheiro,
                                               const PGresult* nomes, std::string* diario) {
  Resultado r(nullptr, PQclear);
  const Passo p = a.correr("SELECT " COLUNAS_MOVIMENTO ", linha, fim, selo FROM diario ORDER BY ordem", {},
                           PGRES_TUPLES_OK, &r);
  if (p != Passo::kFeito) return p;
  bool importado = false, aberta = false;
  for (int k = 0; k < PQntuples(r.get()); ++k) importado = importado || !PQgetisnull(r.get(), k, 10);
  // A journal the terminal starts has its heading first: naming the seal
  // when its first line is sealed.
  const bool selado = PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 12);
  if (!importado) *diario = std::string(selado ? kCabecalhoDiarioSelado : kCabecalhoDiario) + "\r\n";
  for (int k = 0; k < PQntuples(r.get()); ++k) {
    if (!PQgetisnull(r.get(), k, 10)) {
      *diario += bytes_de(r.get(), k, 10);
      const std::string fim = bytes_de(r.get(), k, 11);
      *diario += fim;
      aberta = fim.empty();
      continue;
    }
    // After a last line a hand edit left open, a new line starts its own.
    if (aberta) *diario += "\r\n";
    aberta = false;
    Movimento m = movimento_de(r.get(), k);
    const auto f = no_ficheiro.find(m.nome);
    m.nome = f != no_ficheiro.end() ? f->second : nome_no_ficheiro(m.nome, nomes);
    *diario += linha_diario(m);
    // Sealed (ArmazemPg::selar): the same bytes, then its seal.
    if (!PQgetisnull(r.get(), k, 12)) *diario += std::string(";") + PQgetvalue(r.get(), k, 12);
    *diario += "\r\n";
  }
  return Passo::kFeito;
}

// ---- The check ----

bool TransportePg::conferir(ArmazemPg& a, Conferencia* c) {
  return a.ler([&] { return conferir_instantaneo(a, c); }, true);
}

ArmazemPg::Passo TransportePg::conferir_instantaneo(ArmazemPg& a, Conferencia* c) {
  *c = Conferencia{};
  SaldosDoDiario saldos;
  ConferirSelos selos;
  Resultado r(nullptr, PQclear);
  // One snapshot: the journal and the register as one moment left them.
  Passo p = a.correr("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, PGRES_COMMAND_OK, &r);
  if (p != Passo::kFeito) return p;
  Resultado estado(nullptr, PQclear);
  p = a.correr("SELECT nomes FROM estado", {}, PGRES_TUPLES_OK, &estado);
  if (p != Passo::kFeito) return a.desistir(p);
  p = a.correr("SELECT EXISTS (SELECT 1 FROM diario WHERE linha IS NOT NULL)", {}, PGRES_TUPLES_OK, &r);
  if (p != Passo::kFeito) return a.desistir(p);
  const bool importado = std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
  NomesNoFicheiro nomes;
  nomes.nomes = estado.get();
  std::vector<std::pair<int, std::int64_t>> ativos;
  p = conferir_cartoes(a, &nomes, &ativos);
  if (p != Passo::kFeito) return a.desistir(p);
  // The exported journal's heading, which an import brings as a row.
  if (!importado) selos.linha(kCabecalhoDiarioSelado);
  p = conferir_diario(a, nomes, &selos, &saldos);
  if (p != Passo::kFeito) return a.desistir(p);
  for (const auto& [cartao, saldo] : ativos) saldos.registo(true, cartao, saldo);
  c->selos = selos.fim();
  c->diferencas = saldos.diferencas();
  return a.desistir(Passo::kFeito);
}

ArmazemPg::Passo TransportePg::por_lotes(ArmazemPg& a, const char* sql,
                                         const std::function<void(const PGresult*, int)>& cada) {
  Resultado r(nullptr, PQclear);
  Passo q =
      a.correr((std::string("DECLARE lote NO SCROLL CURSOR FOR ") + sql).c_str(), {}, PGRES_COMMAND_OK, &r);
  while (q == Passo::kFeito) {
    q = a.correr("FETCH 10000 FROM lote", {}, PGRES_TUPLES_OK, &r);
    if (q != Passo::kFeito || PQntuples(r.get()) == 0) break;
    for (int k = 0; k < PQntuples(r.get()); ++k) cada(r.get(), k);
  }
  if (q == Passo::kFeito) q = a.correr("CLOSE lote", {}, PGRES_COMMAND_OK, &r);
  return q;
}

ArmazemPg::Passo TransportePg::conferir_cartoes(ArmazemPg& a, NomesNoFicheiro* nomes,
                                                std::vector<std::pair<int, std::int64_t>>* ativos) {
  return por_lotes(
      a, "SELECT nome, COALESCE(nome_ficheiro, nome), ativo, cartao, saldo FROM cartoes ORDER BY ordem",
      [&](const PGresult* t, int k) {
        if (!PQgetisnull(t, k, 0)) {
          std::string nome = bytes_de(t, k, 0);
          if (!charset::is_ascii(nome)) nomes->primeiro.emplace(std::move(nome), bytes_de(t, k, 1));
        }
        if (std::strcmp(PQgetvalue(t, k, 2), "t") == 0)
          ativos->emplace_back(static_cast<int>(inteiro(t, k, 3)), inteiro(t, k, 4));
      });
}

ArmazemPg::Passo TransportePg::conferir_diario(ArmazemPg& a, const NomesNoFicheiro& nomes,
                                               ConferirSelos* selos, SaldosDoDiario* saldos) {
  return por_lotes(a, "SELECT " COLUNAS_MOVIMENTO ", linha, selo FROM diario ORDER BY ordem",
                   [&](const PGresult* t, int k) {
                     const bool tem_numero = !PQgetisnull(t, k, 0);
                     Movimento m;
                     if (tem_numero) m = movimento_de(t, k);
                     if (!PQgetisnull(t, k, 10)) {
                       // An imported line: its own bytes.
                       const std::string l = bytes_de(t, k, 10);
                       selos->linha(l);
                     } else {
                       Movimento f = m;
                       f.nome = nomes.de(m.nome);
                       std::string l = linha_diario(f);
                       if (!PQgetisnull(t, k, 11)) l += std::string(";") + PQgetvalue(t, k, 11);
                       selos->linha(l);
                     }
                     if (tem_numero) saldos->movimento(m);
                   });
}

// ---- The entry points ----

bool importar_ficheiros(ArmazemPg& base, const std::string& registo_path, const std::string& diario_path,
                        std::string* erro) {
  return TransportePg::importar(base, registo_path, diario_path, erro);
}

bool exportar_ficheiros(ArmazemPg& base, const std::string& registo_path, const std::string& diario_path,
                        std::string* erro) {
  return TransportePg::exportar(base, registo_path, diario_path, erro);
}

bool conferir_base(ArmazemPg& base, Conferencia* c) { return TransportePg::conferir(base, c); }
