#include "screens/resultado_procura.h"

#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "register/armazem.h"
#include "screens/paragem.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

constexpr int kEsperaMs = 8;

// The result lines are laid out as kProcuraColunas says.
constexpr int kPorColuna = 14;  // the 15th match starts the second column
constexpr int kListados = 26;   // from the 27th match on: the warning lines
const cv::Point kSeparadorA(240, 140);
const cv::Point kSeparadorB(240, 400);

// Below the result lines: the register could not be read to its end, so
// matches may be missing.
constexpr int kErroX = 10;
constexpr int kErroY = 446;
constexpr const char* kErroIncompleto = "Erro ao ler os clientes: resultado incompleto";

// Said in the list's first place when the register, read whole, holds no
// match: a search that found nothing is told apart from one not made.
constexpr const char* kNenhum = "Nenhum cliente encontrado";

// Draws every match the register in use finds onto `img`, and kNenhum when
// it finds none. Returns false when the register could not be read whole
// (or reached).
bool listar(std::string_view procurado, cv::Mat& img) {
  int stepX = kProcuraColunas.x;
  int stepY = kProcuraColunas.y;
  int cntFind = 0;
  std::vector<Cliente> achados;
  const bool lido = armazem_em_uso().procurar(procurado, &achados);
  parar_se_preciso(armazem_em_uso());
  for (const Cliente& c : achados) {
    if (cntFind == kPorColuna) {
      stepX += kProcuraColunas.entre_colunas;
      stepY = kProcuraColunas.y;
      linha(img, kSeparadorA, kSeparadorB, kPreto);
    }
    ++cntFind;
    if (cntFind > kListados) {
      // Drawn again for every further match, always on the same place.
      escrever(img, "Reformular Pesquisa:", stepX, stepY, font_mini2, kVermelho);
      escrever(img, "Muitos resultados Obtidos", stepX, stepY + kProcuraColunas.passo, font_mini2, kVermelho);
    } else {
      std::string info(c.nome);
      info += " >> ";
      info += std::to_string(c.cartao);
      escrever(img, info.c_str(), stepX, stepY, font_mini2, kPreto);
      stepY += kProcuraColunas.passo;
    }
  }
  if (lido && achados.empty())
    escrever(img, kNenhum, kProcuraColunas.x, kProcuraColunas.y, font_mini, kPreto);
  return lido;
}

}  // namespace

void checkForName(const char* name) {
  const std::string_view procurado = name ? name : "";
  iniciar_fonte(&font_mini, 0.7, 0);
  iniciar_fonte(&font_mini2, 0.5, 0);

  cv::Mat resultSearch;
  if (!carregar(resultSearch, kFicheiroProcura)) fundo_substituto(resultSearch, kProcuraFechar);

  tk::create_window(kJanelaProcura, tk::kNormal);
  tk::set_fullscreen(kJanelaProcura);
  tk::set_mouse_callback(kJanelaProcura, mouseEvent3);

  const std::string texto_procurado(procurado);
  escrever_no_campo(resultSearch, texto_procurado.c_str(), kProcuraTexto, font_mini, kVermelhoClaro,
                    Corte::kReticencias);

  // The register is read whole and closed before the window waits, so no
  // file stays open while the result is on show.
  if (!listar(procurado, resultSearch)) {
    escrever(resultSearch, armazem_em_uso().sem_ligacao() ? kMsgSemLigacao : kErroIncompleto, kErroX, kErroY,
             font_mini, kVermelho);
  }

  mouseXSearch = 0;
  mouseYSearch = 0;
  bool keyPressed = false;
  while (!keyPressed) {
    tk::show(kJanelaProcura, resultSearch);
    tk::wait_key(kEsperaMs);
    if (acerta(kProcuraFechar.r, mouseXSearch, mouseYSearch)) keyPressed = true;
  }

  resultSearch.release();
  tk::destroy_window(kJanelaProcura);
}
