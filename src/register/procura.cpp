#include "register/procura.h"

#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>
#include <string_view>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "register/registo.h"
#include "shell/callbacks.h"
#include "shell/desenho.h"
#include "shell/retangulos.h"

namespace {

constexpr int kEsperaMs = 8;

// Layout of the result lines (left ends of the baselines).
constexpr int kPrimeiroX = 10;
constexpr int kPrimeiroY = 144;
constexpr int kEntreLinhas = 20;
constexpr int kEntreColunas = 240;
constexpr int kPorColuna = 14;  // the 15th match starts the second column
constexpr int kListados = 26;   // from the 27th match on: the warning lines
const cv::Point kSeparadorA(240, 140);
const cv::Point kSeparadorB(240, 400);

// What the window shows when "img/search.dll" could not be loaded: a white
// screen with the close button outlined and labelled, so the window can still
// be closed (showing an empty picture would abort the toolkit).
void fundo_substituto(cv::Mat& img) {
  img = cv::Mat(kAlturaEcra, kLarguraEcra, CV_8UC3, cv::Scalar(255, 255, 255));
  const Retangulo& r = kProcuraFechar.r;
  cv::rectangle(img, cv::Point(r.esq + 1, r.topo + 1), cv::Point(r.dir, r.fundo), kPreto, 1, cv::LINE_8);
  escrever(img, kProcuraFechar.rotulo, r.esq + 8, (r.topo + r.fundo) / 2 + 6, font_mini2, kPreto);
}

// The name as a C string holds it: up to its first NUL byte, if any.
std::string_view ate_nul(const std::string& s) {
  const std::size_t fim = s.find('\0');
  return std::string_view(s).substr(0, fim == std::string::npos ? s.size() : fim);
}

// Below the result lines: the register could not be read to its end, so
// matches may be missing.
constexpr int kErroX = 10;
constexpr int kErroY = 446;
constexpr const char* kErroIncompleto = "Erro ao ler os clientes: resultado incompleto";

// Reads the register from `f` to its end and draws every active record whose
// name holds `procurado` onto `img`.
void listar(LeitorLinhas* f, std::string_view procurado, cv::Mat& img) {
  int stepX = kPrimeiroX;
  int stepY = kPrimeiroY;
  int cntFind = 0;
  std::string textRead;
  Registo r;
  while (ler_linha(f, &textRead)) {
    if (!parse_record(textRead, &r)) continue;
    const std::string_view nome = ate_nul(r.nome);
    if (nome.find(procurado) == std::string_view::npos) continue;
    if (cntFind == kPorColuna) {
      stepX += kEntreColunas;
      stepY = kPrimeiroY;
      linha(img, kSeparadorA, kSeparadorB, kPreto);
    }
    ++cntFind;
    if (cntFind > kListados) {
      // Drawn again for every further match, always on the same place.
      escrever(img, "Reformular Pesquisa:", stepX, stepY, font_mini2, kVermelho);
      escrever(img, "Muitos resultados Obtidos", stepX, stepY + kEntreLinhas, font_mini2, kVermelho);
    } else {
      std::string info(nome);
      info += " >> ";
      info += std::to_string(r.cartao);
      escrever(img, info.c_str(), stepX, stepY, font_mini2, kPreto);
      stepY += kEntreLinhas;
    }
  }
}

}  // namespace

void checkForName(const char* name) {
  const std::string_view procurado = name ? name : "";
  iniciar_fonte(&font_mini, 0.7, 0);
  iniciar_fonte(&font_mini2, 0.5, 0);

  cv::Mat resultSearch;
  if (!carregar(resultSearch, kFicheiroProcura)) fundo_substituto(resultSearch);

  tk::criar_janela(kJanelaProcura, tk::kNormal);
  tk::ecra_inteiro(kJanelaProcura);
  tk::callback(kJanelaProcura, mouseEvent3);

  const std::string texto_procurado(procurado);
  escrever(resultSearch, texto_procurado.c_str(), kProcuraTexto.x, kProcuraTexto.y, font_mini,
           kVermelhoClaro);

  // The register is read whole and closed before the window waits, so no
  // file stays open while the result is on show.
  cliente = abrir_registo_leitura();
  listar(cliente, procurado, resultSearch);
  if (cliente->erro() != 0) escrever(resultSearch, kErroIncompleto, kErroX, kErroY, font_mini, kVermelho);
  cliente->fechar();
  cliente = nullptr;

  mouseXSearch = 0;
  mouseYSearch = 0;
  bool keyPressed = false;
  while (!keyPressed) {
    tk::mostrar(kJanelaProcura, resultSearch);
    tk::esperar(kEsperaMs);
    if (acerta(kProcuraFechar.r, mouseXSearch, mouseYSearch)) keyPressed = true;
  }

  resultSearch.release();
  tk::destruir_janela(kJanelaProcura);
}
