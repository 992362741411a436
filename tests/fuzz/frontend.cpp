// Fuzz target "frontend": the bytes a front-end peer sends, fed to the
// engine's side of the front-end link.
//
// Input layout: byte 0 picks what the engine does with the stream, byte 1
// is the length k (at most 32) of a script that follows in bytes 2 .. k+1;
// the rest is the peer's stream as it arrives on the socket: the 12-byte
// byte-order key, then length words and values.
//
//   mode 0: the start-up dialog, then the run-time poll, on a bare engine
//           (as a run starts: nothing allocated yet);
//   mode 1: the run-time poll alone, on the tables of a small controls case
//           (control values, transmitters, channels, every storage kind);
//   mode 2: the takes of the link API: each message received is read by the
//           script, one take per script byte (exgeti, exgetr, exgets with a
//           length from the byte, or the next receive, waiting or polling).
//
// The stream is written whole into a loopback connection and its writing
// end shut before the engine reads, so every read ends (at the end of the
// stream at the latest) and a poll finds exactly what the stream holds: no
// timing enters the run. What the engine sends back is read and dropped by
// a thread, so that no send of the engine can block.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "engine/base/run_state.h"
#include "engine/link/exchange.h"
#include "engine/link/frontend.h"
#include "engine/link/link_api.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "tests/fuzz/fuzz_support.h"

namespace karvo {
namespace {

// The stream is cut to what the engine's receive buffer takes at once.
constexpr std::size_t kMaxStream = 32 * 1024;
constexpr int kBuffer = 1024 * 1024;

// One listening socket for the whole process; every input takes one
// connection from it.
int listener(std::uint16_t& port) {
  static int fd = -1;
  static std::uint16_t bound = 0;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Accepted sockets inherit the buffer sizes.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBuffer, sizeof kBuffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBuffer, sizeof kBuffer);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) __builtin_trap();
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
  }
  port = bound;
  return fd;
}

// Closes with a reset instead of a close handshake, so that no port is left
// waiting (millions of connections pass in one fuzzing run).
void close_at_once(int fd) {
  const linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

int pending(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// The small controls case of the poll: a few control values, transmitters,
// channels and every storage kind, allocated as a data start would.
void small_case() {
  using ndde::e_ndim;
  const std::pair<int, integer> counts[] = {
      {9, 5},  {10, 2}, {13, 3}, {16, 2}, {17, 2}, {21, 4}, {22, 2}, {23, 2}, {24, 1}, {25, 2}, {26, 1},
      {27, 1}, {28, 2}, {29, 2}, {30, 1}, {61, 1}, {62, 1}, {63, 2}, {64, 1}, {51, 1}, {52, 1}, {59, 1},
      {60, 1}, {7, 1},  {37, 2}, {38, 1}, {11, 2}, {12, 2}};
  for (const auto& [n, v] : counts) e_ndim(n) = v;
  integer status = 0;
  allocate_nd(status);
  if (status == 0) e_s0::allocate_ssdim_array(ndde::nd2, status);
  if (status != 0) __builtin_trap();
  int2::nmat = 0;
  versin::version = 4.5;
  e_s1::time = 0.02;
  e_s1::delt = 5e-5;
  e_s1::print = 2.5e-4;
  ctrl::iii = 400;
  ctrl::ndelt = 1000;
  ctrl::mmm = 1;
  ctrl::nrun = 1;
  ctrl::lastrun = 1;
  assorc::title = "Fuzzed front end";
  fnames::mapname = "case.map";
  fnames::snam = "snap";
  fnames::rtsnam = "runtime.snp";
  outppp::jplt = 3;
  nebisv3::cx(1) = 0.25;
  nebisv3::cx(2) = -2.0;
  e_s4::pgb(1) = 4.5;
}

// The run-time poll as the run driver calls it: before a step with the
// credit left, the credit then used up by the steps taken, until the front
// end stops the run (or its stream ends) or gives its end-of-run reply.
void poll_until_stopped() {
  integer credit = 0;
  for (int polls = 0; polls < 100000; ++polls) {
    integer result = 0;
    getmsgv3(credit, result);
    if (result == 2) {
      integer more = 0;
      exgeti(0, more);
      return;
    }
    if (result == 1) return;
    credit = 0;
  }
}

void link_takes(const std::uint8_t* script, std::size_t k) {
  if (k == 0) return;
  std::array<char, 64> text{};
  while (exrecv(0, true)) {
    for (std::size_t i = 0; i < k; ++i) {
      const std::uint8_t s = script[i];
      switch (s & 3) {
        case 0: {
          integer v = 0;
          exgeti(0, v);
          break;
        }
        case 1: {
          real v = 0.0;
          exgetr(0, v);
          break;
        }
        case 2:
          exgets(0, static_cast<integer>(s >> 2), text.data());
          break;
        default:
          // A further receive in the middle of the script: a poll stops the
          // script when nothing complete is there.
          if (!exrecv(0, (s & 4) != 0)) i = k;
          break;
      }
    }
  }
}

void run_input(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const int mode = data[0] % 3;
  const std::size_t k = std::min<std::size_t>({data[1], std::size_t{32}, size - 2});
  const std::uint8_t* script = data + 2;
  const std::uint8_t* stream = script + k;
  const std::size_t n = std::min(size - 2 - k, kMaxStream);

  fuzz::Session session;
  // The load-flow display tables that a station-data message sizes are
  // bounded low, so that inputs stay fast; the bound's check is the same.
  ::setenv("KARVO_MAX_TABLE_BYTES", "16777216", 1);
  std::uint16_t port = 0;
  const int lfd = listener(port);
  Exchange link;
  if (!link.Connect("127.0.0.1", port)) __builtin_trap();
  const int peer = ::accept(lfd, nullptr, nullptr);
  if (peer < 0) __builtin_trap();
  // The whole stream, then the end of it; it waits on the engine's side
  // before the engine reads.
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::send(peer, stream + done, n - done, MSG_NOSIGNAL);
    if (w <= 0) __builtin_trap();
    done += static_cast<std::size_t>(w);
  }
  ::shutdown(peer, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pending(link.socket()) < static_cast<int>(n)) {
    if (std::chrono::steady_clock::now() > deadline) __builtin_trap();
    std::this_thread::yield();
  }
  std::thread drain([peer] {
    std::array<char, 65536> sink;
    while (::recv(peer, sink.data(), sink.size(), 0) > 0) {
    }
  });

  exNEBIS = &link;
  nebisv3::guisoc = 1;
  session.run([&] {
    if (mode == 0) {
      dialogv3();
      poll_until_stopped();
    } else if (mode == 1) {
      small_case();
      poll_until_stopped();
    } else {
      link_takes(script, k);
    }
  });
  exNEBIS = nullptr;
  nebisv3::guisoc = 0;
  link.Flush();
  // The engine's end goes first: the drain then ends.
  ::shutdown(link.socket(), SHUT_RDWR);
  drain.join();
  close_at_once(peer);
}

}  // namespace
}  // namespace karvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  karvo::run_input(data, size);
  return 0;
}
