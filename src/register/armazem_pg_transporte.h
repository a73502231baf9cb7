// Moving a shop between its files and the database its counters share, and
// checking the books on the database: the work of tolvenar_base (and of the
// database's benchmark), never of the terminal, so a library of its own
// (tolvenar_register_pg_io) that the terminal does not link. The check
// lives here because it reads every row as the export writes it.
//
// None of these calls has the operation's wait (armazem_pg.h): a million
// lines take their time, and only the dead peer's TCP options
// (pg_ligacao.h) bound them. Like the register's own calls, each first
// settles the change in doubt, is resent once over a new connection when
// the first one broke, and leaves base.ultimo_erro() saying why it failed.
#pragma once

#include <string>

#include "register/armazem_pg.h"
#include "register/conferencia.h"

// Reads the register file `registo_path` (and the journal file
// `diario_path`, unless it is "") into `base`, a database that holds no
// card and no journal line yet, keeping every line's place and exact
// bytes, so that exportar_ficheiros() gives the same files back byte for
// byte until a change is made. Imported journal lines count as base's
// counter's. All or nothing: false with *erro (one console line) changes
// nothing.
bool importar_ficheiros(ArmazemPg& base, const std::string& registo_path, const std::string& diario_path,
                        std::string* erro);

// Writes the register and the journal of `base` as the files the terminal
// keeps: the lines imported and not changed since, byte for byte; the
// others as the file register and the file journal write them (and, once
// the register has changed, every register line ending CR LF, as each
// rewrite of the file does). Each file is replaced durably (files.h: a new
// file written, fsynced and renamed over the old, then the folder fsynced).
// False with *erro when either could not be read or written.
bool exportar_ficheiros(ArmazemPg& base, const std::string& registo_path, const std::string& diario_path,
                        std::string* erro);

// The books of `base` checked as conferir_ficheiros() checks the files
// (conferencia.h): the journal's seals row by row, each row as the
// exported journal holds it (an imported line's own bytes, else the line
// with its name as the register file writes it; a heading counted first
// when the journal was started on the server), and every active card's
// balance against its last journal line. One snapshot, read in batches.
// False when the database could not be read (base.ultimo_erro() says why).
bool conferir_base(ArmazemPg& base, Conferencia* c);
