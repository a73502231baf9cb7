// Test support: a private PostgreSQL server for the tests of one process,
// in a temporary folder of its own (scripts/pg_server.sh), with libpq's
// PG* variables pointing at it (its Unix socket, database "tolvenar", role
// "tolvenar" and the password file), so that an empty connection text
// reaches it.
#pragma once

#include <sys/types.h>

#include <string>

// The password every test server gives role "tolvenar".
constexpr const char* kPgPassword = "senha-de-teste-4711";

class PgServer {
 public:
  // Makes the folder and starts the server; started() tells whether it
  // came up.
  PgServer();
  // Stops the server and removes the folder (in the process that made it
  // only, not in a forked child).
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  bool started() const { return started_; }
  // Stops the server (fast shutdown: connections are cut) or starts it
  // again on the same folder, socket and data. True when it worked.
  bool stop();
  bool start();

  // Where it listens: the socket folder (libpq's host) and the port.
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  // The password of role "tolvenar" (kPgPassword).
  static std::string password();

 private:
  bool run(const char* action);
  pid_t dono_;  // the process that started it
  std::string folder_;
  std::string host_, port_;
  bool started_ = false;
};

// Empties the database of the PG* variables: every table of the register
// dropped, so the next ArmazemPg::abrir makes the schema afresh. False when
// it could not.
bool empty_database();
