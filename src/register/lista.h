// The customer list: "Lista de clientes.csv" and the printed list.
#pragma once

constexpr const char* kFicheiroLista = "Lista de clientes.csv";
constexpr const char* kErroLista = "\n\n\t\tErro ao criar ficheiro excel de clientes\n\n\n\t\t\tENTER\n";

// Writes every active record after the register's first line into the list
// file and prints the same list, each ending with the exact total of the
// listed balances. A file that cannot be opened ends the program through the
// console error stop.
void imprimir_lista();
