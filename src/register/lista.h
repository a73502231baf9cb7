// The customer list: "Lista de clientes.csv" and the printed list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* kFicheiroLista = "Lista de clientes.csv";
// The list file cannot be created (kSemFicheiro): the terminal cannot go on.
constexpr const char* kErroLista = "\n\n\t\tErro ao criar ficheiro excel de clientes\n\n\n\t\t\tENTER\n";

// How the list went.
enum class ResultadoLista {
  kFeita,         // the list file replaced and the list printed, with the total
  kErroLeitura,   // the register could not be read to its end
  kErroGravacao,  // the list file could not be written whole
  kSemLigacao,    // the register could not be reached: nothing written, nothing printed
  // The terminal cannot go on, and its caller stops with the message:
  kSemFicheiro,  // the list file cannot be created (kErroLista): nothing written, nothing printed
  kParagem,      // the register cannot be opened or is damaged: paragem_do_registo() (registo.h)
};

// One customer as the list shows it: the card and balance as texts (the
// file register's fields as they stand) and the balance in cents for the
// total.
struct LinhaLista {
  std::string cartao, saldo, nome;
  std::int64_t centimos = 0;
};

// Where the list goes besides its file: the printed list
// (recibos/lista_impressa.h). The register calls comecar() once the list
// file is begun, linha() for each listed customer as the file shows it, and
// at the end either incompleta() (the register could not be read to its
// end) or total() with the exact total of the listed balances ("%.2f").
class SaidaLista {
 public:
  virtual ~SaidaLista() = default;
  virtual void comecar() = 0;
  virtual void linha(std::string_view cartao, std::string_view saldo, std::string_view nome) = 0;
  virtual void incompleta() = 0;
  virtual void total(const std::string& euros) = 0;
};

// Writes every active record after the register's first line into the list
// file and gives the same list to `saida`, each ending with the exact total
// of the listed balances. A field holding ";" or a double quote is quoted in
// the list file as the journal quotes it (a double quote doubled); every
// other field stands as it is, and `saida` gets every field as it is. The
// list file is replaced durably (files.h) with the register's owner and
// permissions, so a failed list leaves the last whole one in place. When
// the register cannot be read to its end, `saida` is told the list is
// incomplete instead of a total that would be wrong, and the list file is
// not replaced. A list file that cannot be created (its folder not
// writable, a folder of its name): kSemFicheiro before `saida` hears of
// anything. A register that cannot be opened: kParagem, likewise; one
// damaged past reading (kErroLinhaLonga): kParagem where the damage is,
// `saida` told nothing more and the list file not replaced.
ResultadoLista escrever_lista(SaidaLista& saida);

// The same list from customers already read (a database's), in their
// order: the list file replaced durably beside the register file
// (kFicheiroRegisto gives its owner and permissions when it exists; in a
// folder without one, "data_config.dat" does) and the list given to
// `saida`, as escrever_lista(saida) makes them from the same records
// (kSemFicheiro likewise; never kParagem).
ResultadoLista escrever_lista(const std::vector<LinhaLista>& linhas, SaidaLista& saida);
