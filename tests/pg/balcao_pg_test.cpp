// The counter's screens on the register in a PostgreSQL database, through
// the scripted toolkit and a plain file printer, against a real server
// that this test process starts in a temporary folder of its own. Each flow
// runs on the register files and on the database, from the same customers
// made through the same register interface, and the receipts, files and
// pictures of the two are compared byte for byte and pixel for pixel.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/prctl.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "register/armazem.h"
#include "register/armazem_pg.h"
#include "register/diario.h"
#include "register/dinheiro.h"
#include "register/lista.h"
#include "register/registo.h"
#include "register/selo.h"
#include "screens/historico.h"
#include "screens/menu_operacoes.h"
#include "screens/resultado_procura.h"
#include "screens/transferir.h"
#include "screens/verificacao.h"
#include "shell/arranque.h"
#include "shell/config.h"
#include "shell/menu.h"
#include "support/child_process.h"
#include "support/field_pixels.h"
#include "support/fixed_clock.h"
#include "support/fixture.h"
#include "support/pg_server.h"
#include "support/plain_screens.h"
#include "support/scripted_toolkit.h"
#include "support/tcp_proxy.h"
#include "support/terminal_setup.h"
#include "transcript.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

const char* const T = kJanelaPrincipal;

PgServer* g_servidor = nullptr;

enum class Onde { kFicheiros, kBaseDeDados };
const Onde kAmbos[] = {Onde::kFicheiros, Onde::kBaseDeDados};

const char* nome_de(Onde o) { return o == Onde::kFicheiros ? "ficheiros" : "base de dados"; }

// The day close's last line for the register `o`: "Selo: " and the first 16
// hex digits of the newest journal line's seal (the close's own line).
std::string linha_do_selo(Onde o) {
  std::string selo;
  if (o == Onde::kBaseDeDados) {
    PGconn* bd = PQconnectdb("");
    PGresult* q = PQexec(bd, "SELECT selo FROM diario ORDER BY ordem DESC LIMIT 1");
    if (PQresultStatus(q) == PGRES_TUPLES_OK && PQntuples(q) == 1) selo = PQgetvalue(q, 0, 0);
    PQclear(q);
    PQfinish(bd);
  } else {
    const std::string d = read_file(kFicheiroDiario);
    const std::size_t fim = d.find_last_not_of("\r\n");
    if (fim != std::string::npos && fim + 1 >= kTamanhoSelo)
      selo = d.substr(fim + 1 - kTamanhoSelo, kTamanhoSelo);
  }
  EXPECT_TRUE(e_selo(selo)) << selo;
  return "[esq 1x1] Selo: " + selo.substr(0, kSeloImpresso) + "\n";
}

cv::Point meio(const Retangulo& r) { return {(r.esq + r.dir) / 2, (r.topo + r.fundo) / 2}; }

// The customers every flow starts from: card, name, purchase credited at 5 %.
struct ClienteInicial {
  int cartao;
  const char* nome;
  std::int64_t compra;
};
const ClienteInicial kClientes[] = {{57, "ANA", 20000}, {80, "ZE", 0}, {99, "MARIA JOSE", 2500}};

class Balcao : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_servidor, nullptr);
    ASSERT_TRUE(g_servidor->started());
    reset_globals();
    write_plain_pictures();
    open_main_window();
    empty_file_printer();
    set_credit_percent(5);
  }
  void TearDown() override {
    usar_armazem(nullptr);
    base_.reset();
    outra_.reset();
    reset_globals();
  }

  // Puts the register `onde` in use, without the files and journal of a
  // flow before, holding kClientes made through the register interface
  // itself; what the printer got so far is passed over.
  void abrir(Onde onde) {
    for (const char* f : {kFicheiroRegisto, kFicheiroTemp, kFicheiroDiario, kFicheiroLista}) std::remove(f);
    usar_armazem(nullptr);
    base_.reset();
    if (onde == Onde::kBaseDeDados) {
      ASSERT_TRUE(empty_database());
      std::string erro;
      base_ = ArmazemPg::abrir("", "balcao1", &erro);
      ASSERT_NE(base_, nullptr) << erro;
      usar_armazem(base_.get());
    } else {
      write_file(kFicheiroRegisto, "Estado#Cartao#Saldo#Nome#\r\n");
    }
    Armazem& a = armazem_em_uso();
    for (const ClienteInicial& k : kClientes) {
      Cliente c;
      ASSERT_EQ(a.consultar(k.cartao, &c), Resposta::kNaoEncontrado);
      ASSERT_EQ(a.registar(novo_op_id(), k.cartao, k.nome).r, Resposta::kOk);
      a.terminar();
      if (k.compra == 0) continue;
      ASSERT_EQ(a.consultar(k.cartao, &c), Resposta::kOk);
      ASSERT_EQ(a.creditar(novo_op_id(), k.cartao, k.compra, parte_creditada(k.compra, percentagem_ppm)).r,
                Resposta::kOk);
      a.terminar();
    }
    marca_ = read_file("COM1").size();
  }

  // The printer's bytes since the last call (or abrir), as a transcript.
  std::string impresso() {
    const std::string tudo = read_file("COM1");
    const std::string novo = tudo.substr(marca_);
    marca_ = tudo.size();
    return transcript::transcribe(novo);
  }

  // Card `numero` as the register in use holds it now: its balance, or -1
  // when it is not active.
  std::int64_t saldo(int numero) {
    Armazem& a = armazem_em_uso();
    Cliente c;
    const Resposta r = a.consultar(numero, &c);
    a.terminar();
    EXPECT_TRUE(r == Resposta::kOk || r == Resposta::kNaoEncontrado) << texto_resposta(r);
    return r == Resposta::kOk ? c.saldo : -1;
  }

  // ---- Script steps ----
  void valor(BotaoValor b) { press_amount_key(kit_, b); }
  void fim(BotaoValor b) { press_amount_key(kit_, b, true); }
  void digitos(const std::string& s) {
    for (char c : s) valor(c == '.' ? kValPonto : static_cast<BotaoValor>(kVal0 + (c - '0')));
  }
  void criar(BotaoCriar b) {
    const cv::Point p = meio(kCriar[b].r);
    kit_.click(T, p.x, p.y).idle(1);
  }
  // The keyboard's confirm key, the short wait after the registration and
  // the two seconds of "Cartao N registado".
  void confirmar() {
    const cv::Point p = meio(kQwerty[kQwertyConfirmar].r);
    kit_.click(kJanelaQwerty, p.x, p.y).idle(1).idle(1);
  }
  void tecla_qwerty(const char* nome) {
    for (const Botao& b : kQwerty) {
      if (std::string(b.nome) == nome) {
        const cv::Point p = meio(b.r);
        kit_.click(kJanelaQwerty, p.x, p.y).idle(1);
        return;
      }
    }
    FAIL() << "no key " << nome;
  }
  // The picture on show in the main window at this step, into *m.
  void guardar_ecra(cv::Mat* m) {
    kit_.call([this, m] { *m = kit_.last(T).clone(); });
  }

  // Runs the look-up of `numero` and the screens the script drives.
  void consultar(int numero) {
    numero_cartao = numero;
    verificar_cartao();
    EXPECT_EQ(kit_.steps_left(), 0u);
    EXPECT_EQ(cliente, nullptr);
    EXPECT_EQ(temp, nullptr);
  }

  TempWorkdir dir_{false};
  FixedClock relogio_;
  ScriptedToolkit kit_;
  std::unique_ptr<ArmazemPg> base_, outra_;
  std::size_t marca_ = 0;
};

// Whether `shown` holds, in text field `c`, exactly `texto` drawn in red
// over the plain picture of `ecra`, as mensagem_breve draws it.
bool mensagem_vermelha(const cv::Mat& shown, const char* ecra, const CampoTexto& c, const char* texto) {
  cv::Mat esperado = plain_picture(ecra);
  escrever_no_campo(esperado, texto, c, font, kVermelho, Corte::kNenhum);
  const cv::Rect r(c.area.esq, c.area.topo, c.area.dir - c.area.esq, c.area.fundo - c.area.topo);
  if (shown.empty() || shown.size() != esperado.size()) return false;
  return same_pixels(shown(r).clone(), esperado(r).clone()) &&
         !same_pixels(esperado(r).clone(), plain_picture(ecra)(r).clone());
}

// Whether `shown` holds, in text field `c`, exactly `texto` drawn in colour
// `cor` over the plain picture of `ecra`.
bool mensagem_a(const cv::Mat& shown, const char* ecra, const CampoTexto& c, const char* texto,
                const cv::Scalar& cor) {
  cv::Mat esperado = plain_picture(ecra);
  escrever_no_campo(esperado, texto, c, font, cor, Corte::kNenhum);
  const cv::Rect r(c.area.esq, c.area.topo, c.area.dir - c.area.esq, c.area.fundo - c.area.topo);
  if (shown.empty() || shown.size() != esperado.size()) return false;
  return same_pixels(shown(r).clone(), esperado(r).clone());
}

// How many times `parte` is in `tudo`.
std::size_t vezes(const std::string& tudo, const std::string& parte) {
  std::size_t n = 0;
  for (std::size_t k = tudo.find(parte); k != std::string::npos; k = tudo.find(parte, k + 1)) ++n;
  return n;
}

// The test server through `proxy` (the password given: the password file
// names the socket, not 127.0.0.1), with a wait of 2 s.
std::string pela_proxy(const TcpProxy& proxy) {
  return "host=127.0.0.1 port=" + std::to_string(proxy.port()) +
         " dbname=tolvenar user=tolvenar connect_timeout=2 password=" + kPgPassword;
}

std::string socket_do_servidor() { return g_servidor->host() + "/.s.PGSQL." + g_servidor->port(); }

// ---- Balance operations ----

struct CasoOperacao {
  const char* nome;
  std::string teclas;
  BotaoValor botao;
  std::int64_t saldo_depois;  // card 57's, -1 annulled
  const char* no_recibo;
  bool falta = false;  // a payment the balance did not cover: its message's wait
};

void PrintTo(const CasoOperacao& c, std::ostream* os) { *os << c.nome; }

class Operacoes : public Balcao, public ::testing::WithParamInterface<CasoOperacao> {};

TEST_P(Operacoes, MesmoReciboEMesmoSaldoNosDoisRegistos) {
  const CasoOperacao& c = GetParam();
  std::vector<std::string> recibos;
  for (Onde o : kAmbos) {
    SCOPED_TRACE(nome_de(o));
    abrir(o);
    digitos(c.teclas);
    fim(c.botao);
    if (c.falta) kit_.idle(1);
    consultar(57);
    recibos.push_back(impresso());
    EXPECT_EQ(saldo(57), c.saldo_depois);
    EXPECT_NE(recibos.back().find(c.no_recibo), std::string::npos) << recibos.back();
  }
  EXPECT_EQ(recibos[1], recibos[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Operacoes,
    ::testing::Values(CasoOperacao{"credito", "100", kValCreditar, 1500,
                                   "Tinha: 10.00 Euros    Tem: 15.00 Euros"},
                      CasoOperacao{"pagamento", "4", kValPagar, 600, "Tinha: 10.00 Euros    Tem: 6.00 Euros"},
                      CasoOperacao{"pagamento_acima_do_saldo", "25", kValPagar, 0,
                                   "Tinha: 10.00 Euros    Tem: 0.00 Euros", true},
                      CasoOperacao{"anulacao", "", kValAnular, -1, ">>> ANULADO <<<"}),
    [](const ::testing::TestParamInfo<CasoOperacao>& p) { return std::string(p.param.nome); });

// A credit past the balance cap is refused on both, with the same message.
TEST_F(Balcao, CreditoAcimaDoMaximoRecusadoNosDois) {
  for (Onde o : kAmbos) {
    SCOPED_TRACE(nome_de(o));
    abrir(o);
    cv::Mat ecra;
    digitos("999999999");
    fim(kValCreditar);
    guardar_ecra(&ecra);
    fim(kValCancelar);
    consultar(57);
    EXPECT_TRUE(mensagem_vermelha(ecra, "valor", kValorMensagem, "Saldo maximo excedido"));
    EXPECT_EQ(impresso(), "");
    EXPECT_EQ(saldo(57), 1000);
  }
}

// ---- Registration ----

TEST_F(Balcao, RegistoNovoEJaAtivoRecusadoNosDois) {
  for (Onde o : kAmbos) {
    SCOPED_TRACE(nome_de(o));
    abrir(o);
    // A new card...
    criar(kCri4);
    criar(kCri2);
    criar(kCriOk);
    tecla_qwerty("A");
    tecla_qwerty("B");
    confirmar();
    consultar(42);
    Armazem& a = armazem_em_uso();
    Cliente c;
    ASSERT_EQ(a.consultar(42, &c), Resposta::kOk);
    a.terminar();
    EXPECT_EQ(c.nome, "AB");
    EXPECT_EQ(c.saldo, 0);
    // ...and a number already active refused before the name is asked.
    cv::Mat ecra;
    criar(kCri5);
    criar(kCri7);
    const cv::Point ok = meio(kCriar[kCriOk].r);
    kit_.click(T, ok.x, ok.y);
    guardar_ecra(&ecra);
    const cv::Point volta = meio(kCriar[kCriVoltar].r);
    kit_.click(T, volta.x, volta.y);
    consultar(43);
    EXPECT_TRUE(mensagem_vermelha(ecra, "criar", kCriarMensagem, "Cartao ja registado"));
    EXPECT_EQ(saldo(43), -1);
    EXPECT_EQ(saldo(57), 1000);
    EXPECT_EQ(impresso(), "");
  }
}

// Another counter registers the number while this one types the name: the
// database refuses the second active card.
TEST_F(Balcao, RegistoFeitoNoutroBalcaoEntretantoERecusado) {
  abrir(Onde::kBaseDeDados);
  std::string erro;
  outra_ = ArmazemPg::abrir("", "balcao2", &erro);
  ASSERT_NE(outra_, nullptr) << erro;
  criar(kCri4);
  criar(kCri2);
  criar(kCriOk);
  kit_.call([&] { ASSERT_EQ(outra_->registar(novo_op_id(), 42, "OUTRO").r, Resposta::kOk); });
  tecla_qwerty("A");
  const cv::Point p = meio(kQwerty[kQwertyConfirmar].r);
  kit_.click(kJanelaQwerty, p.x, p.y);
  cv::Mat ecra;
  guardar_ecra(&ecra);
  kit_.idle(1);
  consultar(42);
  EXPECT_TRUE(mensagem_vermelha(ecra, "criar", kCriarMensagem, "Cartao ja registado"));
  Cliente c;
  ASSERT_EQ(base_->consultar(42, &c), Resposta::kOk);
  EXPECT_EQ(c.nome, "OUTRO");
}

// ---- Another counter between the look-up and OK ----

// The screen showed 10.00; another counter took 5.00 meanwhile. The payment
// of 8.00 stops at 0 on the balance the database holds, and the receipt
// prints the database's balances, not the screen's.
TEST_F(Balcao, PagamentoContaOSaldoDaBaseNaoODoEcra) {
  abrir(Onde::kBaseDeDados);
  std::string erro;
  outra_ = ArmazemPg::abrir("", "balcao2", &erro);
  ASSERT_NE(outra_, nullptr) << erro;
  digitos("8");
  kit_.call([&] { ASSERT_EQ(outra_->pagar(novo_op_id(), 57, 500).depois, 500); });
  fim(kValPagar);
  // What is left to collect, from the database's balances too.
  cv::Mat ecra;
  guardar_ecra(&ecra);
  consultar(57);
  EXPECT_TRUE(mensagem_vermelha(ecra, "valor", kValorMensagem, "Pago 5.00 de 8.00: falta cobrar 3.00"));
  EXPECT_EQ(valor_lido, 1000);  // what the screen showed
  const std::string recibo = impresso();
  EXPECT_NE(recibo.find("Tinha: 5.00 Euros    Tem: 0.00 Euros"), std::string::npos) << recibo;
  EXPECT_EQ(recibo.find("10.00"), std::string::npos) << recibo;
  EXPECT_EQ(saldo(57), 0);
  std::vector<Movimento> linhas;
  ASSERT_TRUE(base_->historico(57, 1, &linhas));
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_EQ(linhas[0].op, Operacao::kPagamento);
  EXPECT_EQ(linhas[0].antes, 500);
  EXPECT_EQ(linhas[0].depois, 0);
}

// ---- The list, the search, the history ----

TEST_F(Balcao, ListaExportadaIgualNosDois) {
  std::vector<std::string> csv, recibos;
  std::vector<cv::Mat> mensagens;
  for (Onde o : kAmbos) {
    SCOPED_TRACE(nome_de(o));
    abrir(o);
    cv::Mat ecra;
    const cv::Point lista = meio(kMenu[kMenuLista].r), sair = meio(kMenu[kMenuSair].r);
    const cv::Point voltar = meio(kTeclado[kTecVoltar].r);
    kit_.idle(2).click(T, voltar.x, voltar.y).idle(2).click(T, lista.x, lista.y);
    guardar_ecra(&ecra);
    kit_.idle(1).click(T, sair.x, sair.y);
    salto = 1;  // the menu's first pass, as at start-up
    escolha();
    EXPECT_EQ(kit_.steps_left(), 0u);
    mensagens.push_back(ecra);
    csv.push_back(read_file(kFicheiroLista));
    recibos.push_back(impresso());
  }
  EXPECT_EQ(csv[1], csv[0]);
  EXPECT_EQ(recibos[1], recibos[0]);
  EXPECT_TRUE(same_pixels(mensagens[1], mensagens[0]));
  EXPECT_EQ(csv[0],
            "Numero do cartao;Numero de pontos;Nome do cliente;\r\n57;10.00;ANA;\r\n80;0;ZE;\r\n"
            "99;1.25;MARIA JOSE;\r\nTotal de saldo:    11.25 euros\r\n");
}

TEST_F(Balcao, ProcuraPorNomeIgualNosDois) {
  for (const char* texto : {"A", "", "ZE", "nada"}) {
    SCOPED_TRACE(texto);
    std::vector<cv::Mat> ecras;
    std::vector<std::vector<std::pair<std::string, int>>> achados;
    for (Onde o : kAmbos) {
      SCOPED_TRACE(nome_de(o));
      abrir(o);
      const cv::Point fechar = meio(kProcuraFechar.r);
      kit_.idle(1).click(kJanelaProcura, fechar.x, fechar.y);
      checkForName(texto);
      ecras.push_back(kit_.last(kJanelaProcura).clone());
      std::vector<Cliente> v;
      EXPECT_TRUE(armazem_em_uso().procurar(texto, &v));
      achados.emplace_back();
      for (const Cliente& c : v) achados.back().emplace_back(c.nome, c.cartao);
    }
    EXPECT_TRUE(same_pixels(ecras[1], ecras[0]));
    EXPECT_EQ(achados[1], achados[0]);
  }
  std::vector<Cliente> v;
  ASSERT_TRUE(armazem_em_uso().procurar("A", &v));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].cartao, 57);
  EXPECT_EQ(v[1].nome, "MARIA JOSE");
}

TEST_F(Balcao, HistoricoIgualNosDois) {
  std::vector<cv::Mat> ecras;
  for (Onde o : kAmbos) {
    SCOPED_TRACE(nome_de(o));
    abrir(o);
    valor(kValHistorico);
    const cv::Point fechar = meio(kHistoricoFechar.r);
    kit_.idle(1).click(kJanelaHistorico, fechar.x, fechar.y).idle(1);
    fim(kValCancelar);
    consultar(57);
    ecras.push_back(kit_.last(kJanelaHistorico).clone());
    std::vector<Movimento> linhas;
    ASSERT_TRUE(armazem_em_uso().historico(57, kHistoricoLinhas, &linhas));
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].op, Operacao::kCredito);
    EXPECT_EQ(linhas[1].op, Operacao::kRegisto);
  }
  EXPECT_TRUE(same_pixels(ecras[1], ecras[0]));
}

// ---- The menu's journal buttons ----

// Reprint, reversal (asked, then confirmed), drawer and day close, one
// after the other: the same receipts from both registers, but for the day
// close on the database, which names the counter and adds the shop's
// section (here the same lines, the other counters having made none).
TEST_F(Balcao, BotoesDoDiarioIguaisNosDois) {
  std::vector<std::string> recibos;
  for (Onde o : kAmbos) {
    SCOPED_TRACE(nome_de(o));
    abrir(o);
    carregar_frame(kImgModo);
    // "Recibo reimpresso", "Estorno feito" and "Gaveta aberta", two seconds each.
    kit_.idle(3);
    reimprimir();
    estornar();  // asks
    const std::string pergunta = impresso();
    estornar();  // confirms
    gaveta();
    fecho_do_dia();
    EXPECT_EQ(kit_.steps_left(), 0u);
    // The close ends with its own seal, each register its own chain: checked
    // here, then left out of the comparison of the two.
    std::string recibo = impresso();
    const std::string selo = linha_do_selo(o);
    const std::size_t onde_selo = recibo.find(selo + "[esq 1x1]\n[esq 1x1]\n");
    EXPECT_NE(onde_selo, std::string::npos) << recibo;
    if (onde_selo != std::string::npos) recibo.erase(onde_selo, selo.size());
    recibos.push_back(pergunta + "|" + recibo);
    EXPECT_EQ(saldo(99), 0);  // the credit of 1.25 reversed
    EXPECT_EQ(saldo(57), 1000);
  }
  std::string esperado = recibos[0];
  const std::string titulo = "[centro 3x3] FECHO DO DIA\n[centro 3x3]\n";
  const std::size_t inicio = esperado.find(titulo), saldo_total = esperado.find("[esq 1x1] Saldo total:");
  ASSERT_NE(inicio, std::string::npos) << esperado;
  ASSERT_NE(saldo_total, std::string::npos) << esperado;
  const std::size_t secao = inicio + titulo.size();
  esperado.insert(saldo_total,
                  "[esq 1x1] LOJA (todos os balcoes)\n" + esperado.substr(secao, saldo_total - secao));
  esperado.insert(secao, "[esq 1x1] Balcao: balcao1\n");
  EXPECT_EQ(recibos[1], esperado);
  for (const char* s : {"2a VIA", "Operacao n: 5  2026-12-16 09:00:00", "ESTORNO", "Estorno da operacao n: 5",
                        "FECHO DO DIA", "Saldo total: 10.00 Euros", "Cartoes ativos: 3", "Reimpressoes: 1"}) {
    EXPECT_NE(recibos[0].find(s), std::string::npos) << s << "\n" << recibos[0];
  }
  EXPECT_EQ(recibos[0].find("Balcao"), std::string::npos) << recibos[0];
  EXPECT_EQ(recibos[0].find("LOJA"), std::string::npos) << recibos[0];
}

// REIMPRIMIR after the reversal of the operation it reprints: the same
// second copy from both registers, saying under "2a VIA" which operation
// reversed it.
TEST_F(Balcao, ReimpressaoDeUmaOperacaoEstornadaIgualNosDois) {
  std::vector<std::string> recibos;
  for (Onde o : kAmbos) {
    SCOPED_TRACE(nome_de(o));
    abrir(o);
    carregar_frame(kImgModo);
    kit_.idle(2);  // "Estorno feito" and "Recibo reimpresso", two seconds each
    estornar();    // asks
    estornar();    // confirms: operation 6 reverses 5
    impresso();
    reimprimir();
    EXPECT_EQ(kit_.steps_left(), 0u);
    recibos.push_back(impresso());
  }
  EXPECT_EQ(recibos[1], recibos[0]);
  EXPECT_EQ(recibos[0].rfind("[centro 1x2] 2a VIA\n"
                             "[centro 1x1] Operacao n: 5  2026-12-16 09:00:00\n"
                             "[centro 1x1] ESTORNADA pela operacao n: 6\n"
                             "[centro 1x1]\n",
                             0),
            0u)
      << recibos[0];
}

const char* const kFimRecibo =
    "[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n[esq 1x1]\n--- corte ---\n";
// TRANSFERIR through its screens on both registers: card 57's 10.00 moved
// to card 80 after the question, the same receipt, the same balances and
// the same two journal lines; then REIMPRIMIR prints it again and ESTORNAR
// refuses it, on both alike.
TEST_F(Balcao, TransferenciaIgualNosDois) {
  std::vector<std::string> recibos, diarios;
  const auto tecla = [this](BotaoTeclado b) {
    const cv::Point p = meio(kTeclado[b].r);
    kit_.click(T, p.x, p.y);
    // The question's OK ends the screen: no pass after it.
    if (b != kTecOk) kit_.idle(1);
  };
  for (Onde o : kAmbos) {
    SCOPED_TRACE(nome_de(o));
    abrir(o);
    for (const BotaoTeclado b : {kTec5, kTec7, kTecOk, kTec8, kTec0, kTecOk, kTecOk}) tecla(b);
    carregar_frame(kImgModo);
    transferir();
    EXPECT_EQ(kit_.steps_left(), 0u);
    EXPECT_EQ(saldo(57), -1);
    EXPECT_EQ(saldo(80), 1000);
    std::vector<Movimento> h57, h80;
    ASSERT_TRUE(armazem_em_uso().historico(57, 1, &h57));
    ASSERT_TRUE(armazem_em_uso().historico(80, 1, &h80));
    ASSERT_EQ(h57.size(), 1u);
    ASSERT_EQ(h80.size(), 1u);
    diarios.push_back(linha_diario(h57[0]) + "\n" + linha_diario(h80[0]));
    carregar_frame(kImgModo);
    kit_.idle(2);  // "Recibo reimpresso" and the refusal, two seconds each
    reimprimir();
    estornar();  // refused
    EXPECT_EQ(kit_.steps_left(), 0u);
    recibos.push_back(impresso());
  }
  EXPECT_EQ(recibos[1], recibos[0]);
  EXPECT_EQ(diarios[1], diarios[0]);
  EXPECT_EQ(diarios[0],
            "6;2026-12-16 09:00:00;TRANSFERENCIA;7;57;ANA;10.00;;10.00;0.00\n"
            "7;2026-12-16 09:00:00;TRANSFERENCIA;6;80;ZE;10.00;;0.00;10.00");
  for (const char* t :
       {"TRANSFERENCIA", "Cartao antigo n: 57", "Cartao novo n: 80", "2a VIA",
        "Operacao n: 6  2026-12-16 09:00:00", "10.00 Euros transferidos do cartao 57 para o cartao 80."}) {
    EXPECT_NE(recibos[0].find(t), std::string::npos) << t << "\n" << recibos[0];
  }
}

// Two counters on one database: balcao2 closes first, then registers card
// 42 and takes a payment from card 57; balcao1's day close gives its own
// lines (the customers it made) and then the shop's, balcao2's lines
// included and its FECHO left out; balcao1's second close, after a drawer
// opening, holds only what came after its first. balcao2's close then
// counts every line since its own FECHO, balcao1's two closes left out.
TEST_F(Balcao, FechoDaLojaSomaOsBalcoesDesdeOUltimoFechoDesteBalcao) {
  abrir(Onde::kBaseDeDados);  // balcao1, lines 1-5 at 09:00:00
  std::string erro;
  outra_ = ArmazemPg::abrir("", "balcao2", &erro);
  ASSERT_NE(outra_, nullptr) << erro;
  relogio_.advance_seconds(3600);
  ASSERT_EQ(outra_->anotar(novo_op_id(), Operacao::kFecho, nullptr).r, Resposta::kOk);
  relogio_.advance_seconds(60);
  ASSERT_EQ(outra_->registar(novo_op_id(), 42, "OUTRO").r, Resposta::kOk);
  ASSERT_EQ(outra_->pagar(novo_op_id(), 57, 500).depois, 500);  // 10.00 less 5.00
  relogio_.advance_seconds(3600);                               // 11:01:00
  carregar_frame(kImgModo);
  fecho_do_dia();
  EXPECT_EQ(impresso(),
            "[centro 3x3] FECHO DO DIA\n"
            "[centro 3x3]\n"
            "[esq 1x1] Balcao: balcao1\n"
            "[esq 1x1] De:  2026-12-16 09:00:00\n"
            "[esq 1x1] Ate: 2026-12-16 09:00:00\n"
            "[esq 1x1]\n"
            "[esq 1x1] Creditos: 2\n"
            "[esq 1x1]   Compras: 225.00 Euros\n"
            "[esq 1x1]   Creditado: 11.25 Euros\n"
            "[esq 1x1] Pagamentos: 0\n"
            "[esq 1x1]   Pago: 0.00 Euros\n"
            "[esq 1x1] Estornos: 0\n"
            "[esq 1x1]   De creditos: 0.00 Euros\n"
            "[esq 1x1]   De pagamentos: 0.00 Euros\n"
            "[esq 1x1] Creditado liquido: 11.25 Euros\n"
            "[esq 1x1] Pago liquido: 0.00 Euros\n"
            "[esq 1x1] Registos: 3\n"
            "[esq 1x1] Anulacoes: 0\n"
            "[esq 1x1] Reimpressoes: 0\n"
            "[esq 1x1] Gavetas abertas: 0\n"
            "[esq 1x1]\n"
            "[esq 1x1] LOJA (todos os balcoes)\n"
            "[esq 1x1] De:  2026-12-16 09:00:00\n"
            "[esq 1x1] Ate: 2026-12-16 10:01:00\n"
            "[esq 1x1]\n"
            "[esq 1x1] Creditos: 2\n"
            "[esq 1x1]   Compras: 225.00 Euros\n"
            "[esq 1x1]   Creditado: 11.25 Euros\n"
            "[esq 1x1] Pagamentos: 1\n"
            "[esq 1x1]   Pago: 5.00 Euros\n"
            "[esq 1x1] Estornos: 0\n"
            "[esq 1x1]   De creditos: 0.00 Euros\n"
            "[esq 1x1]   De pagamentos: 0.00 Euros\n"
            "[esq 1x1] Creditado liquido: 11.25 Euros\n"
            "[esq 1x1] Pago liquido: 5.00 Euros\n"
            "[esq 1x1] Registos: 4\n"
            "[esq 1x1] Anulacoes: 0\n"
            "[esq 1x1] Reimpressoes: 0\n"
            "[esq 1x1] Gavetas abertas: 0\n"
            "[esq 1x1]\n"
            "[esq 1x1] Saldo total: 6.25 Euros\n"
            "[esq 1x1] Cartoes ativos: 4\n" +
                linha_do_selo(Onde::kBaseDeDados) + kFimRecibo);

  relogio_.advance_seconds(60);  // 11:02:00
  kit_.idle(1);                  // "Gaveta aberta"
  gaveta();
  impresso();
  fecho_do_dia();
  const std::string so_a_gaveta =
      "[esq 1x1] De:  2026-12-16 11:02:00\n"
      "[esq 1x1] Ate: 2026-12-16 11:02:00\n"
      "[esq 1x1]\n"
      "[esq 1x1] Creditos: 0\n"
      "[esq 1x1]   Compras: 0.00 Euros\n"
      "[esq 1x1]   Creditado: 0.00 Euros\n"
      "[esq 1x1] Pagamentos: 0\n"
      "[esq 1x1]   Pago: 0.00 Euros\n"
      "[esq 1x1] Estornos: 0\n"
      "[esq 1x1]   De creditos: 0.00 Euros\n"
      "[esq 1x1]   De pagamentos: 0.00 Euros\n"
      "[esq 1x1] Creditado liquido: 0.00 Euros\n"
      "[esq 1x1] Pago liquido: 0.00 Euros\n"
      "[esq 1x1] Registos: 0\n"
      "[esq 1x1] Anulacoes: 0\n"
      "[esq 1x1] Reimpressoes: 0\n"
      "[esq 1x1] Gavetas abertas: 1\n"
      "[esq 1x1]\n";
  EXPECT_EQ(impresso(),
            "[centro 3x3] FECHO DO DIA\n"
            "[centro 3x3]\n"
            "[esq 1x1] Balcao: balcao1\n" +
                so_a_gaveta + "[esq 1x1] LOJA (todos os balcoes)\n" + so_a_gaveta +
                "[esq 1x1] Saldo total: 6.25 Euros\n"
                "[esq 1x1] Cartoes ativos: 4\n" +
                linha_do_selo(Onde::kBaseDeDados) + kFimRecibo);
  EXPECT_EQ(kit_.steps_left(), 0u);

  // balcao2's shop: its own two lines and balcao1's drawer, not the closes.
  std::vector<Movimento> loja;
  ASSERT_TRUE(outra_->periodo_loja(&loja)) << outra_->ultimo_erro();
  std::vector<Operacao> ops;
  for (const Movimento& m : loja) ops.push_back(m.op);
  EXPECT_EQ(ops, (std::vector<Operacao>{Operacao::kRegisto, Operacao::kPagamento, Operacao::kGaveta}));
  EXPECT_EQ(outra_->balcao_partilhado(), "balcao2");
}

// The file register is the counter's alone: no name and no shop's lines,
// and its day close is the one receipt it always printed (the exact bytes
// are held by the menu's own tests).
TEST_F(Balcao, FechoNosFicheirosSemBalcaoNemLoja) {
  abrir(Onde::kFicheiros);
  Armazem& a = armazem_em_uso();
  EXPECT_EQ(a.balcao_partilhado(), "");
  std::vector<Movimento> loja{Movimento{}};
  ASSERT_TRUE(a.periodo_loja(&loja));
  EXPECT_TRUE(loja.empty());
  carregar_frame(kImgModo);
  fecho_do_dia();
  const std::string recibo = impresso();
  EXPECT_EQ(recibo.find("Balcao"), std::string::npos) << recibo;
  EXPECT_EQ(recibo.find("LOJA"), std::string::npos) << recibo;
  EXPECT_NE(recibo.find("[esq 1x1] Registos: 3\n[esq 1x1] Anulacoes: 0\n"), std::string::npos) << recibo;
}

// ---- The server gone in the middle of a shift ----

TEST_F(Balcao, ServidorParadoNadaAplicadoNemImpressoEDepoisVoltaATrabalhar) {
  abrir(Onde::kBaseDeDados);

  // Gone between the look-up and CREDITAR: the amount screen says so.
  cv::Mat ecra;
  digitos("100");
  kit_.call([] { ASSERT_TRUE(g_servidor->stop()); });
  fim(kValCreditar);
  guardar_ecra(&ecra);
  consultar(57);
  EXPECT_TRUE(mensagem_vermelha(ecra, "valor", kValorMensagem, kMsgSemLigacao));
  EXPECT_EQ(impresso(), "");

  // Gone at the look-up: the keypad says so.
  guardar_ecra(&ecra);
  consultar(57);
  EXPECT_TRUE(mensagem_vermelha(ecra, "teclado", kTecladoMensagem, kMsgSemLigacao));

  // Back for a look-up of a new card, gone again before its number is
  // taken: the registration screen says so, and nothing is registered.
  ASSERT_TRUE(g_servidor->start());
  criar(kCri4);
  criar(kCri2);
  kit_.call([] { ASSERT_TRUE(g_servidor->stop()); });
  const cv::Point ok = meio(kCriar[kCriOk].r), volta = meio(kCriar[kCriVoltar].r);
  kit_.click(T, ok.x, ok.y);
  guardar_ecra(&ecra);
  kit_.click(T, volta.x, volta.y);
  consultar(42);
  EXPECT_TRUE(mensagem_vermelha(ecra, "criar", kCriarMensagem, kMsgSemLigacao));
  EXPECT_EQ(kit_.open.count(kJanelaQwerty), 0u);  // no name asked

  // The card's history, asked with the server gone, says so in its window.
  ASSERT_TRUE(g_servidor->start());
  kit_.call([] { ASSERT_TRUE(g_servidor->stop()); });
  valor(kValHistorico);
  const cv::Point fechar = meio(kHistoricoFechar.r);
  kit_.idle(1).click(kJanelaHistorico, fechar.x, fechar.y).idle(1);
  fim(kValCancelar);
  consultar(57);
  cv::Mat historico = plain_picture("historico");
  desenhar_historico(historico, 57, "ANA", {}, true, true);
  EXPECT_TRUE(same_pixels(kit_.last(kJanelaHistorico), historico));

  // The menu's buttons: nothing journaled, nothing printed.
  carregar_frame(kImgModo);
  guardar_ecra(&ecra);
  reimprimir();
  EXPECT_TRUE(mensagem_vermelha(ecra, "modo", kMenuMensagem, kMsgSemLigacao));
  guardar_ecra(&ecra);
  fecho_do_dia();
  EXPECT_TRUE(mensagem_vermelha(ecra, "modo", kMenuMensagem, kMsgSemLigacao));
  guardar_ecra(&ecra);
  gaveta();
  EXPECT_TRUE(mensagem_vermelha(ecra, "modo", kMenuMensagem, kMsgSemLigacao));
  repor_menu_operacoes();
  guardar_ecra(&ecra);
  estornar();
  EXPECT_TRUE(mensagem_vermelha(ecra, "modo", kMenuMensagem, kMsgSemLigacao));
  EXPECT_EQ(estorno_pedido(), 0);
  // The list: neither the file nor the printout.
  const cv::Point lista = meio(kMenu[kMenuLista].r), sair = meio(kMenu[kMenuSair].r);
  const cv::Point voltar = meio(kTeclado[kTecVoltar].r);
  kit_.idle(2).click(T, voltar.x, voltar.y).idle(2).click(T, lista.x, lista.y);
  guardar_ecra(&ecra);
  kit_.idle(1).click(T, sair.x, sair.y);
  salto = 1;
  escolha();
  EXPECT_TRUE(mensagem_vermelha(ecra, "modo", kMenuMensagem, kMsgSemLigacao));
  EXPECT_FALSE(file_exists(kFicheiroLista));
  EXPECT_EQ(impresso(), "");
  EXPECT_EQ(kit_.steps_left(), 0u);

  // Back: the next operation works, and the credit above was never made.
  ASSERT_TRUE(g_servidor->start());
  EXPECT_EQ(saldo(57), 1000);
  digitos("100");
  fim(kValCreditar);
  consultar(57);
  EXPECT_NE(impresso().find("Tinha: 10.00 Euros    Tem: 15.00 Euros"), std::string::npos);
  EXPECT_EQ(saldo(57), 1500);
  std::vector<Movimento> linhas;
  ASSERT_TRUE(base_->diario(&linhas));
  ASSERT_EQ(linhas.size(), 6u);  // the five of abrir and this credit: nothing while the server was gone
  EXPECT_EQ(linhas.back().op, Operacao::kCredito);
}

// The COMMIT of a credit reaches the server and its answer is lost, then
// the server cannot be reached for a while: the screen says "Sem ligacao ao
// servidor" and nothing prints; while it is still out no card is looked up;
// once it answers, the next press tells the credit was made and prints its
// receipt, once. The credit is made once.
TEST_F(Balcao, CommitSemRespostaCreditaUmaVezImprimeUmaVezEAvisaOEcra) {
  abrir(Onde::kBaseDeDados);
  TcpProxy proxy(socket_do_servidor());
  ASSERT_TRUE(proxy.started());
  std::string erro;
  usar_armazem(nullptr);
  base_ = ArmazemPg::abrir(pela_proxy(proxy), "balcao1", &erro);
  ASSERT_NE(base_, nullptr) << erro;
  ASSERT_TRUE(base_->guardar_pendentes_em(kFicheiroOperacaoPendente, &erro)) << erro;
  usar_armazem(base_.get());

  cv::Mat ecra;
  digitos("100");
  kit_.call([&proxy] { proxy.lose_commit_answer(); });
  fim(kValCreditar);
  guardar_ecra(&ecra);
  consultar(57);
  EXPECT_TRUE(mensagem_vermelha(ecra, "valor", kValorMensagem, kMsgSemLigacao));
  EXPECT_EQ(impresso(), "");
  EXPECT_TRUE(file_exists(kFicheiroOperacaoPendente));

  // Still out: the next card waits.
  guardar_ecra(&ecra);
  consultar(80);
  EXPECT_TRUE(mensagem_vermelha(ecra, "teclado", kTecladoMensagem, kMsgSemLigacao));
  EXPECT_EQ(impresso(), "");

  // Back: told, and the receipt printed, at the next press.
  proxy.allow();
  guardar_ecra(&ecra);
  consultar(80);
  EXPECT_TRUE(mensagem_a(ecra, "teclado", kTecladoMensagem, kMsgAnteriorGravada, kVermelhoClaro));
  const std::string recibo = impresso();
  EXPECT_EQ(vezes(recibo, "Tinha: 10.00 Euros    Tem: 15.00 Euros"), 1u) << recibo;
  EXPECT_FALSE(file_exists(kFicheiroOperacaoPendente));

  // And then the counter works as ever, printing nothing more of it.
  fim(kValCancelar);
  consultar(57);
  EXPECT_EQ(impresso(), "");
  EXPECT_EQ(saldo(57), 1500);
  std::vector<Movimento> linhas;
  ASSERT_TRUE(base_->diario(&linhas));
  ASSERT_EQ(linhas.size(), 6u);  // the five of abrir and the credit, once
  EXPECT_EQ(linhas.back().op, Operacao::kCredito);
  EXPECT_EQ(proxy.lost(), 1);
}

// ---- Start-up with line 8 ----

// The test server's connection text, with `senha` as the password.
std::string ligacao(const std::string& senha) {
  return "host=" + g_servidor->host() + " port=" + g_servidor->port() + " dbname=tolvenar user=tolvenar" +
         " password=" + senha;
}

class ArranqueBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_servidor, nullptr);
    ASSERT_TRUE(g_servidor->started());
    ASSERT_TRUE(empty_database());
    reset_globals();
    write_plain_pictures();
    write_file("COM1", "");
  }
  void TearDown() override { reset_globals(); }

  // The configuration's seven lines, then `linha8` and `linha9`.
  static void configurar(const std::string& linha8, const std::string& linha9 = "") {
    write_file("data_config.dat", config_text(0, "COM1", 9600, "5") + linha8 + "\r\n" + linha9 + "\r\n");
  }

  TempWorkdir dir_{false};
};

bool com_ecra() { return true; }

// The start-up's stop for a database that cannot be opened: on the console,
// naming the server's host and port, never the password; the drawer was
// kicked before, as with the files' stop; no register file is touched.
struct CasoParagem {
  const char* nome;
  std::function<std::string()> linha8;
  std::function<std::vector<std::string>()> dito;  // what the stop names
  std::string senha;                               // what it must never show
};

void PrintTo(const CasoParagem& c, std::ostream* os) { *os << c.nome; }

class ArranqueParagens : public ArranqueBase, public ::testing::WithParamInterface<CasoParagem> {};

TEST_P(ArranqueParagens, ParagemNaConsolaSemASenha) {
  const CasoParagem& c = GetParam();
  if (std::string(c.nome) == "esquema_mais_recente") {
    std::string erro;
    ASSERT_NE(ArmazemPg::abrir("", "balcao1", &erro), nullptr) << erro;
    PGconn* bd = PQconnectdb("");
    PQclear(PQexec(bd, "UPDATE versao SET numero = 99"));
    PQfinish(bd);
  }
  configurar(c.linha8());
  const ChildEnd r = run_child(
      [] {
        ScriptedToolkit kit;  // no steps: a window must never be needed
        arrancar(com_ecra);
      },
      "\n");
  EXPECT_TRUE(r.exited) << "signal " << r.status;
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.out.rfind(kErroBaseDeDados, 0), 0u) << r.out;
  // One line of reason between the heading and the ENTER, as the other stops.
  const std::string fim = "\n\n\n\t\t\tENTER\n\n";
  ASSERT_GT(r.out.size(), std::string(kErroBaseDeDados).size() + fim.size());
  EXPECT_EQ(r.out.substr(r.out.size() - fim.size()), fim) << r.out;
  EXPECT_EQ(r.out.find('\n', std::string(kErroBaseDeDados).size()), r.out.size() - fim.size()) << r.out;
  for (const std::string& s : c.dito()) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  EXPECT_EQ(r.out.find(c.senha), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(c.senha), std::string::npos) << r.err;
  EXPECT_EQ(read_file("COM1").size(), 5u);
  EXPECT_FALSE(file_exists(kFicheiroDiario));
  EXPECT_FALSE(file_exists(kFicheiroRegisto));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ArranqueParagens,
    ::testing::Values(
        CasoParagem{"texto_mal_formado",
                    [] { return "host=" + g_servidor->host() + " password=segredo-mal-9 porta"; },
                    [] {
                      return std::vector<std::string>{"texto de ligacao mal formado", "porta"};
                    },
                    "segredo-mal-9"},
        CasoParagem{"senha_errada", [] { return ligacao("errada-123"); },
                    [] {
                      return std::vector<std::string>{"Base de dados em " + g_servidor->host() + " porta " +
                                                      g_servidor->port()};
                    },
                    "errada-123"},
        CasoParagem{
            "servidor_inexistente",
            [] { return std::string("host=/tmp/tolvenar-sem-servidor port=5999 password=nunca-vista-7"); },
            [] {
              return std::vector<std::string>{"Base de dados em /tmp/tolvenar-sem-servidor porta 5999",
                                              "sem ligacao"};
            },
            "nunca-vista-7"},
        CasoParagem{"esquema_mais_recente", [] { return ligacao(kPgPassword); },
                    [] {
                      return std::vector<std::string>{
                          "Base de dados em " + g_servidor->host() + " porta " + g_servidor->port(),
                          "esquema na versao 99"};
                    },
                    kPgPassword}),
    [](const ::testing::TestParamInfo<CasoParagem>& p) { return std::string(p.param.nome); });

// With line 8 the terminal runs on the database: no register file is
// needed or made, and the start's drawer kick is journaled in the database
// under line 9's counter name.
TEST_F(ArranqueBase, ComLinha8TrabalhaNaBaseComONomeDaLinha9) {
  configurar(ligacao(kPgPassword), "caixa-2");
  const ChildEnd r = run_child([] {
    ScriptedToolkit kit;
    const cv::Point sair = meio(kTeclado[kTecSair].r);
    kit.idle(3).click(T, sair.x, sair.y);
    arrancar(com_ecra);
  });
  EXPECT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, 1);
  // The console says which register: the database and its host, never the
  // connection text's password.
  EXPECT_EQ(r.out,
            std::string(kMsgRegistoBase) + "tolvenar em " + g_servidor->host() + "\n" + kMsgExecucao + "\n");
  EXPECT_EQ(r.out.find(kPgPassword), std::string::npos);
  EXPECT_EQ(r.err.find(kPgPassword), std::string::npos);
  EXPECT_FALSE(file_exists(kFicheiroRegisto));
  EXPECT_FALSE(file_exists(kFicheiroDiario));
  PGconn* bd = PQconnectdb("");
  PGresult* q = PQexec(bd, "SELECT op || ' ' || balcao FROM diario ORDER BY ordem");
  ASSERT_EQ(PQresultStatus(q), PGRES_TUPLES_OK);
  ASSERT_EQ(PQntuples(q), 1);
  EXPECT_STREQ(PQgetvalue(q, 0, 0), "GAVETA caixa-2");
  PQclear(q);
  PQfinish(bd);
}

// The terminal restarted while a credit's outcome is unknown: the new run
// asks before anything else, prints the credit's receipt and says so.
TEST_F(ArranqueBase, ReiniciadoComCreditoDuvidosoImprimeOReciboUmaVez) {
  {
    std::string erro;
    auto a = ArmazemPg::abrir("", "caixa-2", &erro);
    ASSERT_NE(a, nullptr) << erro;
    ASSERT_EQ(a->registar(novo_op_id(), 57, "ANA").r, Resposta::kOk);
    TcpProxy proxy(g_servidor->host() + "/.s.PGSQL." + g_servidor->port());
    ASSERT_TRUE(proxy.started());
    auto b = ArmazemPg::abrir("host=127.0.0.1 port=" + std::to_string(proxy.port()) +
                                  " dbname=tolvenar user=tolvenar connect_timeout=2 password=" + kPgPassword,
                              "caixa-2", &erro);
    ASSERT_NE(b, nullptr) << erro;
    ASSERT_TRUE(b->guardar_pendentes_em(kFicheiroOperacaoPendente, &erro)) << erro;
    proxy.lose_commit_answer();
    ASSERT_EQ(b->creditar(novo_op_id(), 57, 10000, 500).r, Resposta::kSemLigacao);
  }  // the terminal stops here
  ASSERT_TRUE(file_exists(kFicheiroOperacaoPendente));
  configurar(ligacao(kPgPassword), "caixa-2");
  const ChildEnd r = run_child([] {
    ScriptedToolkit kit;
    const cv::Point sair = meio(kTeclado[kTecSair].r);
    kit.idle(4).click(T, sair.x, sair.y);
    arrancar(com_ecra);
  });
  EXPECT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_NE(r.out.find(std::string(kMsgAnteriorGravada) + ": "), std::string::npos) << r.out;
  EXPECT_EQ(vezes(read_file("COM1"), "Tinha: 0.00 Euros    Tem: 5.00 Euros"), 1u);
  EXPECT_FALSE(file_exists(kFicheiroOperacaoPendente));
  PGconn* bd = PQconnectdb("");
  PGresult* q = PQexec(bd, "SELECT string_agg(op, ' ' ORDER BY ordem) FROM diario");
  ASSERT_EQ(PQresultStatus(q), PGRES_TUPLES_OK);
  EXPECT_STREQ(PQgetvalue(q, 0, 0), "REGISTO CREDITO GAVETA");
  PQclear(q);
  PQfinish(bd);
}

// Line 9 written by an older editor in Windows-1252: converted, said on the
// console, and the journal gets the name in UTF-8. A name that is neither
// stops the start naming line 9.
TEST_F(ArranqueBase, Linha9EmWindows1252ConvertidaEDita) {
  configurar(ligacao(kPgPassword), "balc\xe3o");
  const ChildEnd r = run_child([] {
    ScriptedToolkit kit;
    const cv::Point sair = meio(kTeclado[kTecSair].r);
    kit.idle(3).click(T, sair.x, sair.y);
    arrancar(com_ecra);
  });
  EXPECT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.out, std::string(kMsgLinha9Convertida) + "balc\xc3\xa3o\n" + kMsgRegistoBase + "tolvenar em " +
                       g_servidor->host() + "\n" + kMsgExecucao + "\n")
      << r.out;
  PGconn* bd = PQconnectdb("");
  PGresult* q = PQexec(bd, "SELECT op || ' ' || balcao FROM diario ORDER BY ordem");
  ASSERT_EQ(PQresultStatus(q), PGRES_TUPLES_OK);
  ASSERT_EQ(PQntuples(q), 1) << r.out << r.err;
  EXPECT_STREQ(PQgetvalue(q, 0, 0), "GAVETA balc\xc3\xa3o");
  PQclear(q);
  PQfinish(bd);

  configurar(ligacao(kPgPassword), "caixa\x81");
  const ChildEnd parada = run_child(
      [] {
        ScriptedToolkit kit;
        arrancar(com_ecra);
      },
      "\n");
  EXPECT_EQ(parada.status, 1);
  EXPECT_EQ(parada.out.rfind(kErroLinha9, 0), 0u) << parada.out;
}

// With a password in line 8 the process leaves no core dump; with the
// password file alone it is as it was.
TEST_F(ArranqueBase, SenhaNaLinha8DesligaOsCoreDumps) {
  const struct {
    std::string linha8;
    int dumpable;
  } casos[] = {
      {ligacao(kPgPassword), 0},
      {"host=" + g_servidor->host() + " port=" + g_servidor->port() + " dbname=tolvenar user=tolvenar", 1}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.dumpable);
    ASSERT_TRUE(empty_database());
    configurar(caso.linha8, "caixa-2");
    const ChildEnd r = run_child([] {
      ScriptedToolkit kit;
      const cv::Point sair = meio(kTeclado[kTecSair].r);
      kit.idle(2)
          .call([] { std::printf("dumpable %d\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)); })
          .idle(1)
          .click(T, sair.x, sair.y);
      arrancar(com_ecra);
    });
    EXPECT_NE(r.out.find("dumpable " + std::to_string(caso.dumpable) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kPgPassword), std::string::npos);
  }
}

// An empty line 8 (blanks only) is no server: the files, as with seven
// lines, and nothing in the database.
TEST_F(ArranqueBase, Linha8VaziaTrabalhaNosFicheiros) {
  configurar("   ", "caixa-2");
  write_file(kFicheiroRegisto, "1#7#12.50#ANA#\r\n");
  const ChildEnd r = run_child([] {
    ScriptedToolkit kit;
    const cv::Point sair = meio(kTeclado[kTecSair].r);
    kit.idle(3).click(T, sair.x, sair.y);
    arrancar(com_ecra);
  });
  EXPECT_TRUE(r.exited) << "signal " << r.status << "\n" << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kMsgRegistoFicheiros) + "\n" + kMsgExecucao + "\n");
  const std::string diario = read_file(kFicheiroDiario);
  EXPECT_NE(diario.find(";GAVETA;"), std::string::npos) << diario;
  PGconn* bd = PQconnectdb("");
  PGresult* q = PQexec(bd, "SELECT to_regclass('diario') IS NULL");
  EXPECT_STREQ(PQgetvalue(q, 0, 0), "t");
  PQclear(q);
  PQfinish(bd);
}

// The server is started once per test process, only when tests run.
class Servidor : public ::testing::Environment {
 public:
  void SetUp() override {
    servidor_ = std::make_unique<PgServer>();
    g_servidor = servidor_.get();
  }
  void TearDown() override {
    g_servidor = nullptr;
    servidor_.reset();
  }

 private:
  std::unique_ptr<PgServer> servidor_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Servidor);
  return RUN_ALL_TESTS();
}
