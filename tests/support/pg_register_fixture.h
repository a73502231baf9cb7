// What the tests of the register in PostgreSQL (src/register/armazem_pg*_test.cpp,
// one executable, pg_tests) share: the private server of the test process
// (scripts/pg_server.sh), started before the first test and stopped after
// the last, and the fixture every test starts from, an empty database.
//
// Outside any unnamed namespace: the test files share one fixture class, as
// GoogleTest requires of the tests of one suite.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "register/armazem.h"
#include "register/armazem_pg.h"
#include "register/diario.h"
#include "register/lista.h"
#include "support/fixed_clock.h"

// What a list gives whoever prints it (register/lista.h), kept as text.
struct ListaVista : SaidaLista {
  bool comecou = false, incompleta_ = false;
  std::vector<std::string> linhas;
  std::string total_euros;
  void comecar() override { comecou = true; }
  void linha(std::string_view c, std::string_view s, std::string_view n) override {
    linhas.push_back(std::string(c) + "|" + std::string(s) + "|" + std::string(n));
  }
  void incompleta() override { incompleta_ = true; }
  void total(const std::string& euros) override { total_euros = euros; }
};

inline std::string g_pasta;  // the server's folder

inline int servidor(const char* acao) {
  const std::string cmd =
      std::string("bash '") + TOLVENAR_SOURCE_DIR + "/scripts/pg_server.sh' " + acao + " '" + g_pasta + "'";
  return std::system(cmd.c_str());
}

// Starts the server before the first test and stops it after the last, and
// points libpq's PG* variables at it.
class Servidor : public ::testing::Environment {
 public:
  void SetUp() override {
    char modelo[] = "/tmp/tvpg-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    g_pasta = modelo;
    ASSERT_EQ(servidor("start"), 0);
    std::ifstream env(g_pasta + "/env");
    std::string linha;
    while (std::getline(env, linha)) {
      // "export NAME=value": the values here are plain words.
      const std::size_t igual = linha.find('=');
      ASSERT_EQ(linha.rfind("export ", 0), 0u);
      ASSERT_NE(igual, std::string::npos);
      setenv(linha.substr(7, igual - 7).c_str(), linha.substr(igual + 1).c_str(), 1);
    }
    unsetenv("PGPASSWORD");
    unsetenv("PGSERVICE");
  }
  void TearDown() override {
    servidor("stop");
    std::system(("rm -rf '" + g_pasta + "'").c_str());
  }
};

inline std::string ler_ficheiro(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool file_exists_at(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline void escrever_ficheiro(const std::string& path, const std::string& conteudo) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << conteudo;
}

class ArmazemPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bd_ = PQconnectdb("");
    ASSERT_EQ(PQstatus(bd_), CONNECTION_OK) << PQerrorMessage(bd_);
    sql("SET client_min_messages = warning");
    sql("DROP SCHEMA public CASCADE");
    sql("CREATE SCHEMA public");
    a_ = abrir("balcao1");
    ASSERT_NE(a_, nullptr);
    char modelo[] = "/tmp/tvpg-ficheiros-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    pasta_ = modelo;
  }
  void TearDown() override {
    ArmazemPg::gancho = nullptr;
    a_.reset();
    PQfinish(bd_);
    std::system(("rm -rf '" + pasta_ + "'").c_str());
  }

  // The first value a fixed statement gives ("" for none).
  std::string sql(const char* q) {
    PGresult* r = PQexec(bd_, q);
    const ExecStatusType s = PQresultStatus(r);
    EXPECT_TRUE(s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) << q << ": " << PQerrorMessage(bd_);
    std::string v = (s == PGRES_TUPLES_OK && PQntuples(r) > 0) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
  }

  std::unique_ptr<ArmazemPg> abrir(const std::string& balcao) {
    std::string erro;
    auto a = ArmazemPg::abrir("", balcao, &erro);
    EXPECT_NE(a, nullptr) << erro;
    return a;
  }

  std::int64_t saldo(int cartao) {
    Cliente c;
    EXPECT_EQ(a_->consultar(cartao, &c), Resposta::kOk) << cartao;
    return c.saldo;
  }

  std::vector<Movimento> linhas() {
    std::vector<Movimento> v;
    EXPECT_TRUE(a_->diario(&v)) << a_->ultimo_erro();
    return v;
  }

  FixedClock relogio_;
  PGconn* bd_ = nullptr;
  std::unique_ptr<ArmazemPg> a_;
  std::string pasta_;
};
