// The journal's start-up check, which settles what a stop left from the
// mark alone and tells a register that does not hold the journal's newest
// change, and the reading of its seals.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/lines.h"
#include "register/diario.h"
#include "register/diario_interno.h"
#include "register/registo.h"
#include "register/selo.h"

namespace {

using diario::cortar_diario;
using diario::limpar_marca;
using diario::Marca;

void dizer(std::vector<std::string>* linhas, const std::string& s) { linhas->push_back(s); }

// The mark of an operation a stop left unfinished into *m: true when there
// is one, whole. A mark that cannot be read is said; one that does not read
// back was cut short while it was written, before its line was, so there
// is nothing of it in the journal: it is emptied.
bool marca_pendente(Marca* m, std::vector<std::string>* ditos) {
  std::string texto;
  if (!files::read_all(files::calls(), kFicheiroPendente, O_RDONLY, &texto).ok()) {
    if (errno != ENOENT) {
      char msg[256];
      std::snprintf(msg, sizeof msg, "Erro ao ler %s (erro %d)", kFicheiroPendente, errno);
      dizer(ditos, msg);
    }
    return false;
  }
  if (texto.empty()) return false;
  if (!diario::ler_marca(texto, m)) {
    limpar_marca();
    return false;
  }
  return true;
}

// What the journal holds from where the line of mark `m` starts, into
// *escrito, and into *nosso whether that is the start of the bytes the
// mark appends (so nothing was changed there since). False with errno
// when the journal cannot be read.
bool escrito_desde_a_marca(const Marca& m, std::string* escrito, bool* nosso) {
  const long long tamanho = diario::tamanho_diario();
  bool lido = tamanho >= 0;
  *nosso = lido && tamanho >= m.inicio && tamanho - m.inicio <= static_cast<long long>(m.bytes.size());
  if (*nosso && tamanho > m.inicio) {
    const files::Calls& f = files::calls();
    const int fd = f.open(kFicheiroDiario, O_RDONLY | O_CLOEXEC, 0);
    lido = fd >= 0;
    if (lido) {
      escrito->resize(static_cast<std::size_t>(tamanho - m.inicio));
      const long long k = diario::ler_em(fd, &(*escrito)[0], escrito->size(), m.inicio);
      const int erro = errno;
      f.close(fd);
      errno = erro;
      lido = k == static_cast<long long>(escrito->size());
      if (k >= 0 && !lido) errno = EIO;
    }
    *nosso = lido && m.bytes.compare(0, escrito->size(), *escrito) == 0;
  }
  return lido;
}

// Whether the line of mark `m`, of which the journal holds `escrito`, goes,
// into *retirar: when the register it announced was not committed (the
// register is still the file the operation found), or, for an operation
// that changes no register, when the line is not whole. False when the
// register's identity cannot be told: said, and nothing decided.
bool retirar_a_linha(const Marca& m, const std::string& escrito, bool* retirar,
                     std::vector<std::string>* ditos) {
  *retirar = false;
  if (escrito.empty()) return true;
  if (m.registo) {
    diario::IdRegisto agora;
    if (const Status s = diario::identidade_registo(&agora); !s.ok()) {
      dizer(ditos, s.message());
      return false;
    }
    *retirar = agora == m.antes;
    return true;
  }
  // Changes no register: the line, once whole, is the operation made.
  const std::size_t fim = m.bytes.size() >= 2 && m.bytes.compare(m.bytes.size() - 2, 2, "\r\n") == 0 ? 2 : 1;
  *retirar = escrito.size() + fim < m.bytes.size();
  return true;
}

// Cuts the journal back to where the line of mark `m` starts, and says
// what went: an operation whose register never changed, or a line cut
// short. False when the cut fails: said, and left pending for the next
// line (diario::adiar_corte).
bool cortar_a_linha(const Marca& m, const std::string& escrito, std::vector<std::string>* ditos) {
  if (Status s = cortar_diario(m.inicio); !s.ok()) {
    dizer(ditos, s.message());
    diario::adiar_corte(m.inicio);
    return false;
  }
  char msg[256];
  if (m.registo && escrito == m.bytes) {
    std::snprintf(msg, sizeof msg,
                  "Diario de operacoes: operacao %ld (%s, cartao %d) nao chegou ao registo e foi retirada",
                  m.numero, nome_operacao(static_cast<Operacao>(m.op)), m.cartao);
    dizer(ditos, msg);
  } else {
    dizer(ditos, "Diario de operacoes: linha incompleta no fim removida (paragem a meio de uma escrita)");
  }
  return true;
}

// Settles the operation the mark names, if any (see diario.h). Its line
// goes when the register it announced was not committed, or, for an
// operation that changes no register, when the line is not whole;
// otherwise it stays. False when the line had to go and could not be cut:
// said, and the cut is made before the next line is appended.
bool resolver_marca(std::vector<std::string>* ditos) {
  Marca m;
  if (!marca_pendente(&m, ditos)) return true;
  std::string escrito;  // what the journal holds from where the line starts
  bool nosso = false;
  char msg[256];
  if (!escrito_desde_a_marca(m, &escrito, &nosso)) {
    std::snprintf(msg, sizeof msg, "Erro ao ler o diario de operacoes (erro %d)", errno);
    dizer(ditos, msg);
    return true;
  }
  if (!nosso) {
    // Changed by hand since: nothing there is known to be the operation's.
    std::snprintf(
        msg, sizeof msg,
        "Diario de operacoes: operacao %ld interrompida, mas o diario mudou depois; deixado como esta",
        m.numero);
    dizer(ditos, msg);
    limpar_marca();
    return true;
  }
  bool retirar = false;
  if (!retirar_a_linha(m, escrito, &retirar, ditos)) return true;  // the mark stays for the next start
  if (retirar && !cortar_a_linha(m, escrito, ditos)) return false;
  limpar_marca();
  return true;
}

// Whether the register holds an annulled record of the card `m` annulled,
// with the balance it had: 1 yes, 0 no, -1 when the register could not be
// read to its end.
int anulado_no_registo(const Movimento& m) {
  LineReader* f = abrir_registo_leitura();
  std::string linha;
  Registo r;
  bool achado = false;
  while (!achado && ler_linha(f, &linha)) {
    if (linha.empty() || linha[0] != '0') continue;
    linha[0] = '1';  // its fields read as an active record's
    achado = parse_record(linha, &r) && r.cartao_valido && r.cartao == m.cartao &&
             (!m.antes || r.saldo == *m.antes);
  }
  const bool erro = !achado && f->error() != 0;
  f->close();
  if (erro) return -1;
  return achado ? 1 : 0;
}

// Whether the register holds what the journal's newest change `m` left: 1
// yes, 0 no, -1 when it cannot be told.
int confere_com_registo(const Movimento& m) {
  Registo r;
  switch (m.op) {
    case Operacao::kCredito:
    case Operacao::kPagamento:
    case Operacao::kEstorno: {
      if (!m.depois) return -1;
      bool achado = false;
      if (!procurar_cartao(m.cartao, &r, &achado).ok()) return -1;
      return achado && r.saldo == *m.depois ? 1 : 0;
    }
    case Operacao::kRegisto: {
      bool achado = false;
      if (!procurar_cartao(m.cartao, &r, &achado).ok()) return -1;
      return achado ? 1 : 0;
    }
    case Operacao::kAnulacao:
      return anulado_no_registo(m);
    case Operacao::kTransferencia: {
      // The card the balance left: annulled at 0.00; the card it went to:
      // active at its balance after.
      if (!m.depois) return -1;
      if (m.refere > m.numero) {
        Movimento saida = m;
        saida.antes = 0;
        return anulado_no_registo(saida);
      }
      bool achado = false;
      if (!procurar_cartao(m.cartao, &r, &achado).ok()) return -1;
      return achado && r.saldo == *m.depois ? 1 : 0;
    }
    default:
      return 1;
  }
}

// What the start-up check reads of the journal's end.
struct FimDoDiario {
  Movimento ultima;         // the journal's newest change of the register
  bool tem_ultima = false;  // whether there is one
  bool sem_fim = false;     // the last line has no line end
  bool inteira = false;     // that line holds every field all the same
  long numero_sem_fim = 0;  // that line's number
};

// Reads *fim from the journal's newest lines. False with errno on a read
// error.
bool ler_fim_do_diario(FimDoDiario* fim) {
  return diario::ler_para_tras([&](std::string_view l, bool falta_fim) {
    Movimento m;
    const bool ok = ler_movimento(l, &m);
    if (falta_fim) {
      fim->sem_fim = true;
      fim->inteira = ok;
      fim->numero_sem_fim = m.numero;
    }
    if (ok && diario::muda_registo(m.op)) {
      fim->ultima = m;
      fim->tem_ultima = true;
      return false;
    }
    return true;
  });
}

// Gives the journal's last line, operation `numero`, whole but for its line
// end, the line end it lost, durably; says so, or the error.
void acabar_ultima_linha(long numero, std::vector<std::string>* ditos) {
  diario::Estado e;
  const files::Calls& c = files::calls();
  bool ok = diario::estado_diario(&e);
  if (ok && !e.fecho.empty()) {
    const int fd = c.open(kFicheiroDiario, O_WRONLY | O_APPEND | O_CLOEXEC, 0);
    ok = fd >= 0;
    if (ok) {
      ok = files::write_all(c, fd, e.fecho.data(), e.fecho.size()) >= 0 && c.fsync(fd) == 0;
      const int erro = errno;
      c.close(fd);
      errno = erro;
    }
  }
  char msg[256];
  if (ok) {
    std::snprintf(msg, sizeof msg,
                  "Diario de operacoes: operacao %ld sem fim de linha; fim de linha acrescentado", numero);
  } else {
    std::snprintf(msg, sizeof msg, "%s", texto_falha_diario(errno).c_str());
  }
  dizer(ditos, msg);
}

}  // namespace

std::vector<std::string> verificar_diario(std::string* desacordo) {
  std::vector<std::string> ditos;
  if (desacordo != nullptr) desacordo->clear();
  repor_diario();
  char msg[256];
  if (!resolver_marca(&ditos)) return ditos;

  // The journal's newest change, and a last line without its line end.
  FimDoDiario fim;
  if (!ler_fim_do_diario(&fim)) {
    std::snprintf(msg, sizeof msg, "Erro ao ler o diario de operacoes (erro %d)", errno);
    dizer(&ditos, msg);
    return ditos;
  }
  if (fim.sem_fim && fim.inteira) {
    // Every field is there: the line was written, only its end is missing.
    acabar_ultima_linha(fim.numero_sem_fim, &ditos);
  } else if (fim.sem_fim) {
    // Not known to be anything this terminal left unfinished: never cut.
    dizer(&ditos, "Diario de operacoes: ultima linha incompleta, deixada como esta");
  }
  // (A register that cannot be opened is the start-up's own stop, not a
  // story told differently.)
  if (fim.tem_ultima && files::can_open(files::calls(), kFicheiroRegisto, O_RDONLY) &&
      confere_com_registo(fim.ultima) == 0) {
    std::snprintf(msg, sizeof msg, "Registo e diario nao conferem: operacao %ld", fim.ultima.numero);
    dizer(&ditos, msg);
    if (desacordo != nullptr) *desacordo = msg;
  }
  return ditos;
}

bool conferir_selos(ResultadoSelos* selos, const std::function<void(const Movimento&)>& cada) {
  *selos = ResultadoSelos{};
  ConferirSelos conferir;
  LineReader f;
  if (const Status s = f.open(kFicheiroDiario); !s.ok()) return s.code() == ENOENT;
  std::string l;
  Movimento m;
  while (f.read(&l)) {
    if (!cada) {
      conferir.linha(l);
    } else if (conferir.linha(l, &m)) {
      cada(m);
    }
  }
  const int erro = f.error();
  f.close();
  *selos = conferir.fim();
  errno = erro;
  return erro == 0;
}

std::string quebra_no_diario() {
  ResultadoSelos r;
  if (!conferir_selos(&r) || r.quebra == Quebra::kNenhuma) return "";
  return "Diario alterado fora do terminal: linha " + std::to_string(r.linha_quebra);
}
