// The link class: one TCP connection carrying framed messages of untagged
// values, the front-end link as well as the server and client links of
// component code.
//
// Wire format. The accepting side first sends the 12-byte byte-order key
// (int_key_abcd, then dbl_key, in its own byte order, not framed). Every
// later transfer is a message: a 4-byte length word counting the whole
// message, itself included, then the values back to back: integers 4 bytes,
// reals 8 bytes (IEEE 754), strings their bytes and a zero byte. Numbers
// travel in the accepting side's byte order; the connecting side reverses
// every length word, integer and real while its swap flag is on. Strings are
// never reversed.
//
// Link errors never escape: each is written on standard error as
// "Exchange Error: %s" (no line end) and the failing call returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/link/socket_layer.h"

namespace karvo {

// Key constants: both ends of a link hold the same two values.
inline constexpr std::int32_t int_key_abcd = 0x01020304;
inline constexpr double dbl_key = 3.141592653589793;

// A length word outside 4 .. max_message_length is a link error.
inline constexpr std::int32_t max_message_length = 64 * 1024 * 1024;

class Exchange {
 public:
  // A message buffer: heap storage that grows, never shrinks, and a
  // position (write position of the outgoing buffer, read position of the
  // incoming one).
  class Buffer {
   public:
    static constexpr std::int32_t BLOCK_SIZE = 512;
    static constexpr std::int32_t initial_size = 4096;

    Buffer();
    // Makes room for n more bytes after the position: when the size is
    // smaller than position + n, the storage grows to position + n + 16
    // bytes or to twice its size, whichever is larger, keeping its
    // contents, so that a message built value by value costs time in
    // proportion to its length. The sum is formed in 64 bits; room beyond
    // the longest message (max_message_length) is refused (false) and
    // the buffer is left as it is.
    bool CheckSize(std::int64_t n);
    // Appends n bytes at the position, in reverse order when reverse. When
    // there is no room (CheckSize refuses) nothing is appended and the
    // buffer is marked overflowed.
    void Insert(const void* bytes, std::int64_t n, bool reverse);
    // CheckSize, marking the buffer overflowed when it refuses.
    void Reserve(std::int64_t n) {
      if (!CheckSize(n)) overflowed_ = true;
    }
    // Takes n bytes from the position, in reverse order when reverse. The
    // caller makes sure that they lie inside the buffer.
    void Extract(void* bytes, std::int32_t n, bool reverse);

    std::int32_t size() const { return size_; }
    std::int32_t position() const { return position_; }
    void set_position(std::int32_t p) { position_ = p; }
    // An Insert found no room since the flag was last cleared.
    bool overflowed() const { return overflowed_; }
    void clear_overflow() { overflowed_ = false; }
    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }

   private:
    std::unique_ptr<unsigned char[]> data_;
    std::int32_t size_;
    std::int32_t growth_block_;  // kept for the record; growth does not use it
    std::int32_t position_;
    bool overflowed_ = false;
  };

  static constexpr std::uint16_t iVersion = 0x0101;
  static inline int iCount = 0;  // live Exchange objects

  Exchange();
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Connects to a TCP listener (front-end link, client links) and readies
  // the connecting side, which then awaits the key. A failed connect is
  // reported on standard error ("Exchange Connect: <system error>") and
  // leaves its system error in errno and in connect_error().
  bool Connect(const char* host, std::uint16_t port);
  int connect_error() const { return connect_error_; }
  // As Connect without TCP_NODELAY, trying again after every refusal until
  // it succeeds. Returns the socket; 0 when the host does not resolve,
  // invalid_socket when no socket can be created.
  net::socket_t Connect1(const char* host, std::uint16_t port);
  // A socket bound to the port (0: the system chooses) on 127.0.0.1, or on
  // the address that KARVO_LINK_BIND names. Returns the bound port; 0 when
  // it reads back as 0; -1 on failure.
  int Bind(std::uint16_t port);
  // Listening state for the bound socket: 0 or -1.
  int Listen(int backlog);
  // Waits for one peer, keeps its connection in place of the listening
  // socket and sends it the key. Returns the new socket, 0 on failure.
  net::socket_t Accept1();
  bool Accept();

  // Readies a fresh connection as the accepting or the connecting side.
  void Init(bool accepting);
  void SendKey();
  void RecvKey();
  void KeyTest();

  // Appending to the outgoing message.
  Exchange& operator<<(int value);
  Exchange& operator<<(double value);
  Exchange& operator<<(const char* text);  // its bytes and its zero byte
  Exchange& operator<<(std::string_view text);  // up to its first zero byte, then a zero byte

  // Makes room in the outgoing message for n more bytes at once, so that a
  // sender that knows the length of a long message sizes the buffer once.
  // Room beyond the longest message is refused: the message is then
  // reported and dropped when it is sent.
  void Reserve(std::int64_t n);

  // Sends the outgoing message and starts the next one; after an error the
  // message is dropped. A message that outgrew the longest message is not
  // sent: "Outgoing message too long." is reported.
  void SendMsg();
  // Gathering: from Gather() on, SendMsg keeps each message (in order)
  // instead of sending it, and Flush() sends all that were kept in one send
  // and ends the gathering. The messages one step reports go out together
  // that way. Nothing kept is ever left waiting on the front end: a
  // blocking RecvMsg and the end of the link flush first.
  void Gather() { gathering_ = true; }
  void Flush();
  // Ends the gathering like Flush(), but keeps the messages while the calls
  // come in quick succession (less than the hold time apart): they go out
  // once the oldest has been kept for the hold time (kHoldTime unless set)
  // or they reach kHoldBytes, and earlier with the next message sent
  // without gathering, before any wait for a message (RecvMsg with wait)
  // and at the end of the link. A run of short steps on step credit thus
  // sends its step reports in a few large sends instead of one per step,
  // the front end sees each within about the hold time, and the report of a
  // slow step leaves at once. A poll (RecvMsg without wait) acts as
  // FlushDue; an answer to what it finds goes out with the kept messages
  // in front.
  void FlushDue();
  static constexpr std::chrono::microseconds kHoldTime{1000};
  static constexpr std::size_t kHoldBytes = 32 * 1024;
  // The hold time of this link (kHoldTime unless set).
  void SetHoldTime(std::chrono::microseconds t) { hold_time_ = t; }
  // Drops a half-built outgoing message.
  void DropMsg() {
    out_.set_position(4);
    out_.clear_overflow();
  }

  // True when a whole incoming message is ready to be read. wait true
  // blocks until one is; wait false takes only bytes already pending and
  // keeps a partial unit for the next call.
  bool RecvMsg(bool wait);

  // Taking values of the incoming message, in order. Past the message's
  // end a number is 0 and a string empty (reported once per message); a
  // string without its zero byte ends at the message's end.
  Exchange& operator>>(int& value);
  Exchange& operator>>(double& value);
  Exchange& operator>>(std::string& text);
  // Bytes of the message ready to be read that lie after the read position
  // (0 while no message is ready). Readers of lists whose length the peer
  // gives stop at the message's end with it.
  std::int32_t Remaining() const { return msg_end_ > in_.position() ? msg_end_ - in_.position() : 0; }

  // Bytes pending on the socket; -1 (reported) when they cannot be counted.
  int DataWaiting() const;

  // Writes "Exchange Error: %s" on standard error, without a line end.
  void throwError(const char* text) const;

  // Observers.
  net::socket_t socket() const { return socket_; }
  bool swapped() const { return swap_; }
  bool keyed() const { return keyed_; }
  const Buffer& outgoing() const { return out_; }
  const Buffer& incoming() const { return in_; }

 private:
  void take(void* bytes, std::int32_t n, bool reverse);
  void report_transfer_failure(long result) const;
  void close_after_bad_length(std::int32_t length);

  net::socket_t socket_ = net::invalid_socket;
  Buffer out_;
  Buffer in_;
  bool swap_ = false;
  bool keyed_ = false;
  std::int32_t received_ = 0;
  std::int32_t wanted_ = 0;
  // End of the message ready to be read (0 while none is).
  std::int32_t msg_end_ = 0;
  bool overrun_reported_ = false;
  // Set after a bad length word: the link is treated as closed.
  bool broken_ = false;
  int connect_error_ = 0;  // errno of the last failed connect
  bool gathering_ = false;
  std::vector<unsigned char> pending_;  // gathered messages not yet sent
  std::chrono::steady_clock::time_point held_since_;  // when the first of them was kept
  std::chrono::microseconds hold_time_ = kHoldTime;
  std::chrono::steady_clock::time_point last_due_;  // the last FlushDue
};

// The front-end link, created and connected by the start-up layer, which
// also deletes it after the exit handshake; null without a front end. The
// link API (index 0) and the message formatter use it.
inline Exchange* exNEBIS = nullptr;

}  // namespace karvo
