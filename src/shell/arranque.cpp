#include "shell/arranque.h"

#include <fcntl.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "platform/workdir_lock.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "register/armazem.h"
#include "register/armazem_pg.h"
#include "register/diario.h"
#include "register/pg_ligacao.h"
#include "register/registo.h"
#include "register/trinco.h"
#include "screens/anterior.h"
#include "screens/aviso_impressora.h"
#include "shell/config.h"
#include "shell/menu.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/imagem_erro.h"
#include "ui/retangulos.h"

namespace {

// Every picture the screens load: a missing or unreadable one stops the
// start-up with its name, instead of blank screens later.
void verificar_imagens() {
  for (const char* nome : {kImgModo, kImgTeclado, kImgCartao, kImgValor, kImgCriar, kImgQwerty, kImgSearch}) {
    cv::Mat img;
    if (!carregar(img, nome)) parar_sem_imagem(nome);
  }
}

// ---- A stop while the main window covers the console ----

// How long one pump of the window lasts while a stop waits for its answer.
constexpr int kEsperaParagemMs = 30;

// Set by a left press in the main window while a stop is on show.
bool g_paragem_respondida = false;

void clique_paragem(int evt, int, int, int, void*) {
  if (evt == 1) g_paragem_respondida = true;
}

// The pieces of a console message between its tabs and line ends, each one
// line of the picture.
std::vector<std::string> linhas_da_mensagem(const char* mensagem) {
  std::vector<std::string> linhas;
  std::string atual;
  for (const char* p = mensagem;; ++p) {
    if (*p == '\0' || *p == '\n' || *p == '\t') {
      if (!atual.empty()) linhas.push_back(atual);
      atual.clear();
      if (*p == '\0') break;
    } else {
      atual += *p;
    }
  }
  return linhas;
}

// The stop's picture, kept while the stop waits for its answer.
cv::Mat g_imagem_paragem;

// Draws the stop's message in red on the screen on show (on black when the
// picture itself is what went missing), shows it full screen and takes the
// main window's clicks. The other windows go, so that nothing covers it.
void mostrar_paragem(const char* mensagem) {
  cv::Mat& img = g_imagem_paragem;
  img = frame.empty() ? cv::Mat(kAlturaEcra, kLarguraEcra, CV_8UC3, cv::Scalar::all(0)) : frame.clone();
  const std::vector<std::string> linhas = linhas_da_mensagem(mensagem);
  constexpr int kMargem = 20, kPasso = 50, kEspessura = 2;
  int y = (img.rows - static_cast<int>(linhas.size()) * kPasso) / 2 + kPasso - 15;
  for (const std::string& l : linhas) {
    // A long line (a long picture path) is drawn smaller so it fits.
    int base = 0;
    const int largura = cv::getTextSize(l, cv::FONT_HERSHEY_SIMPLEX, 1.0, kEspessura, &base).width;
    Fonte f;
    f.escala = largura > img.cols - 2 * kMargem ? double(img.cols - 2 * kMargem) / largura : 1.0;
    f.espessura = kEspessura;
    escrever(img, l.c_str(), kMargem, y, f, kVermelho);
    y += kPasso;
  }
  tk::destroy_window(kJanelaQwerty);
  tk::destroy_window(kJanelaProcura);
  g_paragem_respondida = false;
  tk::set_mouse_callback(kJanelaPrincipal, clique_paragem);
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, img);
}

// Pumps the window for a moment: a key or a click there answers the stop.
bool paragem_respondida() {
  const int tecla = tk::wait_key(kEsperaParagemMs);
  return tecla != -1 || g_paragem_respondida;
}

const console::StopScreen kEcraParagem = {mostrar_paragem, paragem_respondida};

// The register in the database the configuration names, for the whole run.
std::unique_ptr<ArmazemPg> g_base_de_dados;

// Opens the database register and makes it the register in use. A server
// that cannot be reached, a malformed text, a refused password or a schema
// newer than this program: the console error stop naming the server's host,
// port, database and user (never the connection text, which may hold the
// password). Line 9 must be a name the database can take (UTF-8): one in
// Windows-1252 is converted and said on the console; one that is neither
// stops the start. Line 8 is wiped once libpq holds what it needs.
void abrir_base_de_dados(Configuracao* c) {
  // A process holding a password leaves no core dump with it.
  if (pg_ligacao::tem_senha(c->ligacao)) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  std::string balcao;
  const LeituraNome leitura = nome_em_utf8(nome_do_balcao(*c), &balcao);
  if (leitura == LeituraNome::kIlegivel) console::stop(kErroLinha9);
  if (leitura == LeituraNome::kWindows1252) {
    std::fprintf(stdout, "%s%s\n", kMsgLinha9Convertida, balcao.c_str());
    std::fflush(stdout);
  }
  std::string erro;
  g_base_de_dados = ArmazemPg::abrir(c->ligacao, balcao, &erro);
  esquecer_ligacao(c);
  if (!g_base_de_dados) {
    const std::string mensagem = std::string(kErroBaseDeDados) + erro + "\n\n\n\t\t\tENTER\n";
    console::stop(mensagem.c_str());
  }
  // Every failed call says the server's own words on the console.
  g_base_de_dados->dizer_erros_em(stderr);
  if (!g_base_de_dados->guardar_pendentes_em(kFicheiroOperacaoPendente, &erro)) {
    const std::string mensagem = "\n\n\t\t" + erro + "\n\n\n\t\t\tENTER\n";
    console::stop(mensagem.c_str());
  }
  usar_armazem(g_base_de_dados.get());
}

// "Registo e diario nao conferem: operacao N" when the start-up found the
// register and the journal telling different stories; "" else. Said on the
// console, and on the first screen once the window is up.
std::string g_desacordo;

// "Diario alterado fora do terminal: linha N" when the journal's seals do
// not match from line N on; "" else. Said as g_desacordo is; the terminal
// works on and seals its lines after the journal's last one.
std::string g_quebra_selo;

// The register files checked as they always were, and what a crash left
// settled.
void verificar_ficheiros() {
  if (!files::can_open(files::calls(), kFicheiroRegisto, O_RDWR)) console::stop(kErroRegisto);
  // Every commit writes beside the register and the scratch file: a folder
  // that cannot take them would fail every operation of the shift.
  if (const Status falta = falta_para_gravar(); !falta.ok()) console::stop(falta.message().c_str());
  // No copy of the folder while what a crash left is settled.
  const Trinco trinco;
  // This folder is ours alone now: what a terminal stopped dead in the
  // middle of a save left beside the register can go.
  limpar_restos();
  // The journal settled against the register: a stop may have left an
  // operation unfinished.
  const std::vector<std::string> ditos = verificar_diario(&g_desacordo);
  // A register damaged past reading stops the start-up before a word of it.
  if (const Status s = paragem_do_registo(); !s.ok()) console::stop(s.message().c_str());
  for (const std::string& l : ditos) {
    std::fputs(l.c_str(), stdout);
    std::fputs("\n", stdout);
  }
  // The seals, once what a stop left is settled: a change made to the
  // journal outside the terminal is said, never put right.
  g_quebra_selo = quebra_no_diario();
  if (!g_quebra_selo.empty()) std::printf("%s\n", g_quebra_selo.c_str());
  std::fflush(stdout);
}

// The printer at start-up: the drawer kick, and the question whether the
// printer tells its status.
void abrir_impressora() {
  set_com_pin();
  abrir_gaveta();  // the drawer opens once at every start
  fechar_porta();
  set_com_pin();
  // Whether the printer tells its status; a silent one costs this wait
  // once, and never a receipt.
  sondar_impressora();
}

// The register this run works on: the database when the configuration
// names one (a line 8 not taken as a server is said), else the files,
// checked. Stops the start when it cannot be had.
void abrir_registo(Configuracao* cfg) {
  if (!cfg->ligacao.empty() && !cfg->servidor) {
    std::printf("Linha 8 de %s nao tomada como servidor (%s): o registo fica nos ficheiros\n",
                kFicheiroConfig, cfg->nao_servidor.c_str());
    std::fflush(stdout);
  }
  if (cfg->servidor) {
    abrir_base_de_dados(cfg);
  } else {
    verificar_ficheiros();
  }
}

// Says on the console which register the counter works on, so that a
// counter left on its files by a line 8 it did not take is seen at once,
// and that the program runs.
void dizer_registo_em_uso() {
  const std::string registo =
      g_base_de_dados ? kMsgRegistoBase + g_base_de_dados->servidor() : std::string(kMsgRegistoFicheiros);
  std::fputs(registo.c_str(), stdout);
  std::fputs("\n", stdout);
  std::fputs(kMsgExecucao, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

// The main window, full screen on the menu's picture, taking the clicks;
// from here on a stop is shown on it too. A change a previous run left in
// doubt is told on it before anything else is asked of the server.
void abrir_janela() {
  tk::create_window(kJanelaPrincipal, tk::kNormal);
  // From here on the window hides the console: stops are shown on it too.
  console::set_stop_screen(&kEcraParagem);
  carregar_frame(kImgModo);
  // Full screen before the first show: the window manager then maps the
  // window once, at its final size, instead of mapping a small window and
  // resizing it when the first screen asks for full screen a moment later.
  tk::set_fullscreen(kJanelaPrincipal);
  tk::show(kJanelaPrincipal, frame);
  carregar(frame_teclado, kImgQwerty);
  tk::set_mouse_callback(kJanelaPrincipal, mouseEvent);
  if (!contar_anterior(kImgModo, kMenuMensagem)) tk::show(kJanelaPrincipal, frame);
}

// The drawer kick of this start, written to the journal before any
// operation, once the window is up (its fsync need not delay the first
// screen); a refusal is said on the console.
void anotar_gaveta_do_arranque() {
  const Feito gaveta = armazem_em_uso().anotar(novo_op_id(), Operacao::kGaveta, nullptr);
  if (gaveta.r == Resposta::kErroDiario) {
    std::fprintf(stdout, "%s\n", texto_falha_diario(gaveta.erro).c_str());
  } else if (gaveta.r != Resposta::kOk) {
    std::fprintf(stdout, "%s\n", texto_resposta(gaveta.r));
  }
  std::fflush(stdout);
}

// What the console said while the window now hides it, said on the first
// screen too: a silent printer at the drawer kick or what the printer said
// of its status, a register that does not agree with its journal (both
// files left as they are, for someone to look at), a journal whose seals
// do not match.
void avisar_no_primeiro_ecra() {
  if (problema_impressora() != nullptr) {
    avisar_impressora(kMenuMensagem);
    carregar_frame(kImgModo);
  }
  if (!g_desacordo.empty()) {
    mensagem_breve(g_desacordo.c_str(), kMenuMensagem, kVermelho);
    carregar_frame(kImgModo);
  }
  if (!g_quebra_selo.empty()) {
    mensagem_breve(g_quebra_selo.c_str(), kMenuMensagem, kVermelho);
    carregar_frame(kImgModo);
  }
}

}  // namespace

void repor_arranque() {
  console::set_stop_screen(nullptr);
  g_paragem_respondida = false;
  g_imagem_paragem.release();
  if (g_base_de_dados && &armazem_em_uso() == g_base_de_dados.get()) usar_armazem(nullptr);
  g_base_de_dados.reset();
  g_desacordo.clear();
  g_quebra_selo.clear();
}

void arrancar(bool (*display_available)()) {
  // First of all: a second terminal started in this folder must not touch
  // the register or the printer (not even the drawer kick below). A folder
  // that cannot be locked at all runs on as it always did.
  if (workdir_lock::acquire() == workdir_lock::Result::kBusy) console::stop(kErroJaEmExecucao);

  iniciar_fonte(&font, 1.0, 1);
  iniciar_fonte(&font_mini, 0.7, 0);
  Configuracao cfg = carregar_configuracao();
  abrir_impressora();
  abrir_registo(&cfg);
  verificar_imagens();
  if (!display_available()) console::stop(kErroEcra);
  dizer_registo_em_uso();
  abrir_janela();
  anotar_gaveta_do_arranque();
  avisar_no_primeiro_ecra();

  while (sair == 0) {
    tk::wait_key(2);
    tk::show(kJanelaPrincipal, frame);
    escolha();
  }
  fechar_porta();
  std::exit(1);
}
