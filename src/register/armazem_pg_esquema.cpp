// The database's schema, one step per version, and the bringing of a
// database up to this program's version (ArmazemPg::preparar_esquema).
#include <cstring>
#include <string>

#include "register/armazem_pg.h"
#include "register/armazem_pg_comum.h"

using armazem_pg::inteiro;

namespace {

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
// ('UTF-8' or 'WINDOWS-1252', platform/charset.h), seen in the file by
// importar_ficheiros() (armazem_pg_transporte.h). A database that already held cards keeps NULL there: its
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

}  // namespace

bool ArmazemPg::preparar_esquema(std::string* porque) {
  Resultado r(nullptr, PQclear);
  if (correr("SET client_min_messages = warning", {}, PGRES_COMMAND_OK, &r) != Passo::kFeito ||
      correr("BEGIN", {}, PGRES_COMMAND_OK, &r) != Passo::kFeito ||
      correr(kTrancaEsquema, {}, PGRES_TUPLES_OK, &r) != Passo::kFeito ||
      correr("SELECT to_regclass('versao') IS NOT NULL", {}, PGRES_TUPLES_OK, &r) != Passo::kFeito) {
    *porque = "erro ao ler o esquema (" + motivo_ + ")";
    return false;
  }
  int versao = 0;
  if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0) {
    if (correr("SELECT numero FROM versao", {}, PGRES_TUPLES_OK, &r) != Passo::kFeito ||
        PQntuples(r.get()) != 1) {
      *porque = "tabela versao ilegivel";
      return false;
    }
    versao = static_cast<int>(inteiro(r.get(), 0, 0));
  }
  if (versao > kVersao) {
    // Tables of a newer program may mean what this one cannot know: writing
    // them could break the rules that program keeps.
    *porque = "esquema na versao " + std::to_string(versao) + ", mais recente que a versao " +
              std::to_string(kVersao) + " deste programa: atualize o programa";
    return false;
  }
  for (int v = versao; v < kVersao; ++v) {
    // Several statements in one fixed text, which takes no parameters and
    // so no value from outside.
    if (correr_texto(kPassosEsquema[v]) != Passo::kFeito) {
      *porque = "erro ao criar o esquema versao " + std::to_string(v + 1) + " (" + motivo_ + ")";
      return false;
    }
  }
  if (correr("COMMIT", {}, PGRES_COMMAND_OK, &r) != Passo::kFeito) {
    *porque = "erro ao gravar o esquema (" + motivo_ + ")";
    return false;
  }
  return true;
}
