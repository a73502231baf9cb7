// The printed customer list: the list the register writes into
// "Lista de clientes.csv" (register/lista.h), line for line on the receipt
// printer, under its heading and over its total.
#pragma once

#include <vector>

#include "register/armazem.h"
#include "register/lista.h"

// The list of register `a`: the list file written and the same list
// printed, ending with the exact total of the listed balances, or with
// "Lista incompleta: erro ao ler os clientes" when the register could not
// be read to its end (the list file then stays as it was). A list the
// terminal cannot go on from (kSemFicheiro, kParagem: the list file cannot
// be created, the register cannot be opened or is damaged) ends the
// terminal through the console error stop with its message (kErroLista,
// Armazem::paragem); so these two are never returned.
ResultadoLista imprimir_lista(Armazem& a);

// The same, from the register file beside the terminal.
ResultadoLista imprimir_lista();

// The same, from customers already read (a database's), in their order.
ResultadoLista imprimir_lista(const std::vector<LinhaLista>& linhas);
