// A test front end: the peer of the engine's links, written apart from the
// engine's link code (its own sockets, framing reader and writer), so that
// tests check the wire format from the other side.
//
// It listens on 127.0.0.1 at a port the system chooses, accepts one
// connection, sends the byte-order key (in its own byte order, in the other
// order, or in a refused form) and exchanges messages: a 4-byte length word
// counting the whole message, then integers (4 bytes), reals (8 bytes) and
// strings (bytes and a zero byte). In "reversed" byte order it writes and
// reads every number byte-reversed, as a peer of the other byte order
// would. It can also connect to a listening engine link as the connecting
// side. It reads through a buffer: one receive takes everything pending and
// the framed messages are then taken out of the buffer. Every wait has a deadline (poll with a timeout): no call blocks for
// longer than the timeout it is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace karvo {

// The key values of the link (the engine holds the same two).
inline constexpr std::int32_t fe_int_key = 0x01020304;
inline constexpr double fe_dbl_key = 3.141592653589793;

// One value of a message, and the type a reader expects.
using FeValue = std::variant<std::int32_t, double, std::string>;
using FeMessage = std::vector<FeValue>;
enum class FeType { I, R, S };

// The forms in which the key integer can be sent.
enum class KeyForm {
  native,             // the fake's own byte order
  reversed,           // all four bytes reversed: the fake then talks reversed
  halves_exchanged,   // the two 16-bit halves exchanged (refused by the engine)
  bytes_in_halves,    // the two bytes of each half exchanged (refused)
  bad,                // no form of the key at all
};

using FeTimeout = std::chrono::milliseconds;
inline constexpr FeTimeout fe_default_timeout{10000};

class FakeFrontEnd {
 public:
  // Listens at once on 127.0.0.1 (port 0: the system chooses) unless
  // listening is false, in which case the socket is only bound (connections
  // are refused until start_listening()).
  explicit FakeFrontEnd(bool listening = true);
  ~FakeFrontEnd();
  FakeFrontEnd(const FakeFrontEnd&) = delete;
  FakeFrontEnd& operator=(const FakeFrontEnd&) = delete;

  std::uint16_t port() const { return port_; }
  bool start_listening();

  // Accepts one connection (the listening socket stays open).
  bool accept(FeTimeout timeout = fe_default_timeout);
  // Connects to a listening peer as the connecting side (tests of server
  // links); the peer's key is then read with recv_key.
  bool connect(std::uint16_t port, FeTimeout timeout = fe_default_timeout);
  bool connected() const { return conn_ >= 0; }
  // Accepts a further connection on the same listening socket into a fake
  // of its own (which has no listening socket); null at the deadline.
  std::unique_ptr<FakeFrontEnd> accept_another(FeTimeout timeout = fe_default_timeout);

  // Sends the 12-byte key: the integer in the given form and the real
  // (default: the key real) in the byte order that goes with it. Sending
  // the reversed form switches the fake to reversed byte order.
  bool send_key(KeyForm form = KeyForm::native, double real = fe_dbl_key);
  // Reads the peer's 12-byte key (connecting side) and takes its byte
  // order; false when the key is not one of the two accepted forms.
  bool recv_key(FeTimeout timeout = fe_default_timeout);

  // Byte order of the numbers the fake writes and reads.
  void set_reversed(bool reversed) { reversed_ = reversed; }
  bool reversed() const { return reversed_; }

  // The bytes of one framed message in the fake's byte order.
  std::vector<std::uint8_t> frame(const FeMessage& values) const;
  // A length word alone, in the fake's byte order.
  std::vector<std::uint8_t> length_word(std::int32_t length) const;

  // Writes. Each returns false when the connection fails.
  bool send(const FeMessage& values);  // one write
  bool send_raw(std::span<const std::uint8_t> bytes);
  // One message over several writes of at most chunk bytes, with a pause
  // between them.
  bool send_split(const FeMessage& values, std::size_t chunk, FeTimeout pause = FeTimeout{1});
  // Two messages in one write.
  bool send_merged(const FeMessage& first, const FeMessage& second);

  // Reads the next message; its bytes after the length word.
  std::optional<std::vector<std::uint8_t>> recv_raw(FeTimeout timeout = fe_default_timeout);
  // Reads the next message and decodes it as the given types; nothing when
  // no message came or it does not hold exactly those values.
  std::optional<FeMessage> recv(std::span<const FeType> types, FeTimeout timeout = fe_default_timeout);
  std::optional<FeMessage> recv(std::initializer_list<FeType> types, FeTimeout timeout = fe_default_timeout) {
    return recv(std::span<const FeType>(types.begin(), types.size()), timeout);
  }
  // Reads messages, dropping them, until one whose first integer is the
  // code; that message's bytes (after the length word).
  std::optional<std::vector<std::uint8_t>> recv_code(std::int32_t code, FeTimeout timeout = fe_default_timeout);
  // Decodes message bytes (after the length word) as the given types, all
  // of the bytes and nothing more.
  std::optional<FeMessage> decode(std::span<const std::uint8_t> body, std::span<const FeType> types) const;
  // The first integer of message bytes (the message code).
  std::optional<std::int32_t> code_of(std::span<const std::uint8_t> body) const;

  // True once the peer has closed the connection (bytes still arriving are
  // read and dropped); false when the timeout passes first.
  bool wait_closed(FeTimeout timeout = fe_default_timeout);
  // True when no byte arrives within the timeout.
  bool quiet_for(FeTimeout timeout);
  // Closes the connection (the listening socket stays).
  void close();

  // A scripted exchange: expect a message of given types (and, when given,
  // values), send a message, or close. run() performs the steps in order,
  // each within the timeout, and stops at the first failure, described by
  // error(). The messages received are kept in received().
  struct Expect {
    std::vector<FeType> types;
    std::optional<FeMessage> values;
  };
  struct Send {
    FeMessage values;
  };
  struct Close {};
  using Step = std::variant<Expect, Send, Close>;
  bool run(std::span<const Step> steps, FeTimeout per_step = fe_default_timeout);
  bool run(std::initializer_list<Step> steps, FeTimeout per_step = fe_default_timeout) {
    return run(std::span<const Step>(steps.begin(), steps.size()), per_step);
  }
  const std::vector<FeMessage>& received() const { return received_; }

  // What the last failing call found.
  const std::string& error() const { return error_; }

 private:
  struct Adopt {};
  FakeFrontEnd(Adopt, int connection) : conn_(connection) {}
  bool read_exact(std::uint8_t* bytes, std::size_t n, std::chrono::steady_clock::time_point deadline);
  // Receives what the connection holds into the read buffer (at least one
  // byte), waiting until the deadline when nothing is there.
  bool fill(std::chrono::steady_clock::time_point deadline);
  std::size_t buffered() const { return in_end_ - in_begin_; }
  bool write_all(const std::uint8_t* bytes, std::size_t n);
  void put32(std::vector<std::uint8_t>& out, std::uint32_t v) const;
  void put64(std::vector<std::uint8_t>& out, std::uint64_t v) const;
  std::uint32_t get32(const std::uint8_t* p) const;
  std::uint64_t get64(const std::uint8_t* p) const;
  bool fail(std::string text);

  int listen_ = -1;
  int conn_ = -1;
  std::uint16_t port_ = 0;
  bool reversed_ = false;
  std::vector<FeMessage> received_;
  std::string error_;
  // Bytes received and not yet read: in_[in_begin_, in_end_). One receive
  // takes as much as the connection holds, so a run of small messages costs
  // one system call instead of two per message.
  std::vector<std::uint8_t> in_ = std::vector<std::uint8_t>(std::size_t{1} << 16);
  std::size_t in_begin_ = 0;
  std::size_t in_end_ = 0;
};

// A readable form of a message, for test failures.
std::string to_string(const FeMessage& m);

}  // namespace karvo
