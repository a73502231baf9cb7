#include "register/lista.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "funcoes.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/status.h"
#include "register/dinheiro.h"
#include "register/registo.h"

namespace {

// The counter's configuration (shell/config.h).
constexpr const char* kFicheiroConfiguracao = "data_config.dat";

bool escrever_lista(void* c, const char* dados, std::size_t n) {
  return files::write_all(files::calls(), static_cast<files::Replacement*>(c)->fd, dados, n) >= 0;
}

// One field of the list file: as it is, unless it holds ";" or a double
// quote, which would split it into two columns in a spreadsheet; then
// quoted as the journal quotes it, a double quote doubled.
void campo(std::string* s, std::string_view v) {
  if (v.find_first_of(";\"") == std::string_view::npos) {
    s->append(v);
  } else {
    s->push_back('"');
    for (char c : v) {
      if (c == '"') s->push_back('"');
      s->push_back(c);
    }
    s->push_back('"');
  }
  s->push_back(';');
}

// One CSV line's fields, each ending with ";".
std::string campos(std::string_view a, std::string_view b, std::string_view c) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size() + 3);
  campo(&s, a);
  campo(&s, b);
  campo(&s, c);
  return s;
}

// The file whose owner, group and mode the list file gets: the register
// file; on a counter whose register is on a server and whose folder holds
// none, its configuration, which the counter's folder always holds (rather
// than a mode of the list's own, so the list follows the one rule on both).
const char* modelo_da_lista() {
  struct stat st;
  if (files::calls().stat(kFicheiroRegisto, &st) == 0) return kFicheiroRegisto;
  return kFicheiroConfiguracao;
}

// Longest card, balance and name text that the list shows; longer fields
// are cut there.
constexpr std::size_t kMaxCartao = 19;
constexpr std::size_t kMaxSaldo = 9;
constexpr std::size_t kMaxNome = 169;

// A field as the list shows it: up to its first NUL byte (the texts are C
// strings in both outputs) and at most `max` characters.
std::string_view mostrado(const std::string& campo, std::size_t max) {
  std::string_view v(campo);
  const auto nul = v.find('\0');
  if (nul != std::string_view::npos) v = v.substr(0, nul);
  if (v.size() <= max) return v;
  // A UTF-8 name is cut between two characters, so what is shown stays
  // UTF-8 and reads as the name did.
  std::size_t corte = max;
  if (charset::valid_utf8(v)) {
    while (corte > 0 && (static_cast<unsigned char>(v[corte]) & 0xC0) == 0x80) --corte;
  }
  return v.substr(0, corte);
}

std::int64_t limitar(__int128 v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// Where the list's customers come from, in order.
class Origem {
 public:
  virtual ~Origem() = default;
  // Before the first customer (once the list file is begun).
  virtual void comecar() {}
  // The next customer into *l; false at the end or on a read error.
  virtual bool proxima(LinhaLista* l) = 0;
  // Ends the reading: the read error that ended it (0: read whole).
  virtual int fechar() = 0;
  // The failure the terminal cannot go on from that the reading met.
  virtual Status paragem() const { return Status(); }
};

// The register file, as the list always read it: opened before the list
// file is begun.
class OrigemFicheiro : public Origem {
 public:
  OrigemFicheiro() { cliente = abrir_registo_leitura(); }
  void comecar() override {
    // The register's first line is passed over unparsed, whatever it holds.
    ler_linha(cliente, &excel_);
  }
  bool proxima(LinhaLista* l) override {
    while (ler_linha(cliente, &excel_)) {
      if (!parse_record(excel_, &r_)) continue;  // not status 1: neither listed nor counted
      l->cartao = r_.cartao_texto;
      l->saldo = r_.saldo_texto;
      l->nome = r_.nome;
      l->centimos = r_.saldo;
      return true;
    }
    return false;
  }
  int fechar() override {
    const int erro = cliente->error();
    cliente->close();
    cliente = nullptr;
    return erro;
  }
  Status paragem() const override { return paragem_do_registo(); }

 private:
  std::string excel_;
  Registo r_;
};

// Customers already read, whole.
class OrigemLida : public Origem {
 public:
  explicit OrigemLida(const std::vector<LinhaLista>& v) : v_(v) {}
  bool proxima(LinhaLista* l) override {
    if (k_ >= v_.size()) return false;
    *l = v_[k_++];
    return true;
  }
  int fechar() override { return 0; }

 private:
  const std::vector<LinhaLista>& v_;
  std::size_t k_ = 0;
};

ResultadoLista listar(Origem& origem, SaidaLista& saida) {
  if (!origem.paragem().ok()) {
    origem.fechar();
    return ResultadoLista::kParagem;
  }
  const files::Calls& e = files::calls();
  files::Replacement novo_lista;  // the new "Lista de clientes.csv" while the list is written
  struct stat st;
  if ((e.stat(kFicheiroLista, &st) == 0 && S_ISDIR(st.st_mode)) ||
      !files::begin_replacement(e, kFicheiroLista, modelo_da_lista(), &novo_lista).ok()) {
    origem.fechar();
    return ResultadoLista::kSemFicheiro;
  }
  LineWriter ficheiro(escrever_lista, &novo_lista);

  // The total is summed in exact cents, from each whole balance field.
  __int128 total = 0;
  origem.comecar();
  ficheiro.write_line("Numero do cartao;Numero de pontos;Nome do cliente;");
  saida.comecar();

  LinhaLista l;
  while (origem.proxima(&l)) {
    const std::string_view n_cartao = mostrado(l.cartao, kMaxCartao);
    const std::string_view n_pontos = mostrado(l.saldo, kMaxSaldo);
    const std::string_view n_nome = mostrado(l.nome, kMaxNome);
    total += l.centimos;
    ficheiro.write_line(campos(n_cartao, n_pontos, n_nome));
    saida.linha(n_cartao, n_pontos, n_nome);
  }
  const int erro_leitura = origem.fechar();

  if (erro_leitura != 0 && !origem.paragem().ok()) {
    // The stop says it; the list ends where the damage is.
    files::abandon_replacement(e, &novo_lista);
    return ResultadoLista::kParagem;
  }
  if (erro_leitura != 0) {
    // A total of the lines read so far would be wrong: say so instead.
    saida.incompleta();
    files::abandon_replacement(e, &novo_lista);
    std::fprintf(stderr, "%s\n", falha_leitura_registo(erro_leitura).message().c_str());
    std::fflush(stderr);
    return ResultadoLista::kErroLeitura;
  }
  const std::string euros = texto_euros(limitar(total));
  ficheiro.write_line("Total de saldo:    " + euros + " euros");
  saida.total(euros);

  int erro_pasta = 0;
  if (!ficheiro.flush() || !files::finish_replacement(e, &novo_lista, &erro_pasta).ok()) {
    const int erro = ficheiro.error() != 0 ? ficheiro.error() : errno;
    files::abandon_replacement(e, &novo_lista);
    std::fprintf(stderr, "Erro ao gravar %s (erro %d)\n", kFicheiroLista, erro);
    std::fflush(stderr);
    return ResultadoLista::kErroGravacao;
  }
  return ResultadoLista::kFeita;
}

}  // namespace

ResultadoLista escrever_lista(SaidaLista& saida) {
  OrigemFicheiro o;
  return listar(o, saida);
}

ResultadoLista escrever_lista(const std::vector<LinhaLista>& linhas, SaidaLista& saida) {
  OrigemLida o(linhas);
  return listar(o, saida);
}
