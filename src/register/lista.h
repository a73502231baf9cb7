// The customer list: "Lista de clientes.csv" and the printed list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kFicheiroLista = "Lista de clientes.csv";
constexpr const char* kErroLista = "\n\n\t\tErro ao criar ficheiro excel de clientes\n\n\n\t\t\tENTER\n";

// How the list went.
enum class ResultadoLista {
  kFeita,         // the list file replaced and the list printed, with the total
  kErroLeitura,   // the register could not be read to its end
  kErroGravacao,  // the list file could not be written whole
  kSemLigacao,    // the register could not be reached: nothing written, nothing printed
};

// One customer as the list shows it: the card and balance as texts (the
// file register's fields as they stand) and the balance in cents for the
// total.
struct LinhaLista {
  std::string cartao, saldo, nome;
  std::int64_t centimos = 0;
};

// Writes every active record after the register's first line into the list
// file and prints the same list, each ending with the exact total of the
// listed balances. A field holding ";" or a double quote is quoted in the
// list file as the journal quotes it (a double quote doubled); every other
// field stands as it is, and the printed list shows every field as it is.
// The list file is replaced durably (files.h) with the register's owner and
// permissions, so a failed list leaves the last whole one in place. When the register cannot be read to its
// end, the printed list ends with "Lista incompleta: erro ao ler os clientes" instead of a total that would
// be wrong, and the list file is not replaced. A list file that cannot be created (its folder not writable, a
// folder of its name) ends the program through the console error stop before anything prints.
ResultadoLista imprimir_lista();

// The same list from customers already read (a database's), in their
// order: the list file replaced durably beside the register file
// (kFicheiroRegisto gives its owner and permissions when it exists; in a
// folder without one, "data_config.dat" does) and the list printed, as
// imprimir_lista() makes them from the same records.
ResultadoLista imprimir_lista(const std::vector<LinhaLista>& linhas);
