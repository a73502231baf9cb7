// The printer's warning on the main window: after a printout the printer
// failed, its message in red for two seconds, then forgotten; after one
// that went well, nothing at all.
#include "screens/aviso_impressora.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <opencv2/core.hpp>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "printer/comandos.h"
#include "printer/porta.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/scripted_toolkit.h"
#include "support/serial_faults.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"

namespace {

struct Caso {
  const char* nome;
  // Run on the line before the first printer call, so the fault is in place for the whole
  // printout.
  std::function<void(FaultyLine&)> avaria;  // what goes wrong with the printer
  // Also decides the script: only a case with a message gets a wait to consume.
  const char* mensagem;                     // what the screen then says; nullptr nothing
};

// Found by googletest through argument-dependent lookup; without it a failing case would be shown
// as raw bytes.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

class AvisoImpressora : public ::testing::TestWithParam<Caso> {
 protected:
  void SetUp() override {
    reset_globals();
    esquecer_problema_impressora();
    write_plain_pictures();
    iniciar_fonte(&font, 1.0, 1);
    carregar_frame(kImgValor);
    tk::create_window(kJanelaPrincipal, tk::kNormal);
    std::snprintf(nome_com, sizeof nome_com, "COM1");
    velocidade = 9600;
  }
  void TearDown() override {
    reset_globals();
    esquecer_problema_impressora();
  }
  // Members are built before SetUp and destroyed after TearDown, the toolkit before the directory.
  TempWorkdir dir_{false};
  ScriptedToolkit kit_;
};

TEST_P(AvisoImpressora, MensagemDoProblemaDuranteDoisSegundosEDepoisEsquecido) {
  const Caso& c = GetParam();
  constexpr int x = 40, y = 400;
  const CampoTexto campo = {"mensagem", x, y, {8, 632, 370, 430}};
  write_file("COM1", "");
  {
    // The faulty line is gone before the warning is asked for, so the message can only come from
    // the problem remembered during the printout.
    FaultyLine linha;
    c.avaria(linha);
    CapturedFd err(STDERR_FILENO);
    set_com_pin();
    abrir_gaveta();
    cut_paper();
    err.take();
  }
  // A plain cv::Mat copy shares its pixels with frame and would change along with it.
  const cv::Mat antes = frame.clone();
  if (c.mensagem != nullptr) kit_.idle(1);  // the two-second wait

  avisar_impressora(campo);

  EXPECT_EQ(problema_impressora(), nullptr);
  // Zero left proves that the scripted wait was really used.
  EXPECT_EQ(kit_.steps_left(), 0u);
  if (c.mensagem == nullptr) {
    EXPECT_TRUE(kit_.delays.empty());
    EXPECT_EQ(kit_.shown.count(kJanelaPrincipal), 0u);
    // NORM_INF is the largest difference of any channel value, so 0 means identical pictures.
    EXPECT_EQ(cv::norm(frame, antes, cv::NORM_INF), 0);
    return;
  }
  EXPECT_EQ(kit_.delays, std::vector<int>{2000});
  cv::Mat esperado = antes.clone();
  escrever(esperado, c.mensagem, x, y, font, kVermelho);
  // Without this, a message that drew nothing would make the comparison below pass on an unchanged
  // picture.
  EXPECT_GT(cv::norm(esperado, antes, cv::NORM_INF), 0) << "the message draws nothing";
  EXPECT_EQ(cv::norm(kit_.last(kJanelaPrincipal), esperado, cv::NORM_INF), 0);
  // Forgotten: the next call has nothing to say.
  avisar_impressora(campo);
  // A second warning would have added another delay, making 2.
  EXPECT_EQ(kit_.delays.size(), 1u);
}

// The second case stalls from the first write; the third lets one write through and fails the
// second with EIO.
INSTANTIATE_TEST_SUITE_P(
    Impressoras, AvisoImpressora,
    ::testing::Values(Caso{"correu_bem", [](FaultyLine&) {}, nullptr},
                      Caso{"parada", [](FaultyLine& l) { l.stall_from_write(1); }, "Impressora nao responde"},
                      Caso{"desligada", [](FaultyLine& l) { l.fail(serial::Call::kWrite, 2, EIO, true); },
                           "Erro na impressora"}));

}  // namespace
