// The copies of a shop folder: copiar and restaurar of tolvenar_loja.
//
// A copy is a folder named by its local date and time under the copies'
// folder, holding the register "data_cliente.dat", the journal "Diario de
// operacoes.csv" (when the shop has one) and "data_config.dat" as they
// stood at one instant between two operations (trinco.h), or, on a
// database register, the configuration and a pg_dump of the database
// ("base_de_dados.dump"); and "manifesto.txt" with each file's size and
// SHA-256. It is written under a hidden name, checked, and only then named,
// so a copy's folder is always a whole copy.
#pragma once

#include <string>

#include "loja/loja.h"

namespace loja {

// copiar p.pasta [p.destino] --manter p.manter. Says on standard output in
// one line what it copied (exit status 0), or on standard error why not
// (1). Never shows a password.
int copiar(const Pedido& p);

// restaurar p.copia p.pasta: checks the copy against its manifest, refuses
// while a terminal works in the folder, keeps the files it replaces in a
// folder "antes-do-restauro-AAAA-MM-DD_hhmmss" inside it, and puts the
// copy's files back byte for byte. On a database copy it puts the
// configuration back and says how to restore the database with pg_restore.
int restaurar(const Pedido& p);

// The SHA-256 of the file at `path` as 64 lower-case hex digits and its
// size; false with errno when it cannot be read.
bool sha256_ficheiro(const std::string& path, std::string* hex, unsigned long long* tamanho);

}  // namespace loja
