/*
 * Relays bytes between loopback TCP clients and a Unix socket, and breaks links on request. One
 * thread runs the relay loop and alone touches the list of pairs while it lives. The test's calls
 * only leave orders under the mutex or change the listening socket; the loop picks the orders up
 * between rounds or when a client message arrives. A lost COMMIT closes its pair and the listener,
 * so new clients are refused until allow().
 */
#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test process.
    const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    data += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

int connect_unix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool holds_commit(const char* data, std::size_t n) {
  static const char kCommit[] = "COMMIT";
  // Written as k + 6 <= n because n - 6 would wrap round for blocks shorter than six bytes.
  for (std::size_t k = 0; k + 6 <= n; ++k) {
    if (std::memcmp(data + k, kCommit, 6) == 0) return true;
  }
  return false;
}

}  // namespace

TcpProxy::TcpProxy(std::string socket_path) : socket_path_(std::move(socket_path)) {
  if (!listen_again()) return;
  thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
  stop_ = true;
  // The loop sees stop_ within about one poll round. It must have ended before the pairs are
  // closed, since it uses them without a lock.
  if (thread_.joinable()) thread_.join();
  for (Pair& p : pairs_) close_pair(&p);
  if (listener_ >= 0) ::close(listener_);
}

bool TcpProxy::listen_again() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 the first time lets the system choose; port_ then keeps the number, so later calls take
  // the same port again.
  a.sin_port = htons(static_cast<uint16_t>(port_));
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return false;
  }
  port_ = ntohs(a.sin_port);
  listener_ = fd;
  return true;
}

// Takes the mutex itself, and std::mutex is not recursive, so callers must not hold it.
// listen_again() is the other way round: it takes no lock, and allow() holds the mutex for it.
void TcpProxy::stop_listening() {
  // At once, before the client can try again.
  std::lock_guard<std::mutex> l(mutex_);
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void TcpProxy::close_pair(Pair* p) {
  if (p->client >= 0) ::close(p->client);
  if (p->server >= 0) ::close(p->server);
  // The -1 marks the pair as dead; run() drops it at the end of the round.
  p->client = p->server = -1;
}

void TcpProxy::lose_commit_answer() {
  std::lock_guard<std::mutex> l(mutex_);
  arm_ = Arm::kLoseAnswer;
}

void TcpProxy::lose_commit() {
  std::lock_guard<std::mutex> l(mutex_);
  arm_ = Arm::kLoseCommit;
}

// Both at once, before they return: the test's next connection finds the
// port as it asked.
void TcpProxy::refuse() { stop_listening(); }

void TcpProxy::allow() {
  std::lock_guard<std::mutex> l(mutex_);
  if (listener_ < 0) listen_again();
}

void TcpProxy::cut_all() {
  std::lock_guard<std::mutex> l(mutex_);
  // Only a request: the pairs belong to the loop's thread, which closes them at the start of its
  // next round.
  want_cut_ = true;
}

void TcpProxy::run() {
  char buf[65536];
  while (!stop_) {
    int listener = -1;
    {
      // The test's orders, taken between two rounds of the loop.
      std::lock_guard<std::mutex> l(mutex_);
      if (want_cut_) {
        for (Pair& p : pairs_) close_pair(&p);
        want_cut_ = false;
      }
      listener = listener_;
    }
    // The order matters below: the listener first, if there is one, then client and server of each
    // pair in the order of pairs_.
    std::vector<pollfd> fds;
    if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    for (const Pair& p : pairs_) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    // A short round, so that orders are seen soon; readiness is what moves
    // the data, never the time.
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    std::size_t k = 0;
    if (listener >= 0) {
      if (fds[k].revents & POLLIN) {
        // Held over both the check and the accept, so that refuse() cannot close the socket
        // between them.
        std::unique_lock<std::mutex> l(mutex_);
        // Refused meanwhile: the connection waits in no queue of ours.
        const int c = listener_ == listener ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        l.unlock();
        if (c >= 0) {
          const int s = connect_unix(socket_path_);
          if (s < 0) {
            ::close(c);
          } else {
            pairs_.push_back(Pair{c, s, false});
          }
        }
      }
      ++k;
    }
    // The division drops the listener's entry: 5 entries are 2 pairs. A pair accepted in this
    // round has no entry yet and waits for the next one.
    const std::size_t n_pairs = fds.size() / 2;
    for (std::size_t i = 0; i < n_pairs && i < pairs_.size(); ++i, k += 2) {
      Pair& p = pairs_[i];
      if (p.client < 0) continue;
      if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(p.client, buf, sizeof buf, 0);
        if (got <= 0) {
          close_pair(&p);
          continue;
        }
        Arm arm;
        {
          std::lock_guard<std::mutex> l(mutex_);
          // The order is read and cleared under one lock, so a single message uses it up. A
          // message without COMMIT leaves it armed and is forwarded as usual.
          arm = arm_;
          if (arm != Arm::kNone && holds_commit(buf, static_cast<std::size_t>(got)))
            arm_ = Arm::kNone;
          else
            arm = Arm::kNone;
        }
        if (arm == Arm::kLoseCommit) {
          // The COMMIT never reaches the server; the link goes, and so do
          // new ones.
          ++lost_;
          close_pair(&p);
          stop_listening();
          continue;
        }
        // Set before the message is forwarded, so the mark is in place when the answer comes.
        if (arm == Arm::kLoseAnswer) p.dropping = true;
        if (!write_all(p.server, buf, static_cast<std::size_t>(got))) {
          close_pair(&p);
          continue;
        }
      }
      if (p.server >= 0 && (fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t got = ::recv(p.server, buf, sizeof buf, 0);
        if (got <= 0) {
          close_pair(&p);
          continue;
        }
        if (p.dropping) {
          // The server has done the COMMIT; its answer is lost with the
          // link, and nobody gets through for a while.
          ++lost_;
          close_pair(&p);
          stop_listening();
          continue;
        }
        if (!write_all(p.client, buf, static_cast<std::size_t>(got))) close_pair(&p);
      }
    }
    // Dead pairs are removed only after the loop; erasing them inside it would shift the pairs
    // against their poll entries.
    std::vector<Pair> open;
    for (const Pair& p : pairs_) {
      if (p.client >= 0) open.push_back(p);
    }
    pairs_.swap(open);
  }
}
