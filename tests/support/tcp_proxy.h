// Test support: a TCP proxy on loopback in front of a PostgreSQL server's
// Unix socket, which a test tells to lose a COMMIT's answer (or the COMMIT
// itself) and then to refuse connections until it lets them through again:
// the network failures a counter meets, made on purpose and at a known
// point, never by timing.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TcpProxy {
 public:
  // Listens on 127.0.0.1 at a free port and forwards every connection to
  // the Unix socket at `socket_path`. started() tells whether it could.
  explicit TcpProxy(std::string socket_path);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }

  // The next client message holding "COMMIT" is forwarded to the server;
  // the server's answer to it is thrown away, both sides of that
  // connection are closed, and from then on connections are refused.
  void lose_commit_answer();
  // The same, but the COMMIT itself is thrown away (it never reaches the
  // server).
  void lose_commit();
  // Refuses new connections (closes the listening socket: connect() gets
  // ECONNREFUSED) or takes them again on the same port.
  void refuse();
  void allow();
  // Drops every open connection at once, as a network cut with resets.
  void cut_all();
  // How many COMMITs (or their answers) were thrown away so far.
  int lost() const { return lost_.load(); }

 private:
  enum class Arm { kNone, kLoseAnswer, kLoseCommit };
  struct Pair {
    int client = -1, server = -1;
    bool dropping = false;  // the server's next answer is thrown away
  };

  void run();
  bool listen_again();
  void close_pair(Pair* p);
  void stop_listening();

  std::string socket_path_;
  int port_ = 0;
  int listener_ = -1;
  std::mutex mutex_;
  Arm arm_ = Arm::kNone;
  bool want_cut_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> lost_{0};
  std::vector<Pair> pairs_;
  std::thread thread_;
};
