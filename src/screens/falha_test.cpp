// A change the register did not make, as the screens tell it: the words on
// the screen for each result, and the console line of a journal that could
// not take the change's line, written before the screen says anything.
#include "screens/falha.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "funcoes.h"
#include "platform/toolkit.h"
#include "register/armazem.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/plain_screens.h"
#include "support/scripted_toolkit.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"
#include "ui/retangulos.h"

namespace {

const char* const kSemRegisto = "Erro ao gravar: cliente nao registado";

// What the screen was given to say, and how much the console held then.
std::vector<std::string> g_ditos;
std::vector<long long> g_consola_ao_dizer;

// A screen's way of saying a refusal (the amount screen's), which also
// notes the words and the size of the captured standard error when they
// are said.
void mostrar(const char* s) {
  g_ditos.push_back(s);
  struct stat st {};
  g_consola_ao_dizer.push_back(fstat(STDERR_FILENO, &st) == 0 ? static_cast<long long>(st.st_size) : -1);
  mensagem_breve(s, kValorMensagem, kVermelho);
}

class DizerFalha : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    write_plain_pictures();
    iniciar_fonte(&font, 1.0, 1);
    tk::create_window(kJanelaPrincipal, tk::kNormal);
  }
  void TearDown() override { reset_globals(); }
  TempWorkdir dir_{false};
  ScriptedToolkit kit_;
};

TEST_F(DizerFalha, CadaRespostaDizAsSuasPalavrasEODiarioTambemNaConsola) {
  const struct {
    const char* nome;
    Resposta r;
    int erro;
    const char* sem_registo;
    const char* dito;     // on the screen
    std::string consola;  // on standard error
  } casos[] = {
      {"journal", Resposta::kErroDiario, 30, nullptr, "Erro no diario: nada foi alterado",
       "Erro ao gravar o diario de operacoes (erro 30)\n"},
      {"journal, registration", Resposta::kErroDiario, 28, kSemRegisto, "Erro no diario: nada foi alterado",
       "Erro ao gravar o diario de operacoes (erro 28)\n"},
      {"journal, no error number", Resposta::kErroDiario, 0, nullptr, "Erro no diario: nada foi alterado",
       "Erro ao gravar o diario de operacoes (erro 0)\n"},
      {"no server", Resposta::kSemLigacao, 0, nullptr, "Sem ligacao ao servidor", ""},
      {"no server, registration", Resposta::kSemLigacao, 0, kSemRegisto, "Sem ligacao ao servidor", ""},
      {"register not read", Resposta::kErroLeitura, 0, nullptr, "Erro ao ler: nada foi alterado", ""},
      {"register not written", Resposta::kErroGravacao, 0, nullptr, "Erro ao gravar: nada foi alterado", ""},
      {"register not read, registration", Resposta::kErroLeitura, 0, kSemRegisto,
       "Erro ao gravar: cliente nao registado", ""},
      {"register not written, registration", Resposta::kErroGravacao, 0, kSemRegisto,
       "Erro ao gravar: cliente nao registado", ""},
      {"card active", Resposta::kJaExiste, 0, kSemRegisto, "Cartao ja registado", ""},
      {"card not active", Resposta::kNaoEncontrado, 0, nullptr, "Cartao nao encontrado", ""},
      {"over the maximum", Resposta::kAcimaDoMaximo, 0, nullptr, "Saldo maximo excedido", ""},
      {"refused", Resposta::kRecusado, 0, nullptr, "Operacao recusada", ""},
      // An error number comes with a journal's failure only: else no line.
      {"database", Resposta::kErro, 5, nullptr, "Erro na base de dados: nada foi alterado", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    g_ditos.clear();
    g_consola_ao_dizer.clear();
    kit_.delays.clear();
    kit_.shown.clear();
    carregar_frame(kImgValor);
    kit_.idle(1);  // the message's two seconds
    Feito f;
    f.r = c.r;
    f.erro = c.erro;

    CapturedFd err(STDERR_FILENO);
    dizer_falha(f, mostrar, c.sem_registo);
    EXPECT_EQ(err.take(), c.consola);

    EXPECT_EQ(texto_falha(c.r, c.sem_registo), std::string(c.dito));
    ASSERT_EQ(g_ditos, std::vector<std::string>{c.dito});
    // The console line was out before the screen said anything.
    EXPECT_EQ(g_consola_ao_dizer, std::vector<long long>{static_cast<long long>(c.consola.size())});
    EXPECT_EQ(kit_.steps_left(), 0u);
    EXPECT_EQ(kit_.delays, std::vector<int>{2000});
    cv::Mat esperado = plain_picture("valor");
    escrever_no_campo(esperado, c.dito, kValorMensagem, font, kVermelho, Corte::kNenhum);
    EXPECT_GT(cv::norm(esperado, plain_picture("valor"), cv::NORM_INF), 0) << "the message draws nothing";
    EXPECT_EQ(cv::norm(kit_.last(kJanelaPrincipal), esperado, cv::NORM_INF), 0);
  }
}

}  // namespace
