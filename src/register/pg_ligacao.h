// Calls to a PostgreSQL server that never wait past a deadline, whatever
// the server or the network does: a backend that stopped answering, a
// cable pulled with no reset, a machine gone. Each call is sent without
// blocking and its answer waited for with poll() on libpq's socket until
// the deadline; past it the call gives up and the connection is taken for
// broken (the next use connects again).
//
// The connection also gets, unless its text gives its own, libpq's options
// for a dead peer (kOpcoesPorOmissao): TCP keepalives for an idle
// connection and tcp_user_timeout for data the peer never acknowledges.
//
// Passwords: nothing here keeps a copy of the connection text; libpq keeps
// the password inside the connection, for as long as it may connect again.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace pg_ligacao {

// The longest the counter waits for the server in one operation (its
// connection, each statement and the commit together), in seconds, unless
// line 8 gives connect_timeout.
constexpr int kEsperaSegundos = 5;

// The options given under the connection text (the text's own values win):
// connect_timeout, keepalives, keepalives_idle, keepalives_interval,
// keepalives_count and tcp_user_timeout (ms; the wait's length unless the
// text sets connect_timeout, then that many seconds).
struct Opcao {
  const char* chave;
  const char* valor;
};
constexpr Opcao kOpcoesPorOmissao[] = {
    {"connect_timeout", "5"},     {"keepalives", "1"},       {"keepalives_idle", "2"},
    {"keepalives_interval", "1"}, {"keepalives_count", "2"}, {"tcp_user_timeout", "5000"},
};

// Milliseconds on a clock that never goes back (CLOCK_MONOTONIC). A
// deadline is a value of this clock; kSemPrazo waits for ever.
long long agora_ms();
constexpr long long kSemPrazo = -1;

// The wait of one operation in ms for connection text `texto`: its
// connect_timeout as libpq reads it (seconds; below 2 counts as 2), else
// kEsperaSegundos; also when the text cannot be read or gives 0 or no
// number (libpq's "wait for ever" is no wait for a counter).
long long espera_ms(const std::string& texto);

// How a call ended.
enum class Fim {
  kPronto,   // done: the answer (which may be the server's error) is there
  kExpirou,  // the deadline passed first
  kFalhou,   // the connection failed (PQerrorMessage says why)
};

// Connects with `texto` (libpq's "keyword=value ..." or a URI) over
// kOpcoesPorOmissao, waiting until `prazo`. *c gets the connection
// (nullptr only when out of memory), also when it failed: PQhost() and the
// others still name where it went. kPronto leaves it in non-blocking mode.
Fim ligar(const std::string& texto, long long prazo, PGconn** c);

// Connects `c` again with the same options (PQresetStart), waiting until
// `prazo`; the old connection is closed first, which also ends what it was
// waiting for on the server.
Fim religar(PGconn* c, long long prazo);

// Sends one statement with its parameters (PQsendQueryParams; `n` may be
// 0) and waits for its answer until `prazo`. kPronto: *r holds the result
// (the first that is not a success, else the last). Otherwise *r is
// nullptr and the connection must not be used again until religar().
Fim pedir(PGconn* c, const char* sql, int n, const char* const* valores, const int* tamanhos,
          const int* formatos, long long prazo, PGresult** r);

// The same for a fixed text of several statements without parameters
// (PQsendQuery).
Fim pedir_texto(PGconn* c, const char* sql, long long prazo, PGresult** r);

// Where `c` goes, for messages: "Base de dados em HOST porta PORT (base
// DB, utilizador USER)", from libpq's own parsed options; never the
// connection text or the password.
std::string destino(const PGconn* c);

// The same where no connection could be made of the text: libpq's
// defaults (the PG* variables).
std::string destino_por_omissao();

// Whether libpq can read connection text `texto` (its complaint, which may
// quote the text, is wiped and never shown).
bool texto_legivel(const std::string& texto);

// Whether connection text `texto` itself holds a password (a "password"
// keyword, or one in a URI). The parsed copy is wiped before it is freed.
bool tem_senha(const std::string& texto);

// Overwrites the bytes of *s (a text that may hold a password), then
// empties it and gives its memory back.
void apagar(std::string* s);

}  // namespace pg_ligacao
