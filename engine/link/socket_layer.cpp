/*
 * Wraps the POSIX socket calls for IPv4 TCP and turns their results into plain return values,
 * leaving errno for the caller to read where a call fails. A client resolves a host into an
 * address, makes a socket and connects it; a server binds, listens and accepts. Both then exchange
 * bytes through the send and receive loops. The only state kept here is a pair of counters, and
 * the caller owns each socket until it is closed.
 */
#include "engine/link/socket_layer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace karvo::net {

namespace {
// Both counters only grow; after two start-ups and one clean-up, 2 > 1 still reads as started.
int n_startups = 0;
int n_cleanups = 0;
}  // namespace

void startup() { ++n_startups; }
void cleanup() { ++n_cleanups; }
int startups() { return n_startups; }
int cleanups() { return n_cleanups; }
bool started() { return n_startups > n_cleanups; }

socket_t stream_socket() { return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }

// Overwriting the caller's handle makes a second call do nothing, so it cannot close a descriptor
// number the system has since reused.
void close_socket(socket_t& s) {
  if (s != invalid_socket) ::close(s);
  s = invalid_socket;
}

bool resolve_ipv4(const char* host, std::uint16_t port, sockaddr_in& address) {
  if (host == nullptr) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = false;
  for (addrinfo* p = found; p != nullptr; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(&address, p->ai_addr, sizeof(sockaddr_in));
      // The lookup was given no service name, so the copied address has no port until this line.
      address.sin_port = htons(port);
      ok = true;
      break;
    }
  }
  ::freeaddrinfo(found);
  return ok;
}

int connect_to(socket_t s, const sockaddr_in& address) {
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  // Calling connect again after an interruption would fail with EALREADY, hence the wait below.
  if (errno != EINTR) return -1;
  // The connection goes on in the background: wait for its outcome.
  for (;;) {
    pollfd p{s, POLLOUT, 0};
    const int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // A socket turns writable on failure as well as success; only SO_ERROR tells them apart.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -1;
    if (err != 0) {
      errno = err;
      return -1;
    }
    return 0;
  }
}

long send_all(socket_t s, const void* bytes, std::size_t n) {
  const char* p = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::send(s, p + done, n - done, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) {
      errno = EPIPE;
      return -1;
    }
    // With n = 1000 and 600 bytes taken, the next round sends 400 from offset 600.
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

long recv_some(socket_t s, void* bytes, std::size_t n) {
  for (;;) {
    const ssize_t r = ::recv(s, bytes, n, 0);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

int pending(socket_t s) {
  int n = 0;
  // A count of 0 can also mean that the peer has closed.
  if (s == invalid_socket || ::ioctl(s, FIONREAD, &n) != 0) return -1;
  return n;
}

bool set_nodelay(socket_t s) {
  const int on = 1;
  return ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

int bind_to(socket_t s, const sockaddr_in& address) {
  return ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : -1;
}

std::uint16_t bound_port(socket_t s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

int listen_on(socket_t s, int backlog) { return ::listen(s, backlog) == 0 ? 0 : -1; }

socket_t accept_peer(socket_t s, sockaddr_in* peer) {
  for (;;) {
    sockaddr_in a{};
    // accept overwrites the length, so each retry sets it afresh.
    socklen_t len = sizeof a;
    const socket_t c = ::accept(s, reinterpret_cast<sockaddr*>(&a), &len);
    if (c < 0 && errno == EINTR) continue;
    if (c < 0) return invalid_socket;
    if (peer != nullptr) *peer = a;
    return c;
  }
}

std::string address_text(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) std::strcpy(text, "?");
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace karvo::net
