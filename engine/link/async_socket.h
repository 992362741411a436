// A plain socket of the link module beside the link class: one TCP (or
// datagram) socket of the Internet family with single sends and receives
// and no framing. Nothing in the engine creates one; it is there for
// component code.
//
// The socket is non-blocking once created; the connect itself is made in
// blocking mode (a non-blocking connect returns before the connection is
// made), after which the socket is non-blocking again. A connected socket
// lingers up to 5 seconds on close and sends without delay (TCP_NODELAY).
//
// Socket errors are written on standard error as
// "Socket Error, SOCKETID <socket>  ERROR# <errno>" (no line end).
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "engine/link/socket_layer.h"

namespace karvo {

class AsyncSocket {
 public:
  static constexpr std::uint16_t iVersion = 0x0101;
  static inline int iCount = 0;  // live AsyncSocket objects, apart from the links'

  // With a port and a host: creates a stream socket and connects it there,
  // then sets SO_LINGER (5 s) and TCP_NODELAY. A failure is reported and
  // leaves the object without a socket.
  explicit AsyncSocket(std::uint16_t port = 0, const char* host = nullptr);
  virtual ~AsyncSocket();
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // A stream (stream true) or datagram socket, non-blocking; whether it was
  // created. The port is not used.
  bool Create(std::uint16_t port, bool stream);
  // Resolves the host and connects to its first IPv4 address at the port;
  // whether the connection was made.
  bool Connect(const char* host, std::uint16_t port);
  // One send or one receive of at most n bytes: the transport's count, -1
  // on failure (reported, except when the non-blocking socket would block).
  int sendData(const void* bytes, int n);
  int recvData(void* bytes, int n);
  // The local address of the socket; whether it could be read.
  bool GetSockName(sockaddr* address, socklen_t* length) const;
  // The local port (host order), 0 when it cannot be read.
  std::uint16_t GetSockPort() const;
  // Reports the socket and the last system error; the text is not written.
  void throwError(const char* text) const;

  net::socket_t socket() const { return socket_; }

 private:
  net::socket_t socket_ = net::invalid_socket;
  bool nonblocking_ = false;  // Create made the socket non-blocking
};

}  // namespace karvo
