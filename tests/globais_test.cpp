// The shared globals come from one table (TOLVENAR_GLOBAIS in funcoes.h):
// every entry is set off its start value through the table itself, and
// repor_globais(), and the tests' reset_globals(), must bring each one back.
// A global added to the table without a start value does not compile; one
// of a type these tests cannot move off its start value does not compile
// either, until `outro` below learns the type.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <type_traits>

#include "funcoes.h"
#include "platform/serial.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "register/registo.h"
#include "screens/qwerty.h"
#include "support/fixture.h"
#include "support/scripted_toolkit.h"
#include "support/serial_faults.h"
#include "ui/callbacks.h"
#include "ui/ecras.h"

namespace {

// A value unlike `v`, for every type the table holds.
template <class T>
std::enable_if_t<std::is_arithmetic_v<T>, T> outro(T v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else {
    return static_cast<T>(v + 1);
  }
}
std::string outro(const std::string& v) { return v + "X"; }
cv::Mat outro(const cv::Mat&) { return cv::Mat(3, 4, CV_8UC3, cv::Scalar(1, 2, 3)); }
Fonte outro(const Fonte& f) { return Fonte{f.escala + 1.5, f.espessura + 2}; }
serial::Settings outro(const serial::Settings& s) {
  serial::Settings o = s;
  o.valid = !s.valid;
  o.tio.c_cflag ^= CS8;
  o.tio.c_cc[VMIN] ^= 1;
  return o;
}
// Never followed: repor_globais() only overwrites a pointer.
alignas(std::max_align_t) unsigned char g_algures[16];
template <class T>
T* outro(T* p) {
  T* q = reinterpret_cast<T*>(g_algures);
  return p == q ? nullptr : q;
}

template <class T>
bool igual(const T& a, const T& b) {
  return a == b;
}
bool igual(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return a.size == b.size && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}
bool igual(const Fonte& a, const Fonte& b) { return a.escala == b.escala && a.espessura == b.espessura; }
bool igual(const serial::Settings& a, const serial::Settings& b) {
  return a.valid == b.valid && std::memcmp(&a.tio, &b.tio, sizeof a.tio) == 0;
}

// Sets a global off its start value (every element of an array), and checks
// that it now differs from it. A pointer then points at nothing that may be
// followed.
#define MUDAR(tipo, nome, inicio)                                \
  {                                                              \
    using Tipo = decltype(nome);                                 \
    const Tipo inicial = inicio;                                 \
    nome = outro(inicial);                                       \
    EXPECT_FALSE(igual(nome, inicial)) << #nome " did not move"; \
  }
#define MUDAR_VECTOR(tipo, nome, tamanho)                          \
  {                                                                \
    static_assert(sizeof nome == sizeof(tipo) * (tamanho), #nome); \
    for (tipo & e : nome) e = outro(tipo{});                       \
  }

// Checks a global against its start value.
#define VERIFICAR(tipo, nome, inicio)                                \
  {                                                                  \
    using Tipo = decltype(nome);                                     \
    const Tipo inicial = inicio;                                     \
    EXPECT_TRUE(igual(nome, inicial)) << #nome " not back at start"; \
  }
#define VERIFICAR_VECTOR(tipo, nome, tamanho)                     \
  {                                                               \
    int fora = 0;                                                 \
    for (const tipo& e : nome) fora += e != tipo{};               \
    EXPECT_EQ(fora, 0) << #nome " has elements not back at zero"; \
  }

void mudar_todas() { TOLVENAR_GLOBAIS(MUDAR, MUDAR_VECTOR); }
void verificar_todas() { TOLVENAR_GLOBAIS(VERIFICAR, VERIFICAR_VECTOR); }

TEST(Globais, ReporGlobaisPoeCadaUmaNoValorDeInicio) {
  repor_globais();
  mudar_todas();
  repor_globais();
  verificar_todas();
}

TEST(Globais, ReporGlobaisLargaAImagemSemTocarNasCopias) {
  repor_globais();
  frame = cv::Mat(2, 2, CV_8UC1, cv::Scalar(9));
  const cv::Mat copia = frame;
  repor_globais();
  EXPECT_TRUE(frame.empty());
  EXPECT_EQ(frame.data, nullptr);
  ASSERT_EQ(copia.rows, 2);
  EXPECT_EQ(copia.at<unsigned char>(1, 1), 9);  // the picture itself lives on in its copy
}

// reset_globals() also closes what the globals hold open: the register's
// pass streams and the printer port.
TEST(Globais, ResetGlobalsFechaOQueEstaAbertoEPoeTudoNoInicio) {
  TempWorkdir dir(false);
  reset_globals();
  mudar_todas();
  // Real streams and a real port in place of the made-up values, which
  // reset_globals() would follow.
  cliente = nullptr;
  temp = nullptr;
  write_file(kFicheiroRegisto, "1#57#12.50#ANA#\r\n");
  EXPECT_TRUE(open_register_pass().ok());
  ASSERT_NE(cliente, nullptr);
  ASSERT_NE(temp, nullptr);
  write_file("COM1", "");
  hPort = serial::open_port("COM1");
  ASSERT_NE(hPort, serial::kInvalid);
  const serial::Handle porta = hPort;

  reset_globals();

  verificar_todas();
  errno = 0;
  EXPECT_EQ(::fcntl(porta, F_GETFD), -1) << "the printer port was left open";
  EXPECT_EQ(errno, EBADF);
}

// Each module's own state (not in the table), moved off its start through
// the module's own calls, and brought back by reset_globals(): the list of
// module resets reaches it. What each case's `no_inicio` looks at is what
// the module's next caller would meet.
TEST(Globais, ResetGlobalsPoeOEstadoDeCadaModuloNoInicio) {
  TempWorkdir dir;
  ScriptedToolkit kit;
  const cv::Mat imagem(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  // Whether showing `imagem` reaches the window: it does unless the toolkit
  // knows this very picture, unchanged, is on show there.
  const auto mostrar = [&] {
    const std::size_t antes = kit.shown["w"].size();
    tk::show("w", imagem);
    return kit.shown["w"].size() == antes + 1;
  };
  // A printout's bytes go out on a port just opened.
  const auto escrever = [] {
    if (hPort == serial::kInvalid) hPort = serial::open_port("COM1");
    return escrever_porta("x", 1) == 1;
  };
  // The keyboard's picture after a click that hits no key.
  const auto teclado = [] {
    qwerty();
    return backup_qwerty.clone();
  };
  write_file("COM1", "");
  reset_globals();
  const cv::Mat teclado_inicial = teclado();

  struct Caso {
    const char* modulo;
    std::function<void()> mudar;
    std::function<bool()> no_inicio;
  };
  const Caso casos[] = {
      {"ui/ecras: frame's loads", [] { carregar_frame(kImgModo); }, [] { return cargas_frame() == 0; }},
      {"ui/callbacks: the history window's press", [] { mouse_historico(1, 5, 6, 0, nullptr); },
       [] {
         const CliqueHistorico& c = clique_historico();
         return c.x == 0 && c.y == 0 && c.feito == 0;
       }},
      {"platform/toolkit: the pictures shown",
       [&] {
         tk::mark_changed(imagem);
         tk::show("w", imagem);
       },
       mostrar},
      {"printer/porta: a printout given up",
       [&] {
         FaultyLine linha;
         linha.fail(serial::Call::kWrite, 1, EIO, true);
         escrever();
       },
       escrever},
      {"screens/qwerty: the legend of a keyboard left by a stop",
       [] { EXPECT_THROW(correr_qwerty(kLegendaNovoCliente), ScriptExhausted); },
       [&] { return igual(teclado(), teclado_inicial); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.modulo);
    reset_globals();
    EXPECT_TRUE(c.no_inicio()) << "not at its start after a reset";
    c.mudar();
    EXPECT_FALSE(c.no_inicio()) << "did not move off its start";
    reset_globals();
    EXPECT_TRUE(c.no_inicio()) << "not back at its start";
  }
  reset_globals();
}

}  // namespace
