/*
 * Moves engine values over links in parallel sets of routines: one set acts on the single link
 * exNEBIS, the two stamped out by a macro act on tables of server and client links found by port.
 * A message is built by appending values and leaves with a send; an incoming one is received first
 * and its values then taken in order. A server link must be registered and bound before it can
 * listen, and listen before it accepts a peer. The conversions at the end copy bytes between
 * engine storage and C types, and incoming strings pass through them on their way to engine text.
 */
#include "engine/link/link_api.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace karvo {

namespace {

constexpr std::size_t work_area = 512;  // 511 characters and the zero byte

// The string work area: at most 511 characters of the text up to its first
// zero byte.
std::string work_string(std::string_view text) {
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  // A text of 600 characters leaves here as 511, so it still fits a 512-byte area together with
  // its zero byte.
  return std::string(text.substr(0, work_area - 1));
}

// Takes the next string and stores it, cut or blank-padded, in text[0..n-1].
void get_string(Exchange& link, const integer& n, char* text) {
  // The string is taken before n and text are checked, so the values after it in the message stay
  // in step even when nothing is stored.
  std::string s;
  link >> s;
  if (s.size() > work_area - 1) s.resize(work_area - 1);
  if (n <= 0 || text == nullptr) return;
  // With n above 0 this pads and adds no zero byte: "abc" becomes "abc" and two blanks for n = 5,
  // and "ab" for n = 2.
  StrC2F(std::span<char>(text, static_cast<std::size_t>(n)), s.c_str(), n);
}

void blank(const integer& n, char* text) {
  if (n > 0 && text != nullptr) std::memset(text, ' ', static_cast<std::size_t>(n));
}

// Keeps the low 16 bits for the socket calls, while the tables store and compare the full integer.
std::uint16_t port16(const integer& port) { return static_cast<std::uint16_t>(port); }

// Runs f on every link of the table registered under the port.
template <class F>
void each(std::vector<exlinks::Entry>& table, const integer& port, F f) {
  // Without a match f never runs, so a caller that returns a result must preset it. Several links
  // under one port are served in the order of registration.
  for (exlinks::Entry& e : table) {
    if (e.port == port && e.link) f(*e.link);
  }
}

Exchange& registered(std::vector<exlinks::Entry>& table, const integer& port) {
  // Grows by exactly one entry per registration.
  table.reserve(table.size() + 1);
  // The link lives on the heap, so the returned reference survives later growth of the table; it
  // ends when reset_state clears the entry.
  table.push_back({port, std::make_unique<Exchange>()});
  return *table.back().link;
}

}  // namespace

// ------------------------------------------------------ front-end link

void exputi(const integer&, const integer& value) {
  if (exNEBIS != nullptr) *exNEBIS << static_cast<int>(value);
}

void exputr(const integer&, const real& value) {
  if (exNEBIS != nullptr) *exNEBIS << static_cast<double>(value);
}

void exputl(const integer& index, const logical& value) { exputi(index, BoolF2C(&value) ? 1 : 0); }

void exputs(const integer&, std::string_view text) {
  // The temporary string lives until the end of the full expression, so the view stays valid
  // during the append.
  if (exNEBIS != nullptr) *exNEBIS << std::string_view(work_string(text));
}

void exputg(const integer& index, const real& value) {
  std::array<char, work_area> text{};
  // Four significant digits: 1234.56 goes out as "1235" and 123456 as "1.235e+05".
  std::snprintf(text.data(), text.size(), "%.4g", value);
  exputs(index, text.data());
}

void exsend(const integer&) {
  if (exNEBIS != nullptr) exNEBIS->SendMsg();
}

// Without a link the answer is false at once, even when wait is set.
logical exrecv(const integer&, const logical& wait) { return exNEBIS != nullptr && exNEBIS->RecvMsg(wait); }

void exgeti(const integer&, integer& value) {
  // Preset so that the caller's variable is overwritten with 0 when there is no link.
  int v = 0;
  if (exNEBIS != nullptr) *exNEBIS >> v;
  value = v;
}

void exgetr(const integer&, real& value) {
  double v = 0.0;
  if (exNEBIS != nullptr) *exNEBIS >> v;
  value = v;
}

void exgets(const integer&, const integer& n, char* text) {
  if (exNEBIS != nullptr) {
    get_string(*exNEBIS, n, text);
  } else {
    blank(n, text);
  }
}

// ------------------------------------------------ server and client links

#define KARVO_LINK_FORMS(suffix, table)                                                       \
  void exputi##suffix(const integer&, const integer& value, const integer& port) {            \
    each(table, port, [&](Exchange& x) { x << static_cast<int>(value); });                    \
  }                                                                                           \
  void exputr##suffix(const integer&, const real& value, const integer& port) {               \
    each(table, port, [&](Exchange& x) { x << static_cast<double>(value); });                 \
  }                                                                                           \
  void exputs##suffix(const integer&, std::string_view text, const integer& port) {           \
    const std::string s = work_string(text);                                                  \
    each(table, port, [&](Exchange& x) { x << std::string_view(s); });                        \
  }                                                                                           \
  void exsend##suffix(const integer&, const integer& port) {                                  \
    each(table, port, [&](Exchange& x) { x.SendMsg(); });                                     \
  }                                                                                           \
  logical exrecv##suffix(const integer&, const logical& wait, const integer& port) {          \
    bool ready = false;                                                                       \
    each(table, port, [&](Exchange& x) { ready = x.RecvMsg(wait); });                         \
    return ready;                                                                             \
  }                                                                                           \
  void exgeti##suffix(const integer&, integer& value, const integer& port) {                  \
    each(table, port, [&](Exchange& x) {                                                      \
      int v = 0;                                                                              \
      x >> v;                                                                                 \
      value = v;                                                                              \
    });                                                                                       \
  }                                                                                           \
  void exgetr##suffix(const integer&, real& value, const integer& port) {                     \
    each(table, port, [&](Exchange& x) {                                                      \
      double v = 0.0;                                                                         \
      x >> v;                                                                                 \
      value = v;                                                                              \
    });                                                                                       \
  }                                                                                           \
  void exgets##suffix(const integer&, const integer& n, char* text, const integer& port) {    \
    each(table, port, [&](Exchange& x) { get_string(x, n, text); });                          \
  }

// With several links under one port, puts go to each of them, while gets and receives keep the
// last link's result. With no link under the port, gets leave the caller's variable unchanged and
// receives return false.
KARVO_LINK_FORMS(1s, exlinks::SEx)
KARVO_LINK_FORMS(1c, exlinks::CEx)

#undef KARVO_LINK_FORMS

void karvoserver(const integer& port) {
  Exchange& link = registered(exlinks::SEx, port);
  link.Bind(port16(port));
}

logical karvoclient(std::string_view host, const integer& port) {
  // A string view need not end in a zero byte, so Connect is given a terminated copy.
  const std::string name = work_string(host);
  Exchange& link = registered(exlinks::CEx, port);
  return link.Connect(name.c_str(), port16(port));
}

void serverlisten(const integer& backlog, const integer& port, const integer&) {
  each(exlinks::SEx, port, [&](Exchange& x) { x.Listen(backlog); });
}

integer serveraccept(const integer& port, const integer&) {
  // Stays 0 when no server link is registered under the port.
  integer s = 0;
  each(exlinks::SEx, port, [&](Exchange& x) { s = x.Accept1(); });
  return s;
}

namespace exlinks {
void reset_state() {
  // Clearing destroys the links through their owning pointers, so no reference to one may be used
  // afterwards.
  SEx.clear();
  SEx.shrink_to_fit();
  CEx.clear();
  CEx.shrink_to_fit();
}
}  // namespace exlinks

// ------------------------------------------------------------ conversions

logical BoolF2C(const void* address) {
  unsigned char first = 0;
  // Only one byte is read, so this works for a logical of any size; bytes after the first do not
  // count.
  std::memcpy(&first, address, 1);
  return first != 0;
}

integer IntF2C(const void* address, const integer& kind) {
  if (kind == 2) {
    std::int16_t v = 0;
    // Copying bytes avoids any demand on the alignment of the address. Widening keeps the sign:
    // bytes FF FF give -1.
    std::memcpy(&v, address, sizeof v);
    return v;
  }
  std::int32_t v = 0;
  std::memcpy(&v, address, sizeof v);
  return v;
}

void IntC2F(void* address, const integer& kind, const integer& value) {
  if (kind == 2) {
    // Only the low 16 bits survive: 70000 is stored as 4464.
    const auto v = static_cast<std::int16_t>(value);
    std::memcpy(address, &v, sizeof v);
    return;
  }
  const std::int32_t v = value;
  std::memcpy(address, &v, sizeof v);
}

real DblF2C(const void* address, const integer& kind) {
  if (kind == 4) {
    float v = 0.0f;
    std::memcpy(&v, address, sizeof v);
    return v;
  }
  double v = 0.0;
  std::memcpy(&v, address, sizeof v);
  return v;
}

void DblC2F(void* address, const integer& kind, const real& value) {
  if (kind == 4) {
    // Rounds to single precision and writes 4 bytes, leaving those behind them untouched.
    const auto v = static_cast<float>(value);
    std::memcpy(address, &v, sizeof v);
    return;
  }
  const double v = value;
  std::memcpy(address, &v, sizeof v);
}

std::size_t StrF2C(std::span<char> dest, const char* text, const integer& length) {
  if (dest.empty()) return 0;
  // One byte is held back for the zero byte; the check for an empty dest above keeps this from
  // wrapping around.
  const std::size_t room = dest.size() - 1;
  std::size_t n = 0;
  if (text != nullptr) {
    if (length <= 0) {
      while (n < room && text[n] != '\0') ++n;
    } else {
      const auto len = static_cast<std::size_t>(length);
      while (n < len && text[n] != '\0') ++n;
      // Blanks are dropped only if no zero byte came first: "ab" and two blanks with length 4
      // gives "ab", but blanks before a zero byte stay.
      if (n == len) {
        while (n > 0 && text[n - 1] == ' ') --n;
      }
      // The cut follows the trimming, so a text cut in the middle may still end in blanks.
      n = std::min(n, room);
    }
    std::memcpy(dest.data(), text, n);
  }
  dest[n] = '\0';
  return n;
}

void StrC2F(std::span<char> dest, const char* str, const integer& length) {
  // A null string counts as empty, so a positive length yields all blanks.
  if (str == nullptr) str = "";
  if (length <= 0) {
    if (dest.empty()) return;
    std::size_t n = 0;
    while (n + 1 < dest.size() && str[n] != '\0') ++n;
    std::memcpy(dest.data(), str, n);
    dest[n] = '\0';
    return;
  }
  // Bounds both the copy and the padding, so nothing is written past dest even when length is
  // larger.
  const std::size_t len = std::min(static_cast<std::size_t>(length), dest.size());
  std::size_t n = 0;
  while (n < len && str[n] != '\0') {
    dest[n] = str[n];
    ++n;
  }
  std::fill(dest.begin() + static_cast<std::ptrdiff_t>(n), dest.begin() + static_cast<std::ptrdiff_t>(len), ' ');
}

integer extract(const integer& word, const integer& position, const integer& n) {
  // Shifts beyond the word's width keep only its sign, as an arithmetic
  // shift would; a field of 32 or more bits is the whole shifted word.
  const int shift = std::clamp(position, 0, 31);
  // A negative word shifted by 40 is clamped to 31 and gives -1; a non-negative one gives 0.
  const std::int32_t shifted = word >> shift;
  if (n <= 0) return 0;
  if (n >= 32) return shifted;
  // Here n is 1 to 31, so the shift is defined and the result is never negative. For a word
  // holding 9 in bits 24-30 and 2 in bits 16-23, position 16 with n = 8 gives 2, and position 24
  // with n = 7 gives 9.
  const std::uint32_t mask = (std::uint32_t{1} << n) - 1u;
  return static_cast<integer>(static_cast<std::uint32_t>(shifted) & mask);
}

}  // namespace karvo
