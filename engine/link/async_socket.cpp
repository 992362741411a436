/*
 * Opens one IPv4 socket, connects it and moves bytes with single calls. The constructor runs
 * Create and then Connect on the shared socket_, and Connect fails at once without a socket from
 * Create. Error causes travel in errno, which is saved around calls that may overwrite it. The
 * object count iCount starts the network layer with the first object and cleans it up with the
 * last.
 */
#include "engine/link/async_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace karvo {

namespace {

bool set_nonblocking(net::socket_t s, bool on) {
  int value = on ? 1 : 0;
  return ::ioctl(s, FIONBIO, &value) == 0;
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

AsyncSocket::AsyncSocket(std::uint16_t port, const char* host) {
  if (++iCount == 1) net::startup();
  // Without a target the object stays without a socket; Create and Connect can follow later.
  if (port == 0 || host == nullptr) return;
  if (!Create(port, true) || !Connect(host, port)) {
    // Closing the socket may change errno, so the cause is kept across it for throwError to print.
    const int error = errno;
    net::close_socket(socket_);
    errno = error;
    throwError("AsyncSocket");
    return;
  }
  const linger l{1, 5};
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  net::set_nodelay(socket_);
}

AsyncSocket::~AsyncSocket() {
  net::close_socket(socket_);
  if (--iCount == 0) net::cleanup();
}

bool AsyncSocket::Create(std::uint16_t, bool stream) {
  // A repeated call replaces the socket, so the old descriptor must be closed before socket_ is
  // overwritten.
  net::close_socket(socket_);
  socket_ = ::socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (socket_ == net::invalid_socket) return false;
  nonblocking_ = set_nonblocking(socket_, true);
  return true;
}

bool AsyncSocket::Connect(const char* host, std::uint16_t port) {
  sockaddr_in address{};
  if (socket_ == net::invalid_socket || !net::resolve_ipv4(host, port, address)) return false;
  // A non-blocking connect would return before the connection is made.
  if (nonblocking_) set_nonblocking(socket_, false);
  const bool connected = net::connect_to(socket_, address) == 0;
  // Going back to non-blocking mode is another system call, so the connect's errno is restored
  // after it.
  const int error = errno;
  if (nonblocking_) set_nonblocking(socket_, true);
  errno = error;
  return connected;
}

int AsyncSocket::sendData(const void* bytes, int n) {
  long r = 0;
  do {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, which
    // by default ends the process. A negative n becomes 0, as the cast would turn it into a huge
    // size.
    r = ::send(socket_, bytes, n > 0 ? static_cast<std::size_t>(n) : 0, MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  if (r < 0 && !would_block(errno)) throwError("sendData");
  return static_cast<int>(r);
}

int AsyncSocket::recvData(void* bytes, int n) {
  long r = 0;
  do {
    r = ::recv(socket_, bytes, n > 0 ? static_cast<std::size_t>(n) : 0, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0 && !would_block(errno)) throwError("recvData");
  return static_cast<int>(r);
}

bool AsyncSocket::GetSockName(sockaddr* address, socklen_t* length) const {
  if (socket_ == net::invalid_socket || address == nullptr || length == nullptr) return false;
  return ::getsockname(socket_, address, length) == 0;
}

std::uint16_t AsyncSocket::GetSockPort() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (!GetSockName(reinterpret_cast<sockaddr*>(&address), &length)) return 0;
  return ntohs(address.sin_port);
}

void AsyncSocket::throwError(const char*) const {
  const int error = errno;
  std::fprintf(stderr, "Socket Error, SOCKETID %d  ERROR# %d", socket_, error);
  errno = error;
}

}  // namespace karvo
