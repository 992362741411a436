// The plain socket class over loopback: connect, send, receive, the local
// port and the socket options of a connected socket; a refused connection.
#include "engine/link/async_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/capture_stderr.h"

namespace karvo {
namespace {

// A TCP listener on 127.0.0.1 at a port the system chooses.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  void listen() { ::listen(fd_, 1); }
  std::uint16_t port() const { return port_; }
  // The accepted peer, with a receive deadline.
  int accept() {
    const int c = ::accept(fd_, nullptr, nullptr);
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return c;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(AsyncSocket, ConnectsSendsReceivesAndKnowsItsPort) {
  Listener listener;
  listener.listen();
  const int before = AsyncSocket::iCount;
  {
    AsyncSocket s(listener.port(), "127.0.0.1");
    EXPECT_EQ(AsyncSocket::iCount, before + 1);
    ASSERT_NE(s.socket(), net::invalid_socket);
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);

    // The local port is the one the peer sees.
    sockaddr_in seen{};
    socklen_t len = sizeof seen;
    ASSERT_EQ(::getpeername(peer, reinterpret_cast<sockaddr*>(&seen), &len), 0);
    EXPECT_EQ(s.GetSockPort(), ntohs(seen.sin_port));

    // Connected, then non-blocking, lingering 5 s, without send delay.
    EXPECT_NE(::fcntl(s.socket(), F_GETFL) & O_NONBLOCK, 0);
    linger l{};
    socklen_t ll = sizeof l;
    ASSERT_EQ(::getsockopt(s.socket(), SOL_SOCKET, SO_LINGER, &l, &ll), 0);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 5);
    int nodelay = 0;
    socklen_t nl = sizeof nodelay;
    ASSERT_EQ(::getsockopt(s.socket(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &nl), 0);
    EXPECT_NE(nodelay, 0);

    EXPECT_EQ(s.sendData("hello", 5), 5);
    char got[8] = {};
    ASSERT_EQ(::recv(peer, got, 5, MSG_WAITALL), 5);
    EXPECT_EQ(std::string(got, 5), "hello");

    // Nothing pending: the non-blocking receive returns at once, quietly.
    {
      CaptureStderr err;
      char none[4];
      EXPECT_EQ(s.recvData(none, 4), -1);
      EXPECT_EQ(err.text(), "");
    }
    ASSERT_EQ(::send(peer, "world!", 6, 0), 6);
    pollfd p{s.socket(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char back[8] = {};
    EXPECT_EQ(s.recvData(back, 8), 6);
    EXPECT_EQ(std::string(back, 6), "world!");
    ::close(peer);
  }
  EXPECT_EQ(AsyncSocket::iCount, before);
}

TEST(AsyncSocket, ARefusedConnectionIsReportedAndLeavesNoSocket) {
  Listener bound_only;  // bound, never listening: connections are refused
  CaptureStderr err;
  AsyncSocket s(bound_only.port(), "127.0.0.1");
  EXPECT_EQ(s.socket(), net::invalid_socket);
  EXPECT_EQ(err.text(), "Socket Error, SOCKETID -1  ERROR# " + std::to_string(ECONNREFUSED));
  EXPECT_EQ(s.GetSockPort(), 0);
}

}  // namespace
}  // namespace karvo
