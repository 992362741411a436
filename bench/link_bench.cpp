// Cost of a long answer to the front end: a peek (message 6) asking for
// 10^6 channel values, served by nbpeek, which builds the answer value by
// value and sends it over a loopback TCP connection to a peer that reads
// and drops everything. One iteration is one request and its whole answer
// read by the peer.
//
// Judged by "ratio": the time of one answer over the time of the minimal
// kernel timed in the same run, which fills a ready buffer of the same
// length with the same values and sends it over the same connection. The
// time of one answer is "ms/answer".
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/link/exchange.h"
#include "engine/link/frontend.h"
#include "engine/link/link_api.h"
#include "engine/link/socket_layer.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/run/reset.h"

namespace karvo {
namespace {

constexpr std::int32_t kValues = 1000000;
constexpr std::int64_t kAnswerBytes = 16 + 8 * std::int64_t{kValues};

// The peer: accepts the link's connection, sends the key, then a thread
// reads and counts every byte that arrives.
class Peer {
 public:
  Peer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Peer() {
    if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (conn_ >= 0) ::close(conn_);
    ::close(listen_);
  }
  std::uint16_t port() const { return port_; }

  void accept_and_key() {
    conn_ = ::accept(listen_, nullptr, nullptr);
    unsigned char key[12];
    std::memcpy(key, &int_key_abcd, 4);
    std::memcpy(key + 4, &dbl_key, 8);
    write_all(key, sizeof key);
    reader_ = std::thread([this] {
      std::vector<unsigned char> buf(1 << 20);
      for (;;) {
        const ssize_t got = ::recv(conn_, buf.data(), buf.size(), 0);
        if (got <= 0) return;
        received_.fetch_add(got, std::memory_order_release);
      }
    });
  }
  void write_all(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
      const ssize_t put = ::send(conn_, p, n, MSG_NOSIGNAL);
      if (put <= 0) return;
      p += put;
      n -= static_cast<std::size_t>(put);
    }
  }
  // Waits until n more bytes than at the mark have arrived.
  void wait_for(std::int64_t mark, std::int64_t n) const {
    while (received_.load(std::memory_order_acquire) < mark + n) std::this_thread::yield();
  }
  std::int64_t received() const { return received_.load(std::memory_order_acquire); }

 private:
  int listen_ = -1;
  int conn_ = -1;
  std::uint16_t port_ = 0;
  std::thread reader_;
  std::atomic<std::int64_t> received_{0};
};

void BM_PeekAnswer1e6(benchmark::State& state) {
  reset_process_state();
  ndde::e_ndim(13) = kValues;  // the output channels
  integer status = 0;
  allocate_nd(status);
  if (status != 0) {
    state.SkipWithError("allocation failed");
    return;
  }
  for (integer k = 1; k <= kValues; ++k) e_s4::pgb(k) = 0.5 * k;

  Peer peer;
  Exchange link;
  std::thread accepting([&] { peer.accept_and_key(); });
  if (!link.Connect("127.0.0.1", peer.port())) {
    accepting.join();
    state.SkipWithError("no loopback connection");
    return;
  }
  accepting.join();
  exNEBIS = &link;

  // The request: length, message 6, the code of channel 1, the count.
  const std::int32_t request[4] = {16, 6, (6 << 24) | 1, kValues};
  auto answer = [&] {
    const std::int64_t mark = peer.received();
    peer.write_all(request, sizeof request);
    exrecv(0, true);
    integer code = 0;
    exgeti(0, code);
    nbpeek();
    peer.wait_for(mark, kAnswerBytes);
  };
  answer();  // the buffer is grown once, as in a run after its first peek

  double peek_seconds = 1e30;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    answer();
    peek_seconds = std::min(peek_seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }

  // The minimal kernel: the same bytes from a ready buffer.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(kAnswerBytes));
  double kernel_seconds = 1e30;
  for (int rep = 0; rep < 10; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::int64_t mark = peer.received();
    std::int32_t head[4] = {static_cast<std::int32_t>(kAnswerBytes), 6, (6 << 24) | 1, kValues};
    std::memcpy(bytes.data(), head, sizeof head);
    for (integer k = 1; k <= kValues; ++k) {
      const double v = e_s4::pgb(k);
      std::memcpy(bytes.data() + 16 + 8 * (k - 1), &v, 8);
    }
    net::send_all(link.socket(), bytes.data(), bytes.size());
    peer.wait_for(mark, kAnswerBytes);
    kernel_seconds = std::min(kernel_seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }

  exNEBIS = nullptr;
  state.counters["ms/answer"] = peek_seconds * 1e3;
  state.counters["kernel_ms"] = kernel_seconds * 1e3;
  state.counters["ratio"] = peek_seconds / kernel_seconds;
  reset_process_state();
}

BENCHMARK(BM_PeekAnswer1e6)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace karvo
