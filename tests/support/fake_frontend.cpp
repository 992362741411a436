/*
 * Plays one end of a loopback TCP link for tests. Outgoing values are framed by frame() and
 * written by write_all(); incoming bytes pass from fill() through read_exact() and recv_raw() to
 * decode(). Both directions consult reversed_, so the key exchange, or set_reversed(), has to come
 * before any numbers whose byte order matters. Failures are reported by return value with the
 * reason kept in error_, and run() builds scripted exchanges on the same calls.
 */
#include "tests/support/fake_frontend.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

namespace karvo {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll(). A passed deadline gives 0, never a negative number, because poll()
// takes a negative timeout as "wait forever". The upper cap keeps the value within int.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until the socket is readable (or closed); false at the deadline.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, remaining_ms(deadline));
    // A signal restarts the wait with the time that is left, so interruptions do not extend the
    // deadline.
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Reverses the four bytes: 0x01020304 becomes 0x04030201.
std::uint32_t swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// Swaps each half and exchanges the halves: 0x0102030405060708 becomes 0x0807060504030201.
std::uint64_t swap64(std::uint64_t v) {
  return (static_cast<std::uint64_t>(swap32(static_cast<std::uint32_t>(v))) << 32) |
         swap32(static_cast<std::uint32_t>(v >> 32));
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

// Does not throw: a failed step leaves its reason in error_, and port_ stays 0 when the socket or
// the bind fails.
FakeFrontEnd::FakeFrontEnd(bool listening) {
  listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_ < 0) {
    fail("socket failed");
    return;
  }
  const sockaddr_in a = loopback(0);
  if (::bind(listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    fail("bind failed");
    return;
  }
  sockaddr_in b{};
  socklen_t len = sizeof b;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&b), &len);
  // Binding already fixes the port, so port() can be handed out before start_listening() is
  // called.
  port_ = ntohs(b.sin_port);
  if (listening) start_listening();
}

FakeFrontEnd::~FakeFrontEnd() {
  close();
  if (listen_ >= 0) ::close(listen_);
}

// Returns false so that bool methods can record and report in one statement; the others call it
// and then return their own empty value.
bool FakeFrontEnd::fail(std::string text) {
  error_ = std::move(text);
  return false;
}

// Once this succeeds the system completes connections by itself, so a peer can connect before
// accept() is called.
bool FakeFrontEnd::start_listening() {
  if (listen_ < 0 || ::listen(listen_, 4) != 0) return fail("listen failed");
  return true;
}

bool FakeFrontEnd::accept(FeTimeout timeout) {
  const auto deadline = Clock::now() + timeout;
  if (listen_ < 0) return fail("no listening socket");
  if (!wait_readable(listen_, deadline)) return fail("no connection before the deadline");
  const int c = ::accept(listen_, nullptr, nullptr);
  if (c < 0) return fail("accept failed");
  // The previous connection is given up only now, so a failed accept leaves it usable. close()
  // also empties the read buffer, but reversed_ carries over to the new connection until a key or
  // set_reversed() changes it.
  close();
  conn_ = c;
  return true;
}

// The current connection of this object is untouched, and errors are recorded here, not in the new
// object. The returned fake owns its socket and starts in native byte order.
std::unique_ptr<FakeFrontEnd> FakeFrontEnd::accept_another(FeTimeout timeout) {
  const auto deadline = Clock::now() + timeout;
  if (listen_ < 0 || !wait_readable(listen_, deadline)) {
    fail("no further connection before the deadline");
    return nullptr;
  }
  const int c = ::accept(listen_, nullptr, nullptr);
  if (c < 0) {
    fail("accept failed");
    return nullptr;
  }
  return std::unique_ptr<FakeFrontEnd>(new FakeFrontEnd(Adopt{}, c));
}

bool FakeFrontEnd::connect(std::uint16_t port, FeTimeout timeout) {
  // Unlike accept(), this drops the old connection first, so after a failure the fake is not
  // connected.
  close();
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return fail("socket failed");
  // Connect without blocking, then wait for the outcome.
  const int flags = ::fcntl(s, F_GETFL, 0);
  ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
  const sockaddr_in a = loopback(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    ::close(s);
    return fail("connect refused");
  }
  pollfd p{s, POLLOUT, 0};
  const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
  int err = 0;
  socklen_t len = sizeof err;
  // A socket also polls as ready when the connection attempt failed; SO_ERROR tells the two
  // outcomes apart.
  if (r <= 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    ::close(s);
    return fail("connect failed");
  }
  ::fcntl(s, F_SETFL, flags);
  // The socket is blocking again at this point. write_all() relies on that, since it takes EAGAIN
  // for a failed write.
  conn_ = s;
  return true;
}

void FakeFrontEnd::close() {
  if (conn_ >= 0) ::close(conn_);
  conn_ = -1;
  // Unread bytes belong to the closed connection and must not be taken for the start of the next
  // one.
  in_begin_ = in_end_ = 0;
}

// ------------------------------------------------------------- byte order

void FakeFrontEnd::put32(std::vector<std::uint8_t>& out, std::uint32_t v) const {
  // The copy below uses the host's order, so swapping first gives the opposite order on any host.
  // On a little-endian one 0x01020304 goes out as 04 03 02 01, or as 01 02 03 04 when reversed.
  if (reversed_) v = swap32(v);
  std::uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

void FakeFrontEnd::put64(std::vector<std::uint8_t>& out, std::uint64_t v) const {
  if (reversed_) v = swap64(v);
  std::uint8_t b[8];
  std::memcpy(b, &v, 8);
  out.insert(out.end(), b, b + 8);
}

std::uint32_t FakeFrontEnd::get32(const std::uint8_t* p) const {
  std::uint32_t v = 0;
  // Copied rather than cast, because a number that follows a string may start at any offset.
  std::memcpy(&v, p, 4);
  return reversed_ ? swap32(v) : v;
}

std::uint64_t FakeFrontEnd::get64(const std::uint8_t* p) const {
  std::uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return reversed_ ? swap64(v) : v;
}

// ------------------------------------------------------------------- key

bool FakeFrontEnd::send_key(KeyForm form, double real) {
  auto k = static_cast<std::uint32_t>(fe_int_key);
  switch (form) {
    case KeyForm::native:
      reversed_ = false;
      break;
    case KeyForm::reversed:
      // k stays as it is: put32() and put64() do the reversing, for the key and for every number
      // sent afterwards.
      reversed_ = true;
      break;
    case KeyForm::halves_exchanged:
      reversed_ = false;
      // 0x01020304 becomes 0x03040102.
      k = (k >> 16) | (k << 16);
      break;
    case KeyForm::bytes_in_halves:
      reversed_ = false;
      // 0x01020304 becomes 0x02010403.
      k = ((k >> 8) & 0x00ff00ffu) | ((k << 8) & 0xff00ff00u);
      break;
    case KeyForm::bad:
      reversed_ = false;
      k = 0x11223344u;
      break;
  }
  std::vector<std::uint8_t> bytes;
  put32(bytes, k);
  put64(bytes, std::bit_cast<std::uint64_t>(real));
  return send_raw(bytes);
}

bool FakeFrontEnd::recv_key(FeTimeout timeout) {
  const auto deadline = Clock::now() + timeout;
  std::uint8_t b[12];
  if (!read_exact(b, 12, deadline)) return false;
  std::uint32_t k = 0;
  // Taken in host order without get32(), whose result would depend on the reversed_ setting that
  // is being determined here.
  std::memcpy(&k, b, 4);
  if (k == static_cast<std::uint32_t>(fe_int_key)) {
    reversed_ = false;
  } else if (k == swap32(static_cast<std::uint32_t>(fe_int_key))) {
    reversed_ = true;
  } else {
    return fail("bad key integer from the peer");
  }
  // get64() already uses the order found from the integer. That order stays set even when the real
  // is refused.
  if (std::bit_cast<double>(get64(b + 4)) != fe_dbl_key) return fail("bad key real from the peer");
  return true;
}

// --------------------------------------------------------------- writing

std::vector<std::uint8_t> FakeFrontEnd::frame(const FeMessage& values) const {
  std::vector<std::uint8_t> body;
  for (const FeValue& v : values) {
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
      put32(body, static_cast<std::uint32_t>(*i));
    } else if (const auto* r = std::get_if<double>(&v)) {
      put64(body, std::bit_cast<std::uint64_t>(*r));
    } else {
      const std::string& s = std::get<std::string>(v);
      body.insert(body.end(), s.begin(), s.end());
      body.push_back(0);
    }
  }
  // The length word counts itself: {7, "ab"} has a body of 4 + 3 = 7 bytes and a length of 11.
  std::vector<std::uint8_t> out = length_word(static_cast<std::int32_t>(body.size() + 4));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The length is not checked, so a caller can build a word that matches no body.
std::vector<std::uint8_t> FakeFrontEnd::length_word(std::int32_t length) const {
  std::vector<std::uint8_t> out;
  put32(out, static_cast<std::uint32_t>(length));
  return out;
}

bool FakeFrontEnd::write_all(const std::uint8_t* bytes, std::size_t n) {
  if (conn_ < 0) return fail("not connected");
  std::size_t done = 0;
  while (done < n) {
    // send() may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing to a
    // closed peer would raise SIGPIPE and by default end the test process.
    const ssize_t r = ::send(conn_, bytes + done, n - done, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return fail("write failed");
    done += static_cast<std::size_t>(r);
  }
  return true;
}

bool FakeFrontEnd::send_raw(std::span<const std::uint8_t> bytes) { return write_all(bytes.data(), bytes.size()); }

bool FakeFrontEnd::send(const FeMessage& values) { return send_raw(frame(values)); }

bool FakeFrontEnd::send_split(const FeMessage& values, std::size_t chunk, FeTimeout pause) {
  const std::vector<std::uint8_t> bytes = frame(values);
  // A chunk of 0 would never advance the loop.
  chunk = std::max<std::size_t>(chunk, 1);
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    // The pause falls between pieces only: 11 bytes in chunks of 4 go out as 4, 4 and 3 with two
    // pauses.
    if (i > 0) std::this_thread::sleep_for(pause);
    if (!write_all(bytes.data() + i, std::min(chunk, bytes.size() - i))) return false;
  }
  return true;
}

bool FakeFrontEnd::send_merged(const FeMessage& first, const FeMessage& second) {
  std::vector<std::uint8_t> bytes = frame(first);
  const std::vector<std::uint8_t> more = frame(second);
  bytes.insert(bytes.end(), more.begin(), more.end());
  return send_raw(bytes);
}

// --------------------------------------------------------------- reading

bool FakeFrontEnd::fill(Clock::time_point deadline) {
  // An empty buffer starts again at the front, which gives the receive its full size. There must
  // be room left: a receive of zero bytes returns 0 and would look like a closed peer.
  // read_exact() ensures this by calling only when nothing is buffered.
  if (in_begin_ == in_end_) in_begin_ = in_end_ = 0;
  if (in_end_ == in_.size()) {  // move the unread bytes to the front
    std::memmove(in_.data(), in_.data() + in_begin_, buffered());
    in_end_ -= in_begin_;
    in_begin_ = 0;
  }
  for (;;) {
    // Tries before waiting, so bytes that are already there are taken even when the deadline has
    // passed.
    const ssize_t r = ::recv(conn_, in_.data() + in_end_, in_.size() - in_end_, MSG_DONTWAIT);
    if (r > 0) {
      in_end_ += static_cast<std::size_t>(r);
      return true;
    }
    if (r == 0) return fail("the peer closed the connection");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail("read failed");
    if (!wait_readable(conn_, deadline)) return fail("nothing arrived before the deadline");
  }
}

// Copies across as many refills as n needs, all under one deadline. On failure the bytes taken so
// far are gone from the buffer, so the stream may be left in the middle of a message.
bool FakeFrontEnd::read_exact(std::uint8_t* bytes, std::size_t n, Clock::time_point deadline) {
  if (conn_ < 0) return fail("not connected");
  while (n > 0) {
    if (buffered() == 0 && !fill(deadline)) return false;
    const std::size_t k = std::min(n, buffered());
    std::memcpy(bytes, in_.data() + in_begin_, k);
    in_begin_ += k;
    bytes += k;
    n -= k;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> FakeFrontEnd::recv_raw(FeTimeout timeout) {
  const auto deadline = Clock::now() + timeout;
  std::uint8_t w[4];
  if (!read_exact(w, 4, deadline)) return std::nullopt;
  const auto length = static_cast<std::int32_t>(get32(w));
  // 4 is the shortest length, a message with an empty body. The upper limit of 67108864 bounds the
  // allocation below; it also catches many lengths in the wrong byte order, such as 12 read as
  // 201326592.
  if (length < 4 || length > (64 << 20)) {
    fail("bad length word " + std::to_string(length));
    return std::nullopt;
  }
  std::vector<std::uint8_t> body(static_cast<std::size_t>(length - 4));
  if (!body.empty() && !read_exact(body.data(), body.size(), deadline)) return std::nullopt;
  return body;
}

std::optional<std::vector<std::uint8_t>> FakeFrontEnd::recv_code(std::int32_t code, FeTimeout timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<FeTimeout>(deadline - Clock::now());
    // One deadline covers all the skipped messages. Clamped to zero, the call can still take a
    // message that has already arrived.
    auto body = recv_raw(std::max(left, FeTimeout{0}));
    if (!body) return std::nullopt;
    // A body under 4 bytes has no code and is skipped too. Neither the skipped messages nor the
    // returned one go into received_.
    if (code_of(*body) == code) return body;
  }
}

std::optional<FeMessage> FakeFrontEnd::decode(std::span<const std::uint8_t> body,
                                              std::span<const FeType> types) const {
  FeMessage m;
  std::size_t p = 0;
  for (FeType t : types) {
    switch (t) {
      case FeType::I:
        // p never passes the end of the body, so the subtraction cannot wrap around.
        if (body.size() - p < 4) return std::nullopt;
        m.emplace_back(static_cast<std::int32_t>(get32(body.data() + p)));
        p += 4;
        break;
      case FeType::R:
        if (body.size() - p < 8) return std::nullopt;
        m.emplace_back(std::bit_cast<double>(get64(body.data() + p)));
        p += 8;
        break;
      case FeType::S: {
        const auto* begin = body.data() + p;
        const auto* zero = std::find(begin, body.data() + body.size(), std::uint8_t{0});
        // Without a terminating zero the string is incomplete and the whole message is refused.
        if (zero == body.data() + body.size()) return std::nullopt;
        m.emplace_back(std::string(begin, zero));
        p += static_cast<std::size_t>(zero - begin) + 1;
        break;
      }
    }
  }
  // Leftover bytes mean the message is longer than the types describe.
  if (p != body.size()) return std::nullopt;
  return m;
}

std::optional<std::int32_t> FakeFrontEnd::code_of(std::span<const std::uint8_t> body) const {
  if (body.size() < 4) return std::nullopt;
  return static_cast<std::int32_t>(get32(body.data()));
}

std::optional<FeMessage> FakeFrontEnd::recv(std::span<const FeType> types, FeTimeout timeout) {
  const auto body = recv_raw(timeout);
  if (!body) return std::nullopt;
  auto m = decode(*body, types);
  if (!m) {
    // Adds the length word back, so the size matches the one on the wire.
    fail("message of " + std::to_string(body->size() + 4) + " bytes does not hold the expected values");
    return std::nullopt;
  }
  // Only messages that decode are recorded; one that does not is still consumed.
  received_.push_back(*m);
  return m;
}

bool FakeFrontEnd::wait_closed(FeTimeout timeout) {
  const auto deadline = Clock::now() + timeout;
  if (conn_ < 0) return fail("not connected");
  in_begin_ = in_end_ = 0;  // what was read and not taken is dropped
  std::uint8_t scratch[4096];
  for (;;) {
    if (!wait_readable(conn_, deadline)) return fail("the peer did not close before the deadline");
    const ssize_t r = ::recv(conn_, scratch, sizeof scratch, 0);
    if (r < 0 && errno == EINTR) continue;
    // conn_ stays set, so connected() remains true until close() is called.
    if (r <= 0) return true;  // closed (or reset)
  }
}

bool FakeFrontEnd::quiet_for(FeTimeout timeout) {
  if (conn_ < 0) return true;
  // Bytes already buffered count as arrived. A peer that closes also ends the quiet, since its
  // socket becomes readable.
  if (buffered() > 0) return false;
  pollfd p{conn_, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) == 0;
}

// --------------------------------------------------------------- scripts

bool FakeFrontEnd::run(std::span<const Step> steps, FeTimeout per_step) {
  std::size_t n = 0;
  for (const Step& step : steps) {
    ++n;
    const std::string where = "step " + std::to_string(n) + ": ";
    if (const auto* e = std::get_if<Expect>(&step)) {
      const auto m = recv(e->types, per_step);
      // Puts the step number, counted from 1, before the reason that the failing call left in
      // error_.
      if (!m) return fail(where + error_);
      // The message is already in received_ even when its values differ.
      if (e->values && *m != *e->values) {
        return fail(where + "expected " + to_string(*e->values) + ", received " + to_string(*m));
      }
    } else if (const auto* s = std::get_if<Send>(&step)) {
      if (!send(s->values)) return fail(where + error_);
    } else {
      close();
    }
  }
  return true;
}

// Reals carry an "r" to set them apart from integers: {7, 2.5r, "ab"}.
std::string to_string(const FeMessage& m) {
  std::ostringstream out;
  out << "{";
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i > 0) out << ", ";
    if (const auto* v = std::get_if<std::int32_t>(&m[i])) {
      out << *v;
    } else if (const auto* r = std::get_if<double>(&m[i])) {
      out << *r << "r";
    } else {
      out << '"' << std::get<std::string>(m[i]) << '"';
    }
  }
  out << "}";
  return out.str();
}

}  // namespace karvo
