// The link API: how engine and component code talk over links without
// knowing the link class. The plain routines act on the front-end link
// exNEBIS (index always 0; another index acts on it too); without a
// front-end link puts and sends do nothing, receives find nothing and gets
// yield 0 or blanks. The forms ending in 1s and 1c act on every server or
// client link registered under the port they are given.
//
// Integers cross as 4-byte integers, reals as 8-byte reals. Strings cross
// in a work area of 512 bytes: at most 511 characters, in both directions
// (an incoming string is still consumed whole).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/base/types.h"
#include "engine/link/exchange.h"

namespace karvo {

// Front-end link.
void exputi(const integer& index, const integer& value);
void exputr(const integer& index, const real& value);
// Appends an integer: 1 for true, 0 for false.
void exputl(const integer& index, const logical& value);
// Appends the text up to its first zero byte (or whole) as a string.
void exputs(const integer& index, std::string_view text);
// Appends the real as a string formatted "%.4g".
void exputg(const integer& index, const real& value);
void exsend(const integer& index);
logical exrecv(const integer& index, const logical& wait);
void exgeti(const integer& index, integer& value);
void exgetr(const integer& index, real& value);
// Extracts the next string into text[0..n-1], cut or blank-padded to n
// (n of 0 or less: the string is consumed and nothing stored).
void exgets(const integer& index, const integer& n, char* text);

// Server links (1s) and client links (1c), the port last.
void exputi1s(const integer& index, const integer& value, const integer& port);
void exputi1c(const integer& index, const integer& value, const integer& port);
void exputr1s(const integer& index, const real& value, const integer& port);
void exputr1c(const integer& index, const real& value, const integer& port);
void exputs1s(const integer& index, std::string_view text, const integer& port);
void exputs1c(const integer& index, std::string_view text, const integer& port);
void exsend1s(const integer& index, const integer& port);
void exsend1c(const integer& index, const integer& port);
logical exrecv1s(const integer& index, const logical& wait, const integer& port);
logical exrecv1c(const integer& index, const logical& wait, const integer& port);
void exgeti1s(const integer& index, integer& value, const integer& port);
void exgeti1c(const integer& index, integer& value, const integer& port);
void exgetr1s(const integer& index, real& value, const integer& port);
void exgetr1c(const integer& index, real& value, const integer& port);
void exgets1s(const integer& index, const integer& n, char* text, const integer& port);
void exgets1c(const integer& index, const integer& n, char* text, const integer& port);

// Creates a server link, registers it under the port and binds it to that
// port (Exchange::Bind); the bound port is not reported back.
void karvoserver(const integer& port);
// Creates a client link, registers it under the port and connects it to
// host (up to its first zero byte) and port; whether the connection was
// made. The link stays registered when it fails.
logical karvoclient(std::string_view host, const integer& port);
// Listening state for the server links of the port.
void serverlisten(const integer& backlog, const integer& port, const integer& index);
// Waits for one peer on the server link of the port and sends it the key;
// the connection's socket, 0 on failure or without such a link.
integer serveraccept(const integer& port, const integer& index);

// The server and client tables: entries in the order of registration,
// growing by one entry per registration and never shrinking. Their counts
// (countExSer, countExCli) are the sizes of the tables. The links live until
// the process ends; reset_state() deletes them for in-process tests.
namespace exlinks {
struct Entry {
  integer port;
  std::unique_ptr<Exchange> link;
};
inline std::vector<Entry> SEx;
inline std::vector<Entry> CEx;
void reset_state();
}  // namespace exlinks

// Conversions between the engine's conventions and the link's.
// The first byte of an engine logical as a truth value.
logical BoolF2C(const void* address);
// The integer at the address: 16-bit when kind is 2, else 32-bit.
integer IntF2C(const void* address, const integer& kind);
void IntC2F(void* address, const integer& kind, const integer& value);
// The real at the address: 4-byte when kind is 4, else 8-byte.
real DblF2C(const void* address, const integer& kind);
void DblC2F(void* address, const integer& kind, const real& value);
// Engine text to zero-terminated string. length <= 0: the text up to its
// zero byte; else up to a zero byte or length characters, trailing blanks
// dropped when all length were taken. At most dest.size() - 1 characters
// are stored, then the zero byte; returns the characters stored.
std::size_t StrF2C(std::span<char> dest, const char* text, const integer& length);
// Zero-terminated string to engine text. length > 0: up to the zero byte or
// length characters, the rest of the length blank-filled, no zero byte
// added (dest must hold length characters). length <= 0: the string with
// its zero byte, cut to fit dest.
void StrC2F(std::span<char> dest, const char* str, const integer& length);
// The word shifted right (arithmetically) by position bits, masked to its
// low n bits.
integer extract(const integer& word, const integer& position, const integer& n);

}  // namespace karvo
