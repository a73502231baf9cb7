// The register in the files beside the terminal: "data_cliente.dat" with
// its scratch copy "temp_cliente.dat" (registo.h) and the journal
// "Diario de operacoes.csv" (diario.h), exactly as the terminal has always
// kept them. One terminal per folder, so the operation identities are not
// needed and not kept: the folder's lock (workdir_lock.h) is what makes a
// change happen once.
//
// A card's operation is one look-up pass: consultar() opens the register
// and copies the lines before the card's record into the scratch file; the
// change writes the card's new line there, journals it (appended and
// fsynced before the commit, taken back if the commit fails) and commits
// the pass; terminar() copies the rest and leaves the register as it was.
// The pass lives in the register globals of funcoes.h (cliente, temp,
// texto, flag_atraso).
#pragma once

#include "register/armazem.h"

class ArmazemFicheiro : public Armazem {
 public:
  // kErroLeitura: the register could not be read to its end before the
  // card was found (the pass is closed, flag_atraso 1). kNaoEncontrado:
  // the scratch file holds the whole register, ready for registar().
  Resposta consultar(int cartao, Cliente* c) override;
  Resposta verificar_novo(int cartao) override;
  // `nome` in UTF-8 (as the keyboard types it), written in the encoding
  // the register's names use (codificacao_do_registo: Windows-1252 for a
  // register with no name beyond ASCII yet, so the list file opens right in
  // a spreadsheet on Windows); a name with a character Windows-1252 lacks
  // stays UTF-8. kErroDiario (with erro) or kErroGravacao: nothing
  // registered.
  Feito registar(const std::string& op_id, int cartao, const std::string& nome) override;
  // Each acts on the card it is given: the one the open pass found, or,
  // when the operation was begun on another card (or is over), that card
  // looked up anew (kNaoEncontrado when it has no active record, nothing
  // changed). Each: kErroDiario (with erro), kErroLeitura or kErroGravacao
  // when the change could not be saved, nothing changed.
  Feito creditar(const std::string& op_id, int cartao, std::int64_t compra, std::int64_t creditado) override;
  Feito pagar(const std::string& op_id, int cartao, std::int64_t montante) override;
  Feito anular(const std::string& op_id, int cartao) override;
  void terminar() override;

  ResultadoLista listar(SaidaLista& saida) override;
  bool procurar(std::string_view texto, std::vector<Cliente>* achados) override;
  bool historico(int cartao, std::size_t maximo, std::vector<Movimento>* linhas) override;
  bool ultimo_recibo(Movimento* original, bool* achado) override;
  bool estorno_de(long numero, long* estorno) override;
  // kErroDiario (with erro) when the journal could not take the line.
  Feito anotar(const std::string& op_id, Operacao op, const Movimento* refere) override;
  Resposta preparar_estorno(Movimento* original, Recusa* recusa) override;
  Feito fazer_estorno(const std::string& op_id, const Movimento& original, Recusa* recusa,
                      Movimento* estorno) override;
  Feito transferir(const std::string& op_id, int antigo, int novo, RecusaTransferencia* recusa,
                   Movimento* saida, Movimento* entrada) override;
  bool movimento(long numero, Movimento* m, bool* achado) override;
  bool periodo(std::vector<Movimento>* linhas) override;
  // The files are this counter's alone: no name, no shop's lines.
  std::string balcao_partilhado() const override { return ""; }
  bool periodo_loja(std::vector<Movimento>* linhas) override {
    linhas->clear();
    return true;
  }
  bool saldos(std::int64_t* total, long* cartoes) override;
  bool sem_ligacao() const override { return false; }
  // paragem_do_registo() (registo.h).
  Status paragem() const override;

 private:
  // Writes the card's new line, journals `m` and finishes the pass.
  Feito gravar(const std::string& linha, Movimento* m);
  Movimento movimento(Operacao op, std::int64_t antes, std::int64_t depois) const;
  // The open pass at card `numero`'s record: kOk, or why not (the pass
  // then closed).
  Resposta no_cartao(int numero);

  Cliente atual_;        // the card the open pass found
  std::string linha_;    // its record line, every byte
  bool aberto_ = false;  // a pass stands at atual_'s record, not yet changed
};
