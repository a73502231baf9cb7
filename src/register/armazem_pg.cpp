// The core of ArmazemPg: its connection, each statement within the
// operation's deadline, a change made once in one transaction (and resent
// over a new connection), a read resent the same way, and the change in
// doubt. The operations themselves are in armazem_pg_operacoes.cpp, the
// schema in armazem_pg_esquema.cpp.
#include "register/armazem_pg.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "register/armazem_pg_comum.h"
#include "register/pg_ligacao.h"
#include "register/selo.h"

using armazem_pg::bytes_de;
using armazem_pg::gravar_ficheiro;
using armazem_pg::inteiro;
using armazem_pg::LinhaFicheiro;
using armazem_pg::motivo;
using armazem_pg::movimento_de;
using armazem_pg::nome_no_ficheiro;
using armazem_pg::p_bytes;
using armazem_pg::p_logico;
using armazem_pg::p_num;
using armazem_pg::p_opcional;
using armazem_pg::p_texto;
using armazem_pg::p_zero_nulo;
using armazem_pg::partir_linhas;

void (*ArmazemPg::gancho)(int passo) = nullptr;

namespace {

// The number in row `linha`, column `coluna` of `r`, or none for NULL.
std::optional<std::int64_t> inteiro_opcional(const PGresult* r, int linha, int coluna) {
  if (PQgetisnull(r, linha, coluna)) return std::nullopt;
  return inteiro(r, linha, coluna);
}

// A hex digit's value (0 for any other byte).
int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// The operation named `nome` in the journal (nome_operacao()) into *op;
// false, leaving *op, for no operation's name.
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

// A missed deadline, as the console says it.
std::string sem_resposta(long long espera_ms) {
  return "sem resposta do servidor em " + std::to_string(espera_ms / 1000) + " s";
}

}  // namespace

namespace armazem_pg {

std::int64_t inteiro(const PGresult* r, int linha, int coluna) {
  return std::strtoll(PQgetvalue(r, linha, coluna), nullptr, 10);
}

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

std::string nome_no_ficheiro(const std::string& nome, const PGresult* nomes) {
  if (PQgetisnull(nomes, 0, 0) || charset::is_ascii(nome)) return nome;
  const charset::Encoding e = std::strcmp(PQgetvalue(nomes, 0, 0), "UTF-8") == 0
                                  ? charset::Encoding::kUtf8
                                  : charset::Encoding::kWindows1252;
  std::string r;
  if (!charset::encode(charset::decode(nome), e, &r)) return nome;
  return r;
}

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

bool gravar_ficheiro(const std::string& path, const std::string& conteudo, std::string* erro) {
  const files::Calls& c = files::calls();
  files::Replacement r;
  bool ok = files::begin_replacement(c, path.c_str(), path.c_str(), &r).ok();
  if (ok && files::write_all(c, r.fd, conteudo.data(), conteudo.size()) < 0) {
    files::abandon_replacement(c, &r);
    ok = false;
  }
  int erro_pasta = 0;
  if (ok && !files::finish_replacement(c, &r, &erro_pasta).ok()) ok = false;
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

}  // namespace armazem_pg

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
  std::string porque;
  if (!a->preparar_esquema(&porque)) {
    *erro = a->onde() + ": " + porque;
    return nullptr;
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

ArmazemPg::Passo ArmazemPg::desistir(Passo p) {
  // A broken connection has ended the transaction on the server already.
  if (p != Passo::kLigacao && ligado()) Resultado fim = executar("ROLLBACK", {});
  return ligado() ? p : Passo::kLigacao;
}

ArmazemPg::Passo ArmazemPg::falhou(const PGresult* r) {
  motivo_ = porque(r);
  erro_ = onde() + ": " + motivo_;
  return ligado() ? Passo::kErro : Passo::kLigacao;
}

ArmazemPg::Passo ArmazemPg::correr_texto(const char* sql) {
  PGresult* x = nullptr;
  const pg_ligacao::Fim fim = pg_ligacao::pedir_texto(ligacao_, sql, prazo_, &x);
  Resultado r(x, PQclear);
  expirou_ = fim == pg_ligacao::Fim::kExpirou;
  if (fim != pg_ligacao::Fim::kPronto) quebrada_ = true;
  if (r && PQresultStatus(r.get()) == PGRES_COMMAND_OK) return Passo::kFeito;
  return falhou(r.get());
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
  return falhou(r->get());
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
  // Every failure inside the transaction ends it (desistir).
  segunda_.reset();
  long numero = 0;
  Passo p = numerar(muda_registo, &numero);
  if (p != Passo::kFeito) return p;
  bool aplicada = false;
  p = procurar_aplicada(op_id, &aplicada, f, t);
  if (p != Passo::kFeito || aplicada) return p;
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
  p = escrever_linhas(op_id, &m);
  if (p != Passo::kFeito) return p;
  if (gancho) gancho(4);
  return confirmar(m, f, t);
}

ArmazemPg::Passo ArmazemPg::numerar(bool muda_registo, long* numero) {
  Resultado r(nullptr, PQclear);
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
  *numero = static_cast<long>(inteiro(r.get(), 0, 0));
  if (gancho) gancho(1);
  return Passo::kFeito;
}

ArmazemPg::Passo ArmazemPg::procurar_aplicada(const std::string& op_id, bool* aplicada, Feito* f,
                                              Tentativa* t) {
  Resultado r(nullptr, PQclear);
  Passo p = correr("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE op_id = $1", {p_texto(op_id)},
                   PGRES_TUPLES_OK, &r);
  if (p != Passo::kFeito) return desistir(p);
  t->visto = true;
  if (PQntuples(r.get()) != 1) return Passo::kFeito;
  // Applied already: its own result, and nothing more.
  *aplicada = true;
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

ArmazemPg::Passo ArmazemPg::escrever_linhas(const std::string& op_id, Movimento* m) {
  Resultado r(nullptr, PQclear);
  Passo p;
  if (segunda_) {
    // A transfer: its second line takes the next number, under the same
    // lock; the two name each other.
    p = correr("UPDATE estado SET ultimo = ultimo + 1 RETURNING ultimo", {}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return desistir(p);
    segunda_->numero = static_cast<long>(inteiro(r.get(), 0, 0));
    segunda_->quando = m->quando;
    segunda_->refere = m->numero;
    m->refere = segunda_->numero;
  }
  // Sealed after the newest row, under the shop's lock: the rows' seals
  // chain in journal order whichever counter writes them.
  p = selar(m);
  if (p != Passo::kFeito) return desistir(p);
  p = correr(
      "INSERT INTO diario (ordem, numero, quando, op, refere, cartao, nome, montante, creditado, antes, "
      "depois,"
      " balcao, op_id, selo) VALUES ((SELECT COALESCE(max(ordem), 0) + 1 FROM diario),"
      " $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
      {p_num(m->numero), p_texto(m->quando), p_texto(nome_operacao(m->op)), p_zero_nulo(m->refere),
       p_zero_nulo(m->cartao), p_bytes(m->nome), p_opcional(m->montante), p_opcional(m->creditado),
       p_opcional(m->antes), p_opcional(m->depois), p_texto(balcao_), p_texto(op_id), p_texto(m->selo)},
      PGRES_COMMAND_OK, &r);
  if (p != Passo::kFeito) return desistir(p);
  if (!segunda_) return Passo::kFeito;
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
  return p != Passo::kFeito ? desistir(p) : Passo::kFeito;
}

ArmazemPg::Passo ArmazemPg::confirmar(const Movimento& m, Feito* f, Tentativa* t) {
  // From here the change may be made without this counter hearing of it.
  t->commit = true;
  t->linha = m;
  t->par = segunda_ ? *segunda_ : Movimento{};
  Resultado r(nullptr, PQclear);
  const Passo p = correr("COMMIT", {}, PGRES_COMMAND_OK, &r);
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
    // The shop's lock, which the change held from its first statement to
    // its end: once it is ours, that transaction has ended (or never
    // began) and the journal says for good whether it was made.
    p = correr("SELECT ultimo FROM estado FOR UPDATE", {}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return desistir(p);
    p = correr("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE op_id = $1", {p_texto(pendente_->op_id)},
               PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return desistir(p);
    gravada = PQntuples(r.get()) == 1;
    if (gravada) linha = movimento_de(r.get(), 0);
    par = Movimento{};
    if (gravada && linha.op == Operacao::kTransferencia) {
      p = correr("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE numero = $1", {p_num(linha.refere)},
                 PGRES_TUPLES_OK, &r);
      if (p != Passo::kFeito) return desistir(p);
      if (PQntuples(r.get()) == 1) par = movimento_de(r.get(), 0);
    }
    return desistir(Passo::kFeito);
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
  if (!files::read_all(files::calls(), caminho.c_str(), O_RDONLY, &texto).ok()) {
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

bool ArmazemPg::sem_ligacao() const { return !ligado(); }
