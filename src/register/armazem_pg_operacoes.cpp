// The terminal's operations on the database: the changes (each one
// transaction through ArmazemPg::mudar) and the reads (each through
// ArmazemPg::ler), and the register as the screens see it (Armazem).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/charset.h"
#include "register/armazem_pg.h"
#include "register/armazem_pg_comum.h"
#include "register/dinheiro.h"
#include "register/registo.h"

using armazem_pg::bytes_de;
using armazem_pg::inteiro;
using armazem_pg::movimento_de;
using armazem_pg::nome_no_ficheiro;
using armazem_pg::p_bytes;
using armazem_pg::p_nulo;
using armazem_pg::p_num;
using armazem_pg::p_texto;

// A name holding the separator or a line break would split the register line built below, so it is
// refused before mudar is called. The card's place, its number's uniqueness and its journal line
// are all settled inside the one transaction.
Feito ArmazemPg::registar(const std::string& op_id, int cartao, const std::string& nome) {
  if (cartao < 1 || nome.find_first_of("#\r\n") != std::string::npos) {
    erro_ = "cartao ou nome invalido";
    return Feito{};
  }
  // In this and the other changes the lambda runs the statements and fills m, the journal line, or
  // sets f->r to a refusal. A refusal still returns Passo::kFeito, because the statements did run;
  // another Passo is a failure and is handed up as it came.
  return mudar(op_id, true, [&](Movimento* m, Feito* f) {
    // The line as the file register appends it ("0", not "0.00"), the name
    // in the file's encoding.
    std::string no_ficheiro = nome;
    // ASCII characters have the same bytes in UTF-8 and in Windows-1252, so the file's encoding is
    // asked for only when it can make a difference.
    if (!charset::is_ascii(nome)) {
      Resultado n(nullptr, PQclear);
      const Passo q = correr("SELECT nomes FROM estado", {}, PGRES_TUPLES_OK, &n);
      if (q != Passo::kFeito) return q;
      no_ficheiro = nome_no_ficheiro(nome, n.get());
    }
    // Card 12 with the name Ana gives 1#12#0#Ana#. The leading 1 is also the byte procurar looks
    // for in rows that are not live.
    const std::string linha = "1#" + std::to_string(cartao) + "#0#" + no_ficheiro + "#";
    // The first card of an empty register comes after a heading line, as
    // in a shop's file: the list passes over the first line.
    Resultado r = executar(
        "INSERT INTO cartoes (ordem, ativo, linha)"
        " SELECT 0, false, $1 WHERE NOT EXISTS (SELECT 1 FROM cartoes)",
        {p_bytes(kCabecalhoRegisto)});
    // On a register that already has rows the INSERT adds none and still ends in PGRES_COMMAND_OK,
    // so this leaves only on a real failure.
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return falhou(r.get());
    // The new row goes last: after a heading at ordem 0 it gets 1, after a last row at 41 it gets
    // 42. nome_ficheiro stays NULL when the file's bytes are the same as nome's, which is how
    // readers know to use nome itself.
    r = executar(
        "INSERT INTO cartoes (ordem, ativo, cartao, saldo, nome, linha, nome_ficheiro)"
        " VALUES ((SELECT COALESCE(max(ordem), 0) + 1 FROM cartoes), true, $1, 0, $2, $3, $4)",
        {p_num(cartao), p_bytes(nome), p_bytes(linha),
         no_ficheiro == nome ? p_nulo() : p_bytes(no_ficheiro)});
    // The statement went through executar, so that its error can be read here. 23505 is the
    // SQLSTATE of any unique violation, a clash on ordem included, so the constraint's name is
    // compared too: only cartoes_ativo_unico means that the number belongs to a live card.
    if (r && PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      const char* estado = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
      const char* regra = PQresultErrorField(r.get(), PG_DIAG_CONSTRAINT_NAME);
      if (estado && std::strcmp(estado, "23505") == 0 && regra &&
          std::strcmp(regra, "cartoes_ativo_unico") == 0) {
        f->r = Resposta::kJaExiste;
        return Passo::kFeito;
      }
    }
    // A missing result and the errors not recognised above end here as failures.
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return falhou(r.get());
    m->op = Operacao::kRegisto;
    m->cartao = cartao;
    m->nome = nome;
    // A new card has no balance before this line, so antes is left alone.
    m->depois = 0;
    return Passo::kFeito;
  });
}

namespace {

// After an UPDATE ... RETURNING <before>, <after>, nome that changed one
// card: the journal line's balances and name.
void mudado(const PGresult* r, Movimento* m) {
  // Row 0 is read without a check, so callers first make sure that the UPDATE returned a row. The
  // columns are taken by position, which fixes the order of their RETURNING lists.
  m->antes = inteiro(r, 0, 0);
  m->depois = inteiro(r, 0, 1);
  m->nome = bytes_de(r, 0, 2);
}

}  // namespace

// Only creditado moves the balance; compra goes to the journal as montante. With compra 1000 and
// creditado 100 on a balance of 200, the line gets antes 200, depois 300 and montante 1000.
Feito ArmazemPg::creditar(const std::string& op_id, int cartao, std::int64_t compra, std::int64_t creditado) {
  return mudar(op_id, true, [&](Movimento* m, Feito* f) {
    // The balance before comes from the row as the statement found it (the
    // self-join's copy), the cap is checked on the balance the database
    // holds: no value read earlier by this counter is trusted.
    Resultado r(nullptr, PQclear);
    // Check and change are one statement, so no other change can come between them. linha is
    // cleared because its bytes still show the old balance.
    Passo p = correr(
        "UPDATE cartoes c SET saldo = c.saldo + $2, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo AND c.saldo + $2 <= $3"
        " RETURNING o.saldo, c.saldo, c.nome",
        {p_num(cartao), p_num(creditado), p_num(kSaldoMaximo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    // No row means either that there is no live card of this number or that the cap stood in the
    // way; the UPDATE does not say which, so the card is read again.
    if (PQntuples(r.get()) == 0) {
      p = correr("SELECT saldo FROM cartoes WHERE cartao = $1 AND ativo", {p_num(cartao)}, PGRES_TUPLES_OK,
                 &r);
      if (p != Passo::kFeito) return p;
      f->r = PQntuples(r.get()) == 0 ? Resposta::kNaoEncontrado : Resposta::kAcimaDoMaximo;
      // Refused at the cap, the card keeps its balance, and the caller gets that balance as both
      // antes and depois.
      if (PQntuples(r.get()) == 1) f->antes = f->depois = inteiro(r.get(), 0, 0);
      return Passo::kFeito;
    }
    m->op = Operacao::kCredito;
    m->cartao = cartao;
    m->montante = compra;
    m->creditado = creditado;
    mudado(r.get(), m);
    return Passo::kFeito;
  });
}

// A payment larger than the balance takes what there is: 500 on a balance of 300 leaves 0,
// journalled as antes 300, depois 0, montante 500. The balance is therefore no ground for refusal,
// and what really moved is depois less antes, not montante.
Feito ArmazemPg::pagar(const std::string& op_id, int cartao, std::int64_t montante) {
  return mudar(op_id, true, [&](Movimento* m, Feito* f) {
    Resultado r(nullptr, PQclear);
    const Passo p = correr(
        "UPDATE cartoes c SET saldo = GREATEST(c.saldo - $2, 0), linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo RETURNING o.saldo, c.saldo, c.nome",
        {p_num(cartao), p_num(montante)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    // GREATEST keeps the balance from going below zero without filtering rows, so an empty result
    // can only mean that no live card has this number.
    if (PQntuples(r.get()) == 0) {
      f->r = Resposta::kNaoEncontrado;
      return Passo::kFeito;
    }
    m->op = Operacao::kPagamento;
    m->cartao = cartao;
    m->montante = montante;
    mudado(r.get(), m);
    return Passo::kFeito;
  });
}

// The row stays, with its balance, and only stops being live, so antes and depois are equal in the
// journal line. The unique index covers live rows alone, which frees the number for a new
// registar.
Feito ArmazemPg::anular(const std::string& op_id, int cartao) {
  return mudar(op_id, true, [&](Movimento* m, Feito* f) {
    Resultado r(nullptr, PQclear);
    const Passo p = correr(
        "UPDATE cartoes c SET ativo = false, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo RETURNING o.saldo, c.saldo, c.nome",
        {p_num(cartao)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) == 0) {
      f->r = Resposta::kNaoEncontrado;
      return Passo::kFeito;
    }
    m->op = Operacao::kAnulacao;
    m->cartao = cartao;
    mudado(r.get(), m);
    return Passo::kFeito;
  });
}

// Reverses this counter's newest credit or payment and nothing older: when that one is already
// reversed the answer is a refusal, not a step back to the one before. Both preparar_estorno and
// fazer_estorno come through here, so the question and the deed follow the same rules.
Feito ArmazemPg::estornar(const std::string& op_id, Recusa* recusa, Movimento* original) {
  *recusa = Recusa::kNenhuma;
  // Kept outside the lambda so that the operation found can be handed to the caller after mudar
  // returns.
  Movimento o;
  Feito feito = mudar(op_id, true, [&](Movimento* m, Feito* f) {
    *recusa = Recusa::kNenhuma;
    // Sets the reason for the caller and the answer for mudar together, so that neither is given
    // without the other.
    const auto recusar = [&](Recusa porque) {
      *recusa = porque;
      f->r = Resposta::kRecusado;
      return Passo::kFeito;
    };
    Resultado r(nullptr, PQclear);
    Passo p = correr("SELECT " COLUNAS_MOVIMENTO
                     " FROM diario WHERE balcao = $1 AND op IN ('CREDITO', 'PAGAMENTO', 'TRANSFERENCIA')"
                     " ORDER BY ordem DESC LIMIT 1",
                     {p_texto(balcao_)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) == 0) return recusar(Recusa::kSemOperacao);
    o = movimento_de(r.get(), 0);
    // Transfers are in the query's list so that they can be refused here. Left out of it, a
    // transfer would be skipped and an older operation reversed in its place.
    if (o.op == Operacao::kTransferencia) return recusar(Recusa::kTransferencia);
    // The amount to move back is worked out from the two balances, and the journal's columns allow
    // NULL in either.
    if (!o.antes || !o.depois) return recusar(Recusa::kSemOperacao);
    // Only an annulment later in the journal than the original counts. The number may have been
    // annulled and registered again since, and then the live card is not the one the operation was
    // made on; an annulment from before the original says nothing about it.
    p = correr(
        "SELECT EXISTS (SELECT 1 FROM diario WHERE op = 'ESTORNO' AND refere = $1),"
        " EXISTS (SELECT 1 FROM diario WHERE op = 'ANULACAO' AND cartao = $2"
        "  AND ordem > (SELECT ordem FROM diario WHERE numero = $1))",
        {p_num(o.numero), p_num(o.cartao)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0) return recusar(Recusa::kJaEstornada);
    if (std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0) return recusar(Recusa::kCartaoAnulado);

    // What the original moved, moved back, on the balance held now; the
    // cap only stops the reversal of a payment (estorno.cpp).
    const std::int64_t movido = *o.depois - *o.antes;
    // A credit from 200 to 300 gives movido 100, which is taken off; a payment from 300 to 0 gives
    // -300, which puts 300 back. The result may not go below zero in either case, while the cap is
    // tested only for a negative movido, so that a card already above it can still have a credit
    // reversed.
    p = correr(
        "UPDATE cartoes c SET saldo = c.saldo - $2, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo"
        " AND c.saldo - $2 >= 0 AND (c.saldo - $2 <= $3 OR $2 >= 0) RETURNING o.saldo, c.saldo, c.nome",
        {p_num(o.cartao), p_num(movido), p_num(kSaldoMaximo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    // The UPDATE does not tell which condition failed, so the balance is read and the sum done
    // again.
    if (PQntuples(r.get()) == 0) {
      p = correr("SELECT saldo FROM cartoes WHERE cartao = $1 AND ativo", {p_num(o.cartao)}, PGRES_TUPLES_OK,
                 &r);
      if (p != Passo::kFeito) return p;
      if (PQntuples(r.get()) == 0) return recusar(Recusa::kCartaoAnulado);
      // With 40 on the card and movido 100 the result would be -60: the credit has been spent. If
      // the result is not negative, the cap was what stopped it.
      return recusar(inteiro(r.get(), 0, 0) - movido < 0 ? Recusa::kSaldoGasto : Recusa::kAcimaDoMaximo);
    }
    // refere ties this line to the original; the search for an earlier reversal above and
    // estorno_de both go by it.
    m->op = Operacao::kEstorno;
    m->refere = o.numero;
    m->cartao = o.cartao;
    mudado(r.get(), m);
    return Passo::kFeito;
  });
  // Copied after a refusal too, so the caller can show which operation was refused. When none was
  // found it is an empty Movimento.
  if (original) *original = o;
  return feito;
}

// Journals an event that leaves the balances alone. An operation that moves money is turned away,
// since this path would write its line without touching the card.
Feito ArmazemPg::anotar(const std::string& op_id, Operacao op, long refere, int cartao) {
  if (op != Operacao::kReimpressao && op != Operacao::kGaveta && op != Operacao::kFecho) {
    erro_ = "operacao que muda saldos";
    return Feito{};
  }
  // The other changes pass true here; this one passes false, as it does not write to cartoes.
  return mudar(op_id, false, [&](Movimento* m, Feito*) {
    Resultado r(nullptr, PQclear);
    // The name comes from the journal line referred to, else from the live card, else it is empty.
    // COALESCE over subqueries gives one row even when neither is found, so row 0 can be read
    // below.
    Passo p = correr(
        "SELECT COALESCE((SELECT nome FROM diario WHERE numero = $1),"
        " (SELECT nome FROM cartoes WHERE cartao = $2 AND ativo), '\\x'::bytea)",
        {p_num(refere), p_num(cartao)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    m->op = op;
    m->refere = refere;
    m->cartao = cartao;
    m->nome = bytes_de(r.get(), 0, 0);
    return Passo::kFeito;
  });
}

Resposta ArmazemPg::consultar(int cartao, Cliente* c) {
  bool achado = false;
  const bool ok = ler([&] {
    Resultado r(nullptr, PQclear);
    const Passo p = correr("SELECT nome, saldo FROM cartoes WHERE cartao = $1 AND ativo", {p_num(cartao)},
                           PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    // The partial unique index allows one live card per number, so there is one row or none; with
    // none, c is left untouched.
    achado = PQntuples(r.get()) == 1;
    if (achado) {
      c->cartao = cartao;
      c->nome = bytes_de(r.get(), 0, 0);
      c->saldo = inteiro(r.get(), 0, 1);
    }
    return Passo::kFeito;
  });
  // ler tells only that it failed; the state of the connection decides which answer the caller
  // gets.
  if (!ok) return ligado() ? Resposta::kErro : Resposta::kSemLigacao;
  return achado ? Resposta::kOk : Resposta::kNaoEncontrado;
}

namespace {

// Takes number, name and balance by position, so the queries of clientes and procurar must keep
// that order.
void clientes_de(const PGresult* r, std::vector<Cliente>* v) {
  v->clear();
  for (int k = 0; k < PQntuples(r); ++k) {
    Cliente c;
    c.cartao = static_cast<int>(inteiro(r, k, 0));
    c.nome = bytes_de(r, k, 1);
    c.saldo = inteiro(r, k, 2);
    v->push_back(std::move(c));
  }
}

}  // namespace

bool ArmazemPg::clientes(std::vector<Cliente>* lista) {
  return ler([&] {
    Resultado r(nullptr, PQclear);
    const Passo p =
        correr("SELECT cartao, nome, saldo FROM cartoes WHERE ativo ORDER BY ordem", {}, PGRES_TUPLES_OK, &r);
    if (p == Passo::kFeito) clientes_de(r.get(), lista);
    return p;
  });
}

// Besides the live cards this searches rows whose stored line begins with 1, live or not. anular
// clears linha, so a card annulled through it is no longer found. The rows are all fetched and
// then filtered here, not in the SQL.
bool ArmazemPg::procurar(std::string_view procurado, std::vector<Cliente>* achados) {
  return ler([&] {
    // A row kept only as a line may have no number or balance in its columns; COALESCE gives 0 for
    // those. For the cut, a NUL as the fourth byte gives position 4 and keeps the first 3.
    Resultado r(nullptr, PQclear);
    // The name is cut at its first NUL byte, as the file search reads it as
    // a C string. Which names hold the text, accents and capitals aside, is
    // told here by the same rule as the file search's (charset::holds).
    const Passo p = correr(
        "SELECT COALESCE(cartao, 0), n, COALESCE(saldo, 0) FROM (SELECT ordem, cartao, saldo,"
        " CASE WHEN position('\\x00'::bytea IN nome) > 0"
        " THEN substring(nome FROM 1 FOR position('\\x00'::bytea IN nome) - 1) ELSE nome END AS n"
        " FROM cartoes WHERE ativo OR (linha IS NOT NULL AND substring(linha FROM 1 FOR 1) = "
        "'\\x31'::bytea)) a ORDER BY ordem",
        {}, PGRES_TUPLES_OK, &r);
    if (p == Passo::kFeito) {
      clientes_de(r.get(), achados);
      const std::string chave = charset::fold(procurado);
      achados->erase(std::remove_if(achados->begin(), achados->end(),
                                    [&](const Cliente& c) {
                                      // An empty key removes nothing, so an empty search gives the
                                      // whole set.
                                      return !chave.empty() &&
                                             charset::fold(c.nome).find(chave) == std::string::npos;
                                    }),
                     achados->end());
    }
    return p;
  });
}

// The journal reads share this path. The SQL must select COLUNAS_MOVIMENTO, which movimento_de
// reads by position, and linhas is cleared only once the query has succeeded, so a failed read
// leaves the caller's vector as it was.
bool ArmazemPg::ler_movimentos(const char* sql, const std::vector<Valor>& valores,
                               std::vector<Movimento>* linhas) {
  return ler([&] {
    Resultado r(nullptr, PQclear);
    const Passo p = correr(sql, valores, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    linhas->clear();
    for (int k = 0; k < PQntuples(r.get()); ++k) linhas->push_back(movimento_de(r.get(), k));
    return p;
  });
}

// Imported headings and lines that are no operation have no numero and are left out here, though
// the table keeps them.
bool ArmazemPg::diario(std::vector<Movimento>* linhas) {
  return ler_movimentos("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE numero IS NOT NULL ORDER BY ordem",
                        {}, linhas);
}

// Newest first, unlike diario and periodo, so that the limit keeps the latest lines and drops the
// oldest.
bool ArmazemPg::historico(int cartao, std::size_t maximo, std::vector<Movimento>* linhas) {
  return ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                        " FROM diario WHERE cartao = $1 AND numero IS NOT NULL"
                        " ORDER BY ordem DESC LIMIT $2",
                        {p_num(cartao), p_num(static_cast<long long>(maximo))}, linhas);
}

// Where counter $1's day close period starts: after its last FECHO; a
// counter that never closed on the database starts after the last FECHO of
// the journal imported from the files (imported lines have no op_id), so
// that its first close does not count again what the files closed already.
#define DESDE_O_ULTIMO_FECHO                                                     \
  "COALESCE((SELECT max(ordem) FROM diario WHERE balcao = $1 AND op = 'FECHO')," \
  " (SELECT max(ordem) FROM diario WHERE op = 'FECHO' AND op_id IS NULL), 0)"

// With this counter's last FECHO at ordem 40 and another counter's at 55, the counter's own period
// starts after 40 and takes its own lines only; the other form starts after 55, the last close by
// anyone.
bool ArmazemPg::periodo(bool so_este_balcao, std::vector<Movimento>* linhas) {
  if (so_este_balcao) {
    return ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                          " FROM diario WHERE balcao = $1 AND numero IS NOT NULL"
                          " AND ordem > " DESDE_O_ULTIMO_FECHO " ORDER BY ordem",
                          {p_texto(balcao_)}, linhas);
  }
  return ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                        " FROM diario WHERE numero IS NOT NULL"
                        " AND ordem > COALESCE((SELECT max(ordem) FROM diario WHERE op = 'FECHO'), 0)"
                        " ORDER BY ordem",
                        {}, linhas);
}

// ---- The terminal's register ----

Resposta ArmazemPg::verificar_novo(int cartao) {
  Cliente c;
  const Resposta r = consultar(cartao, &c);
  // The answer is turned round: a card found is the obstacle. It holds only for the moment of
  // asking, since another counter may take the number before registar runs, and there the unique
  // index decides.
  if (r == Resposta::kOk) return Resposta::kJaExiste;
  return r == Resposta::kNaoEncontrado ? Resposta::kOk : r;
}

// The list and the day close's totals pass over the register's first line,
// as the file register's do (its heading, whatever it holds).
#define DEPOIS_DA_PRIMEIRA "ordem > (SELECT min(ordem) FROM cartoes)"

// The rows are gathered first and written only after the read has ended well, so a failed read
// puts nothing in saida.
ResultadoLista ArmazemPg::listar(SaidaLista& saida) {
  std::vector<LinhaLista> linhas;
  const bool lido = ler([&] {
    Resultado r(nullptr, PQclear);
    // The list file holds every name's bytes as the register file has them.
    Passo p = correr(
        "SELECT cartao, COALESCE(nome_ficheiro, nome), saldo, linha FROM cartoes WHERE ativo "
        "AND " DEPOIS_DA_PRIMEIRA " ORDER BY ordem",
        {}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    // Starts afresh each time the lambda runs, so that no row is listed twice.
    linhas.clear();
    for (int k = 0; k < PQntuples(r.get()); ++k) {
      LinhaLista l;
      l.centimos = inteiro(r.get(), k, 2);
      Registo reg;
      // An operation clears linha, so a changed card takes the other branch, as does a line that
      // does not parse; their texts are made from the columns. l.centimos comes from the column in
      // both cases.
      if (!PQgetisnull(r.get(), k, 3) && parse_record(bytes_de(r.get(), k, 3), &reg)) {
        // The line as the file holds it, so that the list shows what the
        // file register's list shows.
        l.cartao = reg.cartao_texto;
        l.saldo = reg.saldo_texto;
        l.nome = reg.nome;
      } else {
        l.cartao = std::to_string(inteiro(r.get(), k, 0));
        l.saldo = texto_euros(l.centimos);
        l.nome = bytes_de(r.get(), k, 1);
      }
      linhas.push_back(std::move(l));
    }
    return p;
  });
  if (!lido) {
    if (!consola_) {
      std::fprintf(stderr, "Erro ao ler os clientes: %s\n", erro_.c_str());
      std::fflush(stderr);
    }
    return sem_ligacao() ? ResultadoLista::kSemLigacao : ResultadoLista::kErroLeitura;
  }
  return escrever_lista(linhas, saida);
}

bool ArmazemPg::ultimo_recibo(Movimento* original, bool* achado) {
  std::vector<Movimento> v;
  *achado = false;
  // Annulments count here although estornar does not look at them, so the last receipt need not be
  // of an operation that can be reversed.
  if (!ler_movimentos("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE balcao = $1"
                      " AND op IN ('CREDITO', 'PAGAMENTO', 'ANULACAO', 'TRANSFERENCIA')"
                      " ORDER BY ordem DESC LIMIT 1",
                      {p_texto(balcao_)}, &v)) {
    return false;
  }
  if (!v.empty()) {
    *original = v.front();
    *achado = true;
  }
  return true;
}

// Returns false only when the read failed. No reversal is a good answer, told by *estorno at 0.
bool ArmazemPg::estorno_de(long numero, long* estorno) {
  std::vector<Movimento> v;
  *estorno = 0;
  if (!ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                      " FROM diario WHERE op = 'ESTORNO' AND refere = $1 ORDER BY ordem LIMIT 1",
                      {p_num(numero)}, &v)) {
    return false;
  }
  if (!v.empty()) *estorno = v.front().numero;
  return true;
}

Feito ArmazemPg::anotar(const std::string& op_id, Operacao op, const Movimento* refere) {
  // Without a line to refer to, both numbers are 0 and the journal line normally gets an empty
  // name.
  return anotar(op_id, op, refere ? refere->numero : 0, refere ? refere->cartao : 0);
}

// Asks whether a reversal would be accepted by running estornar itself with ensaio_ set, under a
// new op_id that is not kept. The flag has to come down before the next change, which would
// otherwise run under it too.
Resposta ArmazemPg::preparar_estorno(Movimento* original, Recusa* recusa) {
  ensaio_ = true;
  const Feito f = estornar(novo_op_id(), recusa, original);
  ensaio_ = false;
  // A refusal is a good answer to this question: the caller finds the reason in recusa, and only
  // the other failures come back as they are.
  return f.r == Resposta::kRecusado ? Resposta::kOk : f.r;
}

// The original passed in is not used: estornar finds the operation again inside the transaction
// and applies its checks to it. estorno is filled only on kOk.
Feito ArmazemPg::fazer_estorno(const std::string& op_id, const Movimento&, Recusa* recusa,
                               Movimento* estorno) {
  const Feito f = estornar(op_id, recusa);
  if (f.r == Resposta::kOk) *estorno = escrito_;
  return f;
}

// Both cards change in one transaction, so the money is not lost or doubled between them. With
// 1000 on the old card and 250 on the new, the old one's line goes from 1000 to 0 and the new
// one's from 250 to 1250, both with montante 1000; the old card stops being live.
Feito ArmazemPg::transferir(const std::string& op_id, int antigo, int novo, RecusaTransferencia* recusa,
                            Movimento* saida, Movimento* entrada) {
  *recusa = RecusaTransferencia::kNenhuma;
  RecusaTransferencia porque = RecusaTransferencia::kNenhuma;
  const Feito feito = mudar(op_id, true, [&](Movimento* m, Feito* f) {
    // Cleared on entry, so that a reason from an earlier run of the lambda does not outlive it.
    porque = RecusaTransferencia::kNenhuma;
    const auto recusar = [&](RecusaTransferencia r) {
      porque = r;
      f->r = Resposta::kRecusado;
      return Passo::kFeito;
    };
    // The balances as the database holds them under the shop's lock: the
    // refusals are told from them, the changes made relative to them.
    Resultado r(nullptr, PQclear);
    Passo p = correr("SELECT cartao, saldo FROM cartoes WHERE ativo AND cartao IN ($1, $2)",
                     {p_num(antigo), p_num(novo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    // The rows come in no set order, so they are matched by number. A card that is not live stays
    // empty here and reaches verificar_transferencia as a null pointer.
    std::optional<std::int64_t> sa, sn;
    for (int k = 0; k < PQntuples(r.get()); ++k) {
      if (inteiro(r.get(), k, 0) == antigo) sa = inteiro(r.get(), k, 1);
      if (inteiro(r.get(), k, 0) == novo) sn = inteiro(r.get(), k, 1);
    }
    const RecusaTransferencia v =
        verificar_transferencia(antigo, novo, sa ? &*sa : nullptr, sn ? &*sn : nullptr);
    if (v != RecusaTransferencia::kNenhuma) return recusar(v);
    // The old card goes first because the amount to move is the balance this UPDATE found on it.
    p = correr(
        "UPDATE cartoes c SET saldo = 0, ativo = false, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo AND c.saldo > 0 RETURNING o.saldo, c.saldo, "
        "c.nome",
        {p_num(antigo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    if (PQntuples(r.get()) != 1) return recusar(RecusaTransferencia::kAntigoInativo);
    m->op = Operacao::kTransferencia;
    m->cartao = antigo;
    mudado(r.get(), m);
    // mudado has just set antes, so it can be read without a test.
    const std::int64_t movido = *m->antes;
    m->montante = movido;
    p = correr(
        "UPDATE cartoes c SET saldo = c.saldo + $2, linha = NULL FROM cartoes o"
        " WHERE o.ordem = c.ordem AND c.cartao = $1 AND c.ativo AND c.saldo + $2 <= $3"
        " RETURNING o.saldo, c.saldo, c.nome",
        {p_num(novo), p_num(movido), p_num(kSaldoMaximo)}, PGRES_TUPLES_OK, &r);
    if (p != Passo::kFeito) return p;
    // The old card is already emptied in this transaction, so a refusal from here on must not be
    // committed.
    if (PQntuples(r.get()) != 1) return recusar(RecusaTransferencia::kAcimaDoMaximo);
    Movimento e;
    e.op = Operacao::kTransferencia;
    e.cartao = novo;
    e.montante = movido;
    mudado(r.get(), &e);
    // m has room for one journal line; the new card's line travels in segunda_.
    segunda_ = e;
    return Passo::kFeito;
  });
  *recusa = porque;
  if (feito.r == Resposta::kOk) {
    *saida = escrito_;
    *entrada = escrito_par_;
  }
  return feito;
}

bool ArmazemPg::movimento(long numero, Movimento* m, bool* achado) {
  std::vector<Movimento> v;
  *achado = false;
  // numero is unique in the journal, so there is one line or none; none is told by achado, not by
  // the return value.
  if (!ler_movimentos("SELECT " COLUNAS_MOVIMENTO " FROM diario WHERE numero = $1", {p_num(numero)}, &v))
    return false;
  if (!v.empty()) {
    *m = v.front();
    *achado = true;
  }
  return true;
}

bool ArmazemPg::periodo(std::vector<Movimento>* linhas) { return periodo(true, linhas); }

// The lines of all counters since this counter's own last close. Other counters may have closed
// within that time, so their FECHO lines are left out. The counter's name is still passed, because
// DESDE_O_ULTIMO_FECHO uses $1.
bool ArmazemPg::periodo_loja(std::vector<Movimento>* linhas) {
  return ler_movimentos("SELECT " COLUNAS_MOVIMENTO
                        " FROM diario WHERE numero IS NOT NULL AND op <> 'FECHO'"
                        " AND ordem > " DESDE_O_ULTIMO_FECHO " ORDER BY ordem",
                        {p_texto(balcao_)}, linhas);
}

bool ArmazemPg::saldos(std::int64_t* total, long* cartoes) {
  return ler([&] {
    Resultado r(nullptr, PQclear);
    // PostgreSQL sums bigint as numeric, hence the cast, and a sum over no rows is NULL, hence the
    // 0. The first line is passed over as in listar, so that the total agrees with the list.
    const Passo p = correr(
        "SELECT COALESCE(sum(saldo), 0)::bigint, count(*) FROM cartoes WHERE ativo AND " DEPOIS_DA_PRIMEIRA,
        {}, PGRES_TUPLES_OK, &r);
    if (p == Passo::kFeito) {
      *total = inteiro(r.get(), 0, 0);
      *cartoes = static_cast<long>(inteiro(r.get(), 0, 1));
    }
    return p;
  });
}
