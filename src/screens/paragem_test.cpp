// The screens' stop for a register the terminal cannot go on with: the
// console error stop's message and exit status once the call that met the
// failure has returned it; nothing when the call met none.
#include "screens/paragem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/lines.h"
#include "register/armazem_ficheiro.h"
#include "register/registo.h"
#include "support/fixture.h"
#include "support/workdir_test.h"

namespace {

class ParagemTeste : public WorkdirTest {};

const std::string kRegisto = "Estado#Cartao#Saldo#Nome#\r\n1#57#11.00#ANA#\r\n";

TEST_F(ParagemTeste, ParaComAMensagemDoRegistoDepoisDaChamada) {
  const std::string danificado = "H\r\n" + std::string(2 * LineReader::kMaxLine, 'z') + "\r\n" + kRegisto;
  const struct {
    const char* nome;
    const std::string* registo;  // nullptr: no register file
    const char* mensagem;        // as the console shows it
  } casos[] = {
      {"no register", nullptr, "\t\tErro ao abrir ficheiro de configuracao de clientes\n\n\n\t\t\tENTER\n\n"},
      {"damaged register", &danificado,
       "\t\tFicheiro de clientes danificado: linha 2 sem fim\n\n\n\t\t\tENTER\n\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::remove(kFicheiroRegisto);
    if (c.registo) write_file(kFicheiroRegisto, *c.registo);
    EXPECT_EXIT(
        {
          // The console on standard error, where the death test reads it;
          // the Enter key an empty input.
          if (!std::freopen("/dev/null", "r", stdin)) std::_Exit(99);
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          ArmazemFicheiro a;
          Cliente cliente;
          if (a.consultar(57, &cliente) != Resposta::kErroLeitura) std::_Exit(98);
          parar_se_preciso(a);
          std::_Exit(0);  // not reached when the stop works
        },
        ::testing::ExitedWithCode(1), c.mensagem);
  }
  // A call that met no such failure goes on, whatever it answered.
  write_file(kFicheiroRegisto, kRegisto);
  ArmazemFicheiro a;
  Cliente cliente;
  EXPECT_EQ(a.consultar(90, &cliente), Resposta::kNaoEncontrado);
  parar_se_preciso(a);
  a.terminar();
  parar_se_preciso(a);
  EXPECT_EQ(read_file(kFicheiroRegisto), kRegisto);
}

}  // namespace
