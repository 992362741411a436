// The socket layer under the links: POSIX stream sockets over IPv4.
//
// The links need little of the transport: a TCP stream socket, host-name
// resolution to the first IPv4 address, connect, bind with the bound port
// read back, listen and accept, whole-buffer sends, receives of at most the
// bytes asked for, the count of bytes pending and TCP_NODELAY. Every call
// retries when a signal interrupts it, and no send ever raises SIGPIPE.
//
// The socket library needs no start-up on POSIX; startup() and cleanup()
// only count, so that the links can still mark the first and the last of
// them.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace karvo::net {

using socket_t = int;
inline constexpr socket_t invalid_socket = -1;

// Start-up and clean-up of the socket library: plain counters.
void startup();
void cleanup();
int startups();  // start-ups so far
int cleanups();  // clean-ups so far
bool started();  // more start-ups than clean-ups

// A TCP stream socket of the Internet family; invalid_socket on failure.
socket_t stream_socket();

// Closes the socket (when valid) and sets it to invalid_socket.
void close_socket(socket_t& s);

// Resolves a host name (or dotted address) to its first IPv4 address, with
// the port in network order. False when the name does not resolve.
bool resolve_ipv4(const char* host, std::uint16_t port, sockaddr_in& address);

// Connects; 0 on success, -1 with errno set on failure. A connect that a
// signal interrupts is waited for to its end.
int connect_to(socket_t s, const sockaddr_in& address);

// Sends all n bytes, looping over short sends. Returns n, or -1 with errno
// set (EPIPE or ECONNRESET when the peer has closed).
long send_all(socket_t s, const void* bytes, std::size_t n);

// One receive of at most n bytes: the count received, 0 when the peer has
// closed the connection, -1 with errno set on failure.
long recv_some(socket_t s, void* bytes, std::size_t n);

// Bytes pending on the socket (FIONREAD); -1 when they cannot be counted.
int pending(socket_t s);

// Sets TCP_NODELAY; false on failure.
bool set_nodelay(socket_t s);

// Binds to the address; 0 or -1.
int bind_to(socket_t s, const sockaddr_in& address);

// The port the socket is bound to (host order); 0 when it cannot be read.
std::uint16_t bound_port(socket_t s);

// Puts a bound socket into listening state; 0 or -1.
int listen_on(socket_t s, int backlog);

// Waits for one connection; the new socket or invalid_socket. The peer's
// address is stored when peer is not null.
socket_t accept_peer(socket_t s, sockaddr_in* peer);

// "a.b.c.d:port" of an address.
std::string address_text(const sockaddr_in& address);

}  // namespace karvo::net
