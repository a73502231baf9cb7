#include "screens/historico.h"

#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "register/armazem.h"
#include "register/dinheiro.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

constexpr int kEsperaMs = 8;

// The list: baselines from kPrimeiroY, one line every kEntreLinhas pixels,
// in a font small enough for date, operation and two amounts on one line
// left of the close button.
const int kPrimeiroX = kHistoricoColunas.quando;
const int kPrimeiroY = kHistoricoColunas.primeira_y;  // under the picture's column headings
const int kEntreLinhas = kHistoricoColunas.passo;
const Fonte kFonteLista{0.45, 1};
constexpr int kErroY = 466;
constexpr const char* kErroIncompleto = "Erro ao ler o diario: historico incompleto";
constexpr const char* kSemOperacoes = "Sem operacoes no diario";

const int kColunaOperacao = kHistoricoColunas.operacao;
const int kFimMontante = kHistoricoColunas.fim_montante;
const int kFimValor = kHistoricoColunas.fim_valor;
const int kFimSaldo = kHistoricoColunas.fim_saldo;

int largura(const std::string& s) {
  int base = 0;
  return cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, kFonteLista.escala, kFonteLista.espessura, &base).width;
}

void a_direita(cv::Mat& img, const std::string& s, int fim, int y) {
  if (s.empty()) return;
  escrever(img, s.c_str(), fim - largura(s), y, kFonteLista, kPreto);
}

// The space kept between two texts of a line.
constexpr int kEntreTextos = 4;

}  // namespace

LinhaHistorico linha_historico(const Movimento& m) {
  LinhaHistorico l;
  // To the minute: the seconds would leave no room for the amount's own
  // column beside the movement (the journal keeps them).
  l.quando = m.quando.substr(0, 16);
  l.operacao = nome_operacao(m.op);
  if (m.montante) l.montante = texto_euros(*m.montante);
  // One meaning for the movement column whatever the operation: a payment
  // larger than the balance moved less than was typed, a credit moved its
  // share of the purchase.
  if (m.antes && m.depois) {
    const std::int64_t d = *m.depois - *m.antes;
    l.valor = (d > 0 ? "+" : "") + texto_euros(d);
  }
  if (m.depois) l.depois = texto_euros(*m.depois);
  return l;
}

void desenhar_historico(cv::Mat& img, int numero, const std::string& nome,
                        const std::vector<Movimento>& linhas, bool erro, bool sem_ligacao) {
  const std::string titulo = "Cartao " + std::to_string(numero) + "  " + nome;
  escrever_no_campo(img, titulo.c_str(), kHistoricoCartao, font_mini, kPreto, Corte::kReticencias);
  int y = kPrimeiroY;
  for (const Movimento& m : linhas) {
    const LinhaHistorico l = linha_historico(m);
    escrever(img, l.quando.c_str(), kPrimeiroX, y, kFonteLista, kPreto);
    escrever(img, l.operacao.c_str(), kColunaOperacao, y, kFonteLista, kPreto);
    // The amount has its column when it fits there: an amount too wide
    // for it (beyond 9999.99) would run into the operation or into the
    // movement, which is what the line is about, and is left out.
    const int fim_operacao = kColunaOperacao + largura(l.operacao) + kEntreTextos;
    const int inicio_valor = kFimValor - largura(l.valor) - kEntreTextos;
    if (kFimMontante - largura(l.montante) >= fim_operacao && kFimMontante <= inicio_valor)
      a_direita(img, l.montante, kFimMontante, y);
    a_direita(img, l.valor, kFimValor, y);
    a_direita(img, l.depois, kFimSaldo, y);
    y += kEntreLinhas;
  }
  if (linhas.empty() && !erro) escrever(img, kSemOperacoes, kPrimeiroX, kPrimeiroY, kFonteLista, kPreto);
  if (erro)
    escrever(img, sem_ligacao ? kMsgSemLigacao : kErroIncompleto, kPrimeiroX, kErroY, kFonteLista, kVermelho);
}

void mostrar_historico(int numero, const std::string& nome) {
  iniciar_fonte(&font_mini, 0.7, 0);
  iniciar_fonte(&font_mini2, 0.5, 0);
  std::vector<Movimento> linhas;
  Armazem& a = armazem_em_uso();
  const bool lido = a.historico(numero, kHistoricoLinhas, &linhas);

  cv::Mat img;
  if (!carregar(img, kImgHistorico)) fundo_substituto(img, kHistoricoFechar);
  desenhar_historico(img, numero, nome, linhas, !lido, !lido && a.sem_ligacao());

  tk::create_window(kJanelaHistorico, tk::kNormal);
  tk::set_fullscreen(kJanelaHistorico);
  tk::set_mouse_callback(kJanelaHistorico, mouse_historico);
  esquecer_clique_historico();
  while (!acerta(kHistoricoFechar.r, clique_historico().x, clique_historico().y)) {
    tk::show(kJanelaHistorico, img);
    tk::wait_key(kEsperaMs);
  }
  esquecer_clique_historico();
  img.release();
  tk::destroy_window(kJanelaHistorico);
}
