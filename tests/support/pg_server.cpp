/*
 * Runs a throwaway PostgreSQL server through a shell script and points this process's environment
 * at it. The constructor makes the folder, starts the server, then loads the variables the script
 * left in the folder's env file. empty_database relies on those variables when it connects.
 */
#include "support/pg_server.h"

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

PgServer::PgServer() : dono_(getpid()) {
  char modelo[] = "/tmp/tvpg-XXXXXX";
  if (mkdtemp(modelo) == nullptr) return;
  folder_ = modelo;
  setenv("PG_PASSWORD", kPgPassword, 1);
  if (!start()) return;
  std::ifstream env(folder_ + "/env");
  std::string linha;
  while (std::getline(env, linha)) {
    // "export NAME=value": the values here are plain words.
    const std::size_t igual = linha.find('=');
    if (linha.rfind("export ", 0) != 0 || igual == std::string::npos) continue;
    // "export PGPORT=5433" has its = at 13, so the name is the 6 characters from 7 and the value
    // is "5433".
    const std::string nome = linha.substr(7, igual - 7), valor = linha.substr(igual + 1);
    setenv(nome.c_str(), valor.c_str(), 1);
    if (nome == "PGHOST") host_ = valor;
    if (nome == "PGPORT") port_ = valor;
  }
  // libpq prefers PGPASSWORD to the password file, and a service could redirect the connection.
  unsetenv("PGPASSWORD");
  unsetenv("PGSERVICE");
  started_ = !host_.empty() && !port_.empty();
}

PgServer::~PgServer() {
  // A child forked by a test ends with its copy of this object: only the
  // process that started the server stops it.
  if (folder_.empty() || getpid() != dono_) return;
  // folder_ is set before the start, so a failed start is cleaned up here too.
  run("stop");
  std::system(("rm -rf '" + folder_ + "'").c_str());
}

bool PgServer::run(const char* action) {
  const std::string cmd =
      std::string("bash '") + TOLVENAR_SOURCE_DIR + "/scripts/pg_server.sh' " + action + " '" + folder_ + "'";
  return std::system(cmd.c_str()) == 0;
}

bool PgServer::stop() { return run("stop"); }
bool PgServer::start() { return run("start"); }

std::string PgServer::password() { return kPgPassword; }

bool empty_database() {
  PGconn* c = PQconnectdb("");
  bool ok = PQstatus(c) == CONNECTION_OK;
  for (const char* q :
       {"SET client_min_messages = warning", "DROP SCHEMA public CASCADE", "CREATE SCHEMA public"}) {
    if (!ok) break;
    PGresult* r = PQexec(c, q);
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
  }
  PQfinish(c);
  return ok;
}
