/*
 * Runs one end of a TCP link in which values are gathered in an outgoing buffer and taken from an
 * incoming one. A connection is opened by connecting, or by binding, listening and accepting in
 * that order; Init then sends the key or sets up to await it. The receive loop is a small state
 * machine over received_ and wanted_, whose units are the key, a length word or a whole message.
 * The key test sets the swap flag that later numbers and length words obey in both directions.
 * Sent messages go out directly or through pending_, which keeps their order.
 */
#include "engine/link/exchange.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace karvo {

namespace {

// The key integer as a peer of another byte order sends it.
constexpr std::int32_t bytes_reversed(std::int32_t v) {
  // With the key 0x01020304 this gives 0x04030201, the one foreign order that KeyTest accepts.
  const auto u = static_cast<std::uint32_t>(v);
  return static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24));
}
constexpr std::int32_t halves_exchanged(std::int32_t v) {
  // 0x01020304 becomes 0x03040102; KeyTest uses it only to name the refusal.
  const auto u = static_cast<std::uint32_t>(v);
  return static_cast<std::int32_t>((u >> 16) | (u << 16));
}
constexpr std::int32_t bytes_in_halves_exchanged(std::int32_t v) {
  // 0x01020304 becomes 0x02010403: each half keeps its place while its two bytes trade theirs.
  const auto u = static_cast<std::uint32_t>(v);
  return static_cast<std::int32_t>(((u >> 8) & 0x00ff00ffu) | ((u << 8) & 0xff00ff00u));
}

// The address server links bind to: 127.0.0.1, or what KARVO_LINK_BIND
// names.
bool bind_address(std::uint16_t port, sockaddr_in& address) {
  const char* name = std::getenv("KARVO_LINK_BIND");
  // The default is the loopback address, so a listener is then reachable from the same machine
  // only.
  if (name == nullptr || *name == '\0') name = "127.0.0.1";
  if (net::resolve_ipv4(name, port, address)) return true;
  std::fprintf(stderr, "Exchange::Bind: Cannot resolve address '%s'\n", name);
  return false;
}

void flush_console() {
  // The C++ streams and C stdio may each hold text of their own, so both kinds are flushed.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

// ---------------------------------------------------------------- Buffer

Exchange::Buffer::Buffer()
    : data_(new unsigned char[initial_size]()), size_(initial_size), growth_block_(BLOCK_SIZE), position_(0) {
  (void)growth_block_;
}

// At size 4096 and position 4, 5000 more bytes need 5004, and doubling gives 8192; 10000 more need
// 10004, beyond the doubled size, so 10020 are allocated. Growth replaces the storage, so a
// pointer obtained from data() earlier is no longer valid.
bool Exchange::Buffer::CheckSize(std::int64_t n) {
  if (n < 0) return false;
  const std::int64_t need = static_cast<std::int64_t>(position_) + n;
  if (size_ >= need) return true;
  if (need > max_message_length) return false;
  const std::int64_t doubled = std::min<std::int64_t>(2 * std::int64_t{size_}, max_message_length + 16);
  const std::int64_t new_size = std::max(need + 16, doubled);
  std::unique_ptr<unsigned char[]> grown(new unsigned char[static_cast<std::size_t>(new_size)]());
  std::memcpy(grown.get(), data_.get(), static_cast<std::size_t>(size_));
  data_ = std::move(grown);
  size_ = static_cast<std::int32_t>(new_size);
  return true;
}

// The position moves only on success, so a refused value leaves no partial bytes. The overflow
// flag stays set even if a later, smaller value fits, which is how SendMsg learns that the message
// has a gap.
void Exchange::Buffer::Insert(const void* bytes, std::int64_t n, bool reverse) {
  if (!CheckSize(n)) {
    overflowed_ = true;
    return;
  }
  const auto* src = static_cast<const unsigned char*>(bytes);
  unsigned char* dst = data_.get() + position_;
  if (reverse) {
    for (std::int64_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
  } else {
    std::memcpy(dst, src, static_cast<std::size_t>(n));
  }
  position_ += static_cast<std::int32_t>(n);
}

// There is no bounds check here: take checks against the message's end first, and RecvMsg reads a
// length word only once its four bytes have arrived.
void Exchange::Buffer::Extract(void* bytes, std::int32_t n, bool reverse) {
  auto* dst = static_cast<unsigned char*>(bytes);
  const unsigned char* src = data_.get() + position_;
  if (reverse) {
    for (std::int32_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
  } else {
    std::memcpy(dst, src, static_cast<std::size_t>(n));
  }
  position_ += n;
}

// -------------------------------------------------------------- Exchange

Exchange::Exchange() {
  // The first live object starts the socket layer and the last one to go shuts it down, so the
  // count must change exactly once per construction and destruction.
  if (++iCount == 1) net::startup();
}

Exchange::~Exchange() {
  // Kept messages need the open socket, so they are sent before it is closed, and the socket layer
  // is cleaned up last.
  Flush();
  net::close_socket(socket_);
  if (--iCount == 0) net::cleanup();
}

void Exchange::throwError(const char* text) const { std::fprintf(stderr, "Exchange Error: %s", text); }

void Exchange::report_transfer_failure(long result) const {
  // A result of 0 is tested first because it means an orderly close, for which errno carries no
  // information.
  if (result == 0 || errno == EPIPE || errno == ECONNRESET) {
    throwError("Unexpected closure of transport mechanism.");
  } else {
    throwError("Unexpected error at transport mechanism.");
  }
}

bool Exchange::Connect(const char* host, std::uint16_t port) {
  sockaddr_in address{};
  if (!net::resolve_ipv4(host, port, address)) {
    std::fprintf(stderr, "Exchange::Connect: Cannot resolve address '%s'\n", host != nullptr ? host : "");
    return false;
  }
  net::socket_t s = net::stream_socket();
  if (s == net::invalid_socket) return false;
  net::set_nodelay(s);
  if (net::connect_to(s, address) != 0) {
    // Closing the socket may change errno, so the connect's error is saved first and put back for
    // perror.
    connect_error_ = errno;
    net::close_socket(s);
    errno = connect_error_;
    std::perror("Exchange Connect");
    // The report itself may change errno (the C library's perror can leave
    // EINVAL there): the caller finds the connect's error in errno again.
    errno = connect_error_;
    return false;
  }
  // The former connection is given up only now, so a failed attempt leaves it in place.
  net::close_socket(socket_);
  socket_ = s;
  Init(false);
  return true;
}

// Blocks the calling thread for as long as the peer refuses, with no limit on attempts. The two
// failure results differ, so a caller must test for both 0 and invalid_socket.
net::socket_t Exchange::Connect1(const char* host, std::uint16_t port) {
  sockaddr_in address{};
  if (!net::resolve_ipv4(host, port, address)) {
    std::fprintf(stderr, "Exchange::Connect: Cannot resolve address '%s'\n", host != nullptr ? host : "");
    return 0;
  }
  for (;;) {
    net::socket_t s = net::stream_socket();
    if (s == net::invalid_socket) return net::invalid_socket;
    if (net::connect_to(s, address) == 0) {
      net::close_socket(socket_);
      socket_ = s;
      Init(false);
      return socket_;
    }
    // A refused attempt is repeated after a short pause; a refused socket
    // cannot connect again, so each attempt takes a new one.
    net::close_socket(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int Exchange::Bind(std::uint16_t port) {
  sockaddr_in address{};
  if (!bind_address(port, address)) return -1;
  net::socket_t s = net::stream_socket();
  if (s == net::invalid_socket) return -1;
  if (net::bind_to(s, address) != 0) {
    net::close_socket(s);
    return -1;
  }
  // With port 0 the system picks the number, so it has to be read back from the socket before it
  // can be returned.
  const std::uint16_t bound = net::bound_port(s);
  if (bound == 0) {
    const int err = errno;
    net::close_socket(s);
    net::close_socket(socket_);
    errno = err;
    std::perror("ExchangeBind");
    return 0;
  }
  net::close_socket(socket_);
  socket_ = s;
  return bound;
}

int Exchange::Listen(int backlog) { return net::listen_on(socket_, backlog); }

net::socket_t Exchange::Accept1() {
  sockaddr_in peer{};
  const net::socket_t c = net::accept_peer(socket_, &peer);
  if (c == net::invalid_socket) return 0;
  // The listener is replaced by the connection, so one Bind and Listen serve a single peer. When
  // accepting fails, the listener is still in socket_ and the call can be repeated.
  net::close_socket(socket_);
  socket_ = c;
  std::fprintf(stderr, "Exchange::Accept: connection from %s\n", net::address_text(peer).c_str());
  Init(true);
  return socket_;
}

bool Exchange::Accept() { return Accept1() != 0; }

void Exchange::Init(bool accepting) {
  // Bytes 0 to 3 are left free for the length word, which SendMsg fills in once the length is
  // known.
  out_.set_position(4);
  msg_end_ = 0;
  broken_ = false;
  if (accepting) {
    SendKey();
  } else {
    RecvKey();
  }
}

void Exchange::SendKey() {
  // The accepting side's own byte order is the order of the wire, so it never swaps. It gets no
  // key either, hence it counts as keyed at once and waits first for a 4-byte length word.
  swap_ = false;
  keyed_ = true;
  received_ = 0;
  wanted_ = 4;
  const std::int32_t key = int_key_abcd;
  const double real_key = dbl_key;
  long r = net::send_all(socket_, &key, sizeof key);
  if (r > 0) r = net::send_all(socket_, &real_key, sizeof real_key);
  if (r <= 0) report_transfer_failure(r);
}

void Exchange::RecvKey() {
  swap_ = false;
  keyed_ = false;
  received_ = 0;
  // The key is unframed: 4 bytes of integer and 8 of real, awaited as one unit.
  wanted_ = 12;
}

// Relies on RecvMsg having set msg_end_ to the size of the unit, since take refuses to read beyond
// it. A refused integer key leaves keyed_ false, so no message is delivered; a real that differs
// is only reported.
void Exchange::KeyTest() {
  in_.set_position(0);
  std::int32_t key = 0;
  take(&key, 4, false);
  if (key == int_key_abcd) {
    swap_ = false;
  } else if (key == bytes_reversed(int_key_abcd)) {
    swap_ = true;
  } else if (key == halves_exchanged(int_key_abcd)) {
    throwError("Word reversal not supported");
    return;
  } else if (key == bytes_in_halves_exchanged(int_key_abcd)) {
    throwError("Word-byte reversal not supported");
    return;
  } else {
    throwError("Bad key value received.");
    return;
  }
  keyed_ = true;
  double real_key = 0.0;
  take(&real_key, 8, swap_);
  // Written so that a NaN fails the test too.
  if (!(std::fabs(real_key - dbl_key) <= 1e-11)) throwError("Bad floating point format");
}

Exchange& Exchange::operator<<(int value) {
  out_.Insert(&value, 4, swap_);
  return *this;
}

Exchange& Exchange::operator<<(double value) {
  out_.Insert(&value, 8, swap_);
  return *this;
}

Exchange& Exchange::operator<<(const char* text) {
  if (text == nullptr) text = "";
  out_.Insert(text, static_cast<std::int64_t>(std::strlen(text)) + 1, false);
  return *this;
}

Exchange& Exchange::operator<<(std::string_view text) {
  // A string ends at its first zero byte.
  text = text.substr(0, text.find('\0'));
  // The view need not be followed by a zero byte in memory, so the terminator is appended
  // separately.
  const char zero = '\0';
  out_.Insert(text.data(), static_cast<std::int64_t>(text.size()), false);
  out_.Insert(&zero, 1, false);
  return *this;
}

void Exchange::Reserve(std::int64_t n) { out_.Reserve(n); }

void Exchange::SendMsg() {
  if (out_.overflowed()) {
    DropMsg();
    throwError("Outgoing message too long.");
    return;
  }
  // The position already includes the four reserved bytes: a message of one integer and one real
  // has length 4 + 4 + 8 = 16. Writing the length at 0 leaves the position at 4, ready for the
  // next message on each path below.
  const std::int32_t length = out_.position();
  out_.set_position(0);
  out_.Insert(&length, 4, swap_);
  if (broken_) {
    throwError("Unexpected closure of transport mechanism.");
    return;
  }
  // Messages kept by FlushDue may remain after gathering has ended, so a direct send here would
  // overtake them.
  if (gathering_ || !pending_.empty()) {
    // Behind the messages kept so far, in order; outside a gathering all
    // of them go out now.
    if (pending_.empty()) held_since_ = std::chrono::steady_clock::now();
    pending_.insert(pending_.end(), out_.data(), out_.data() + length);
    out_.set_position(4);
    if (!gathering_) Flush();
    return;
  }
  const long r = net::send_all(socket_, out_.data(), static_cast<std::size_t>(length));
  if (r <= 0) report_transfer_failure(r);
}

void Exchange::Flush() {
  gathering_ = false;
  if (pending_.empty()) return;
  if (broken_ || socket_ == net::invalid_socket) {
    pending_.clear();
    return;
  }
  const long r = net::send_all(socket_, pending_.data(), pending_.size());
  // Cleared whatever the result, so a failed send is reported and its messages are not tried
  // again.
  pending_.clear();
  if (r <= 0) report_transfer_failure(r);
}

void Exchange::FlushDue() {
  gathering_ = false;
  // Keeping pays only while the calls come quickly one after the other (a
  // run of short steps); after a pause as long as the hold time the steps
  // are slow, and what was kept goes at once.
  const auto now = std::chrono::steady_clock::now();
  const bool quick = now - last_due_ < hold_time_;
  // Updated even when nothing is kept, because quickness is measured between calls and not between
  // messages.
  last_due_ = now;
  if (pending_.empty()) return;
  // With the default 1 ms hold and calls every 0.3 ms, a message kept at time 0 stays through the
  // calls at 0.3, 0.6 and 0.9 ms and leaves at 1.2 ms.
  if (!quick || pending_.size() >= kHoldBytes || now - held_since_ >= hold_time_) Flush();
}

void Exchange::close_after_bad_length(std::int32_t length) {
  const std::string text = "Invalid message length " + std::to_string(length) + " received.";
  throwError(text.c_str());
  // After a wrong length the start of the next message cannot be found, so the link stays unusable
  // until Init readies a new connection.
  broken_ = true;
  // Let the peer see the end too.
  if (socket_ != net::invalid_socket) ::shutdown(socket_, SHUT_RDWR);
}

bool Exchange::RecvMsg(bool wait) {
  // A wait may be for an answer to what is kept: send it first. A poll
  // leaves it kept (FlushDue); an answer to what the poll finds goes out
  // behind it.
  if (wait) {
    Flush();
  } else {
    FlushDue();
  }
  msg_end_ = 0;
  overrun_reported_ = false;
  if (broken_) {
    if (wait) throwError("Unexpected closure of transport mechanism.");
    return false;
  }
  // Console output written so far is made visible before a wait that may last.
  if (wait && DataWaiting() == 0) flush_console();
  for (;;) {
    if (!wait && DataWaiting() <= 0) return false;
    // Asks for no more than the current unit still lacks, so bytes of the next message stay in the
    // socket. received_ outlives the call, which lets a later poll resume a partial unit.
    const long got =
        net::recv_some(socket_, in_.data() + received_, static_cast<std::size_t>(wanted_ - received_));
    if (got <= 0) {
      report_transfer_failure(got);
      return false;
    }
    received_ += static_cast<std::int32_t>(got);
    if (received_ < wanted_) continue;

    bool complete = false;
    // Bodies are awaited only for lengths above 4, so a wanted_ of 4 always means a length word.
    if (wanted_ == 4) {
      // A length word.
      std::int32_t length = 0;
      in_.set_position(0);
      in_.Extract(&length, 4, swap_);
      if (length < 4 || length > max_message_length) {
        close_after_bad_length(length);
        return false;
      }
      in_.set_position(0);
      in_.CheckSize(length);
      // received_ stays at 4, so the body lands behind its length word and wanted_ covers both.
      wanted_ = length;
      // A length of 4 is a message without values. Looping again would ask the socket for 0 bytes,
      // and the 0 returned would pass for a closed connection.
      if (length > 4) continue;  // the body follows
      complete = true;
    } else {
      complete = true;
    }
    if (complete) {
      const std::int32_t unit_end = wanted_;
      received_ = 0;
      wanted_ = 4;
      if (keyed_) {
        msg_end_ = unit_end;
        in_.set_position(4);
        return true;
      }
      // The unit is the key (or, after a refused key, taken for one).
      msg_end_ = unit_end;
      KeyTest();
      // The key is not a message for the caller: nothing is left to read, and the loop goes on to
      // the first length word.
      msg_end_ = 0;
    }
  }
}

void Exchange::take(void* bytes, std::int32_t n, bool reverse) {
  const std::int32_t p = in_.position();
  if (p < 0 || static_cast<std::int64_t>(p) + n > msg_end_) {
    std::memset(bytes, 0, static_cast<std::size_t>(n));
    if (!overrun_reported_) throwError("Read past the end of the incoming message.");
    overrun_reported_ = true;
    // The rest is given up: with 4 bytes left, reading a real yields 0 and moves to the end, so a
    // following integer cannot pick up part of that real.
    in_.set_position(std::max(msg_end_, p));
    return;
  }
  in_.Extract(bytes, n, reverse);
}

Exchange& Exchange::operator>>(int& value) {
  std::int32_t v = 0;
  take(&v, 4, swap_);
  value = v;
  return *this;
}

Exchange& Exchange::operator>>(double& value) {
  double v = 0.0;
  take(&v, 8, swap_);
  value = v;
  return *this;
}

Exchange& Exchange::operator>>(std::string& text) {
  text.clear();
  const std::int32_t p = in_.position();
  if (p < 0 || p >= msg_end_) {
    if (!overrun_reported_) throwError("Read past the end of the incoming message.");
    overrun_reported_ = true;
    return *this;
  }
  const auto* begin = reinterpret_cast<const char*>(in_.data()) + p;
  const auto avail = static_cast<std::size_t>(msg_end_ - p);
  // The search stops at the message's end, since the buffer may hold bytes of an earlier, longer
  // message behind it.
  const void* zero = std::memchr(begin, '\0', avail);
  if (zero == nullptr) {
    text.assign(begin, avail);
    in_.set_position(msg_end_);
    if (!overrun_reported_) throwError("Read past the end of the incoming message.");
    overrun_reported_ = true;
    return *this;
  }
  const auto n = static_cast<std::size_t>(static_cast<const char*>(zero) - begin);
  text.assign(begin, n);
  // The extra 1 steps over the zero byte, so the next value starts right after it.
  in_.set_position(p + static_cast<std::int32_t>(n) + 1);
  return *this;
}

int Exchange::DataWaiting() const {
  const int n = net::pending(socket_);
  if (n < 0) throwError("Unable to check read buffer.");
  // A poll treats -1 like 0 and gives up, while a blocking receive goes on to the read, which
  // reports its own failure.
  return n;
}

}  // namespace karvo
