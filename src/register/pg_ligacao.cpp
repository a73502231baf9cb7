#include "register/pg_ligacao.h"

#include <poll.h>
#include <string.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pg_ligacao {

namespace {

// How a wait on the socket ended.
enum class Espera { kPronto, kExpirou, kErro };

// Waits until the socket of `c` is ready for `eventos` or `prazo` passes.
Espera esperar(const PGconn* c, short eventos, long long prazo) {
  const int fd = PQsocket(c);
  if (fd < 0) return Espera::kErro;
  for (;;) {
    int ms = -1;
    if (prazo != kSemPrazo) {
      const long long resta = prazo - agora_ms();
      if (resta <= 0) return Espera::kExpirou;
      ms = resta > INT_MAX ? INT_MAX : static_cast<int>(resta);
    }
    pollfd p{fd, eventos, 0};
    const int k = poll(&p, 1, ms);
    if (k > 0) return Espera::kPronto;
    if (k == 0) continue;  // the deadline is checked at the top
    if (errno != EINTR) return Espera::kErro;
  }
}

// Drives a connection started by PQconnectStart or PQresetStart to its
// end, never past `prazo`. libpq's connect_timeout is not applied on this
// path: the deadline here is what bounds it.
Fim concluir(PGconn* c, bool repor, long long prazo) {
  PostgresPollingStatusType s = PGRES_POLLING_WRITING;
  for (;;) {
    if (s == PGRES_POLLING_OK) break;
    if (s == PGRES_POLLING_FAILED) return Fim::kFalhou;
    const Espera e = esperar(c, s == PGRES_POLLING_READING ? POLLIN : POLLOUT, prazo);
    if (e == Espera::kExpirou) return Fim::kExpirou;
    if (e == Espera::kErro) return Fim::kFalhou;
    s = repor ? PQresetPoll(c) : PQconnectPoll(c);
  }
  // Sends never block from here on: a peer that stopped reading cannot
  // hold the counter either.
  if (PQsetnonblocking(c, 1) != 0) return Fim::kFalhou;
  return Fim::kPronto;
}

bool sucesso(const PGresult* x) {
  const ExecStatusType s = PQresultStatus(x);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

// Pushes what libpq holds to send, then collects the answer.
Fim responder(PGconn* c, long long prazo, PGresult** r) {
  *r = nullptr;
  for (;;) {
    const int f = PQflush(c);
    if (f == 0) break;
    if (f < 0) return Fim::kFalhou;
    // The server may be sending while we write: read it, or both sides
    // could wait on full buffers.
    const Espera e = esperar(c, POLLOUT | POLLIN, prazo);
    if (e == Espera::kExpirou) return Fim::kExpirou;
    if (e == Espera::kErro || !PQconsumeInput(c)) return Fim::kFalhou;
  }
  PGresult* guardado = nullptr;
  for (;;) {
    while (!PQisBusy(c)) {
      PGresult* x = PQgetResult(c);
      if (!x) {
        *r = guardado;
        return guardado ? Fim::kPronto : Fim::kFalhou;
      }
      const ExecStatusType s = PQresultStatus(x);
      if (s == PGRES_COPY_IN || s == PGRES_COPY_OUT || s == PGRES_COPY_BOTH) {
        // The caller goes on with the copy: no further result comes now.
        PQclear(guardado);
        *r = x;
        return Fim::kPronto;
      }
      // The first failure is the one that tells why; else the last answer.
      if (!guardado) {
        guardado = x;
      } else if (sucesso(guardado)) {
        PQclear(guardado);
        guardado = x;
      } else {
        PQclear(x);
      }
    }
    const Espera e = esperar(c, POLLIN, prazo);
    if (e == Espera::kExpirou || e == Espera::kErro || !PQconsumeInput(c)) {
      PQclear(guardado);
      return e == Espera::kExpirou ? Fim::kExpirou : Fim::kFalhou;
    }
  }
}

// The value of `chave` in libpq's parsed options (nullptr when unset).
const char* valor_de(const PQconninfoOption* o, const char* chave) {
  for (; o && o->keyword; ++o) {
    if (std::strcmp(o->keyword, chave) == 0) return o->val && *o->val ? o->val : nullptr;
  }
  return nullptr;
}

// Frees parsed options after wiping the password they may hold.
void libertar(PQconninfoOption* o) {
  for (PQconninfoOption* k = o; k && k->keyword; ++k) {
    if (std::strcmp(k->keyword, "password") == 0 && k->val) explicit_bzero(k->val, std::strlen(k->val));
  }
  PQconninfoFree(o);
}

std::string frase_destino(const char* host, const char* porta, const char* base, const char* utilizador) {
  std::string s = "Base de dados em ";
  s += host && *host ? host : "(servidor por omissao)";
  s += " porta ";
  s += porta && *porta ? porta : "5432";
  s += " (base ";
  s += base && *base ? base : (utilizador && *utilizador ? utilizador : "(por omissao)");
  s += ", utilizador ";
  s += utilizador && *utilizador ? utilizador : "(por omissao)";
  s += ")";
  return s;
}

}  // namespace

long long agora_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

long long espera_ms(const std::string& texto) {
  char* queixa = nullptr;
  PQconninfoOption* o = PQconninfoParse(texto.c_str(), &queixa);
  if (queixa) {
    explicit_bzero(queixa, std::strlen(queixa));
    PQfreemem(queixa);
  }
  long long s = kEsperaSegundos;
  if (const char* v = valor_de(o, "connect_timeout")) {
    char* fim = nullptr;
    const long long n = std::strtoll(v, &fim, 10);
    // As libpq reads it: a whole number of seconds, below 2 taken as 2.
    if (fim != v && *fim == '\0' && n > 0) s = n < 2 ? 2 : n;
  }
  libertar(o);
  return s * 1000;
}

Fim ligar(const std::string& texto, long long prazo, PGconn** c) {
  const long long espera = espera_ms(texto);
  const std::string segundos = std::to_string(espera / 1000), ms = std::to_string(espera);
  std::vector<const char*> chaves, valores;
  for (const Opcao& o : kOpcoesPorOmissao) {
    chaves.push_back(o.chave);
    const bool prazo_do_texto =
        std::strcmp(o.chave, "connect_timeout") == 0 || std::strcmp(o.chave, "tcp_user_timeout") == 0;
    valores.push_back(!prazo_do_texto                                ? o.valor
                      : std::strcmp(o.chave, "connect_timeout") == 0 ? segundos.c_str()
                                                                     : ms.c_str());
  }
  // The text last: what it gives (its own connect_timeout, keepalives...)
  // wins over the defaults above, as libpq applies later values over
  // earlier ones.
  chaves.push_back("dbname");
  valores.push_back(texto.c_str());
  chaves.push_back(nullptr);
  valores.push_back(nullptr);
  *c = PQconnectStartParams(chaves.data(), valores.data(), 1);
  if (!*c) return Fim::kFalhou;
  if (PQstatus(*c) == CONNECTION_BAD) return Fim::kFalhou;
  return concluir(*c, false, prazo);
}

Fim religar(PGconn* c, long long prazo) {
  if (!PQresetStart(c)) return Fim::kFalhou;
  return concluir(c, true, prazo);
}

Fim pedir(PGconn* c, const char* sql, int n, const char* const* valores, const int* tamanhos,
          const int* formatos, long long prazo, PGresult** r) {
  *r = nullptr;
  if (!PQsendQueryParams(c, sql, n, nullptr, valores, tamanhos, formatos, 0)) return Fim::kFalhou;
  return responder(c, prazo, r);
}

Fim pedir_texto(PGconn* c, const char* sql, long long prazo, PGresult** r) {
  *r = nullptr;
  if (!PQsendQuery(c, sql)) return Fim::kFalhou;
  return responder(c, prazo, r);
}

std::string destino(const PGconn* c) {
  if (!c) return destino_por_omissao();
  return frase_destino(PQhost(c), PQport(c), PQdb(c), PQuser(c));
}

std::string destino_por_omissao() {
  PQconninfoOption* o = PQconndefaults();
  const std::string s =
      frase_destino(valor_de(o, "host"), valor_de(o, "port"), valor_de(o, "dbname"), valor_de(o, "user"));
  libertar(o);
  return s;
}

bool texto_legivel(const std::string& texto) {
  char* queixa = nullptr;
  PQconninfoOption* o = PQconninfoParse(texto.c_str(), &queixa);
  if (queixa) {
    explicit_bzero(queixa, std::strlen(queixa));
    PQfreemem(queixa);
  }
  libertar(o);
  return o != nullptr;
}

bool tem_senha(const std::string& texto) {
  char* queixa = nullptr;
  PQconninfoOption* o = PQconninfoParse(texto.c_str(), &queixa);
  if (queixa) {
    // The complaint may quote the text, password and all.
    explicit_bzero(queixa, std::strlen(queixa));
    PQfreemem(queixa);
  }
  // A text libpq cannot read is never sent; take it as holding one.
  const bool tem = !o || valor_de(o, "password") != nullptr;
  libertar(o);
  return tem;
}

void apagar(std::string* s) {
  if (!s->empty()) explicit_bzero(&(*s)[0], s->size());
  s->clear();
  s->shrink_to_fit();
}

}  // namespace pg_ligacao
