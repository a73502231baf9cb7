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
#include <opencv2/core.hpp>
#include <string>
#include <type_traits>

#include "funcoes.h"
#include "platform/serial.h"
#include "register/registo.h"
#include "support/fixture.h"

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

}  // namespace
