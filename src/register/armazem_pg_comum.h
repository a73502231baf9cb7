// What the sources of ArmazemPg share: a statement's parameters, the
// values of a result's rows, the server's words and a file's lines. The
// class's own core (armazem_pg.cpp) defines them; its schema
// (armazem_pg_esquema.cpp), its operations (armazem_pg_operacoes.cpp) and
// the files' import and export (armazem_pg_transporte.cpp) use them.
// Nothing outside those sources includes this.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "register/armazem_pg.h"
#include "register/diario.h"

// A statement's parameter: text, or bytes sent as they are (bytea).
struct ArmazemPg::Valor {
  std::string dados;
  bool nulo = false;
  bool binario = false;
};

// The columns of a journal line, in the order movimento_de() reads them.
#define COLUNAS_MOVIMENTO "numero, quando, op, refere, cartao, nome, montante, creditado, antes, depois"

namespace armazem_pg {

using Valor = ArmazemPg::Valor;

// A parameter: text; a number; bytes (bytea); NULL; a boolean; a number or
// NULL for none; a number or NULL for 0.
inline Valor p_texto(std::string s) { return Valor{std::move(s), false, false}; }
inline Valor p_num(long long v) { return Valor{std::to_string(v), false, false}; }
inline Valor p_bytes(std::string_view s) { return Valor{std::string(s), false, true}; }
inline Valor p_nulo() { return Valor{std::string(), true, false}; }
inline Valor p_logico(bool b) { return Valor{b ? "true" : "false", false, false}; }
inline Valor p_opcional(const std::optional<std::int64_t>& v) { return v ? p_num(*v) : p_nulo(); }
inline Valor p_zero_nulo(long long v) { return v != 0 ? p_num(v) : p_nulo(); }

// The number in row `linha`, column `coluna` of `r` (0 for NULL).
std::int64_t inteiro(const PGresult* r, int linha, int coluna);

// A bytea column in the text form the server gives ("\x" and hex digits).
std::string bytes_de(const PGresult* r, int linha, int coluna);

// A name (UTF-8 in the database) as the register file writes it: in the
// encoding estado.nomes names (`nomes` its text; NULL: as it is). A name
// with a character Windows-1252 lacks stays UTF-8.
std::string nome_no_ficheiro(const std::string& nome, const PGresult* nomes);

// The journal line in row `linha` of a result whose first columns are
// COLUNAS_MOVIMENTO.
Movimento movimento_de(const PGresult* r, int linha);

// The server's words from a libpq message, as they are: its first line,
// without the "connection to server ... failed: " that libpq puts before
// them (the place is said apart). libpq's messages never hold the
// password, so nothing in them is hidden or changed.
std::string motivo(const char* mensagem);

// A file's lines with their line ends, as the register's reader takes
// them (LineReader): in a file that holds an LF, LF and CR LF end a line
// and any other CR is the line's own, but for one as the very last byte;
// in a file without LF, a lone CR (or CR LF) ends a line. "" for a last
// line left open. Both views point into the text given to partir_linhas().
struct LinhaFicheiro {
  std::string_view texto, fim;
};

std::vector<LinhaFicheiro> partir_linhas(std::string_view s);

// Replaces `path` durably with `conteudo` (files.h), keeping the old file's
// owner and permissions. False with *erro (one console line) when it could
// not.
bool gravar_ficheiro(const std::string& path, const std::string& conteudo, std::string* erro);

}  // namespace armazem_pg
