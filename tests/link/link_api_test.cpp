/*
 * Tests the function interface over Exchange against a fake peer on real sockets: put calls
 * collect values into an outgoing message, a send call releases it, a receive call takes one
 * message in, and get calls read its values in order. Front-end calls go through the global
 * exNEBIS pointer, while calls ending in 1s and 1c find links by port in exlinks::SEx and
 * exlinks::CEx. These are process-wide, so both fixtures reset the process state around a test.
 * The last group checks text, number and bit-field conversions, which need no link.
 */
#include "engine/link/link_api.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "engine/base/fstr.h"
#include "engine/run/reset.h"
#include "tests/link/link_test_util.h"
#include "tests/support/capture_stderr.h"
#include "tests/support/fake_frontend.h"

namespace karvo {
namespace {

// The front-end link exNEBIS connected to the fake and keyed.
class FrontEndLink : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    link = std::make_unique<Exchange>();
    connect_link(*link, fe);
    ASSERT_TRUE(fe.send_key());
    // exNEBIS merely borrows the object that the fixture's unique_ptr owns, and it is set last,
    // once the link is connected and the key is on its way.
    exNEBIS = link.get();
  }
  void TearDown() override {
    // Clear the global before the fixture's members are destroyed, or it would dangle into the
    // next test, and FrontEndLinkAbsent requires it to be null.
    exNEBIS = nullptr;
    reset_process_state();
  }
  FakeFrontEnd fe;
  std::unique_ptr<Exchange> link;
};

TEST_F(FrontEndLink, PutsBuildOneMessage) {
  exputi(0, 10);
  exputr(0, 2.5);
  const FStr<6> text("abc");
  exputs(0, text.view());  // trailing blanks go with the string
  exputs(0, std::string_view("xy\0z", 4));  // up to the zero byte
  exputl(0, true);
  exputl(0, false);
  // Real numbers put this way travel as text with four significant digits and no trailing zeros:
  // 0.123456 becomes "0.1235" and 2.0 becomes "2".
  exputg(0, 0.123456);
  exputg(0, 2.0);
  exputs(0, std::string(600, 'w'));  // cut to the work area
  exsend(0);
  // Values carry no type tags on the wire, so the reader must name the types in the order they
  // were put. Logicals count as integers, 1 or 0.
  const auto m = fe.recv({FeType::I, FeType::R, FeType::S, FeType::S, FeType::I, FeType::I, FeType::S, FeType::S,
                          FeType::S});
  ASSERT_TRUE(m) << fe.error();
  EXPECT_EQ(*m, (FeMessage{10, 2.5, std::string("abc   "), std::string("xy"), 1, 0, std::string("0.1235"),
                           std::string("2"), std::string(511, 'w')}));
}

TEST_F(FrontEndLink, GetsTakeTheValuesInOrder) {
  ASSERT_TRUE(fe.send({7, 1.5, std::string("abc"), std::string("fifteen chars!!"), std::string(600, 'z'), 9}));
  ASSERT_TRUE(exrecv(0, true));
  integer i = 0;
  real r = 0;
  exgeti(0, i);
  exgetr(0, r);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(r, 1.5);
  FStr<10> ten;
  // The destination is blank-padded to the given length and gets no zero byte: "abc" is followed
  // by seven blanks, and the 15-character string below keeps its first ten characters.
  exgets(0, 10, ten.data());
  EXPECT_EQ(ten.view(), "abc       ");
  exgets(0, 10, ten.data());
  EXPECT_EQ(ten.view(), "fifteen ch");
  // A long string is cut to 511 characters but consumed whole.
  std::array<char, 600> wide{};
  exgets(0, 600, wide.data());
  EXPECT_EQ(std::string(wide.data(), 600), std::string(511, 'z') + std::string(89, ' '));
  // Getting 9 here shows that the 89 characters cut from the long string were skipped; otherwise
  // this read would start in the middle of them.
  exgeti(0, i);
  EXPECT_EQ(i, 9);
}

TEST_F(FrontEndLink, PollAndWaitOnTheFrontEndLink) {
  // At most the key has arrived by now, and a key is not a message, so the poll returns false.
  EXPECT_FALSE(exrecv(0, false));
  ASSERT_TRUE(fe.send({1}));
  ASSERT_TRUE(exrecv(0, true));
  integer i = 0;
  exgeti(0, i);
  EXPECT_EQ(i, 1);
}

TEST(FrontEndLinkAbsent, CallsDoNothing) {
  ASSERT_EQ(exNEBIS, nullptr);
  exputi(0, 1);
  exsend(0);
  EXPECT_FALSE(exrecv(0, true));
  integer i = 5;
  real r = 5;
  exgeti(0, i);
  exgetr(0, r);
  // With no front-end link the gets still store a value, zero or blanks, in place of the 5 and
  // "abcd" set above. An unregistered port behaves differently and leaves the variable alone.
  EXPECT_EQ(i, 0);
  EXPECT_EQ(r, 0.0);
  FStr<4> t("abcd");
  exgets(0, 4, t.data());
  EXPECT_EQ(t.view(), "    ");
}

// Server and client links.
class PortLinks : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override { reset_process_state(); }
};

// A port that nothing uses at the moment.
integer free_port() {
  // The probe goes out of scope on return, so the caller gets just the number and can bind the
  // port itself.
  FakeFrontEnd probe(false);
  return probe.port();
}

TEST_F(PortLinks, ServerAcceptsOnePeerAndSendsTheKeyFirst) {
  CaptureStderr err;
  const integer port = free_port();
  karvoserver(port);
  serverlisten(1, port, 0);
  FakeFrontEnd peer(false);
  // The peer can connect before serveraccept runs in this same thread, because the system
  // completes connections to a listening socket and queues them until they are accepted.
  ASSERT_TRUE(peer.connect(static_cast<std::uint16_t>(port))) << peer.error();
  const integer s = serveraccept(port, 0);
  ASSERT_GT(s, 0);
  guard_socket(s);
  ASSERT_TRUE(peer.recv_key()) << peer.error();
  exputi1s(0, 42, port);
  exputr1s(0, -1.25, port);
  exputs1s(0, "server", port);
  exsend1s(0, port);
  const auto m = peer.recv({FeType::I, FeType::R, FeType::S});
  ASSERT_TRUE(m) << peer.error();
  EXPECT_EQ(*m, (FeMessage{42, -1.25, std::string("server")}));
  ASSERT_TRUE(peer.send({5, 0.75, std::string("to server")}));
  ASSERT_TRUE(exrecv1s(0, true, port));
  integer i = 0;
  real r = 0;
  FStr<12> t;
  exgeti1s(0, i, port);
  exgetr1s(0, r, port);
  exgets1s(0, 12, t.data(), port);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(r, 0.75);
  EXPECT_EQ(t.view(), "to server   ");
  ASSERT_EQ(exlinks::SEx.size(), 1u);
  EXPECT_EQ(exlinks::SEx[0].port, port);
}

TEST_F(PortLinks, ClientAdaptsToTheServersByteOrder) {
  FakeFrontEnd server;
  ASSERT_TRUE(karvoclient("127.0.0.1", server.port()));
  ASSERT_TRUE(server.accept()) << server.error();
  guard_socket(exlinks::CEx.back().link->socket());
  ASSERT_TRUE(server.send_key(KeyForm::reversed));
  ASSERT_TRUE(server.send({3, 6.5, std::string("rev")}));
  const integer port = server.port();
  // This one waiting call takes in the reversed key and then the message behind it, so the gets
  // below already deliver values in native order.
  ASSERT_TRUE(exrecv1c(0, true, port));
  integer i = 0;
  real r = 0;
  FStr<3> t;
  exgeti1c(0, i, port);
  exgetr1c(0, r, port);
  exgets1c(0, 3, t.data(), port);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(r, 6.5);
  EXPECT_EQ(t.view(), "rev");
  exputi1c(0, i + 1, port);
  exputr1c(0, r * 2, port);
  exputs1c(0, "back", port);
  exsend1c(0, port);
  const auto m = server.recv({FeType::I, FeType::R, FeType::S});
  ASSERT_TRUE(m) << server.error();
  EXPECT_EQ(*m, (FeMessage{4, 13.0, std::string("back")}));
}

TEST_F(PortLinks, TwoClientsOnOnePortBothGetTheMessage) {
  FakeFrontEnd server;
  const integer port = server.port();
  ASSERT_TRUE(karvoclient("127.0.0.1", port));
  ASSERT_TRUE(server.accept()) << server.error();
  ASSERT_TRUE(karvoclient("127.0.0.1", port));
  auto second = server.accept_another();
  ASSERT_NE(second, nullptr) << server.error();
  // Both links are registered under the same port number, so a put or send for that port goes to
  // both of them.
  ASSERT_EQ(exlinks::CEx.size(), 2u);
  exputi1c(0, 99, port);
  exsend1c(0, port);
  for (FakeFrontEnd* peer : {&server, second.get()}) {
    const auto m = peer->recv({FeType::I});
    ASSERT_TRUE(m) << peer->error();
    EXPECT_EQ(*m, (FeMessage{99}));
  }
}

TEST_F(PortLinks, UnregisteredPortTouchesNoLink) {
  FakeFrontEnd server;
  ASSERT_TRUE(karvoclient("127.0.0.1", server.port()));
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.send_key());
  const integer other = server.port() + 1;
  // Although asked to wait, the receive returns false at once for a port without a link, instead
  // of blocking.
  EXPECT_FALSE(exrecv1c(0, true, other));
  EXPECT_FALSE(exrecv1s(0, true, other));
  EXPECT_EQ(serveraccept(other, 0), 0);
  integer i = 3;
  exgeti1c(0, i, other);
  EXPECT_EQ(i, 3);
  exputi1c(0, 1, other);
  exsend1c(0, other);
  EXPECT_TRUE(server.quiet_for(std::chrono::milliseconds(50)));
}

TEST_F(PortLinks, UnresolvedClientStaysRegistered) {
  CaptureStderr err;
  EXPECT_FALSE(karvoclient("no.such.host.invalid", 6000));
  EXPECT_EQ(err.text(), "Exchange::Connect: Cannot resolve address 'no.such.host.invalid'\n");
  // A failed connection does not remove the entry, so later calls for port 6000 still find a link,
  // one without a socket.
  ASSERT_EQ(exlinks::CEx.size(), 1u);
  EXPECT_EQ(exlinks::CEx[0].port, 6000);
  EXPECT_EQ(exlinks::CEx[0].link->socket(), net::invalid_socket);
  // Calls on it report the transport error and change nothing else.
  exputi1c(0, 1, 6000);
  exsend1c(0, 6000);
  EXPECT_NE(err.text().find("Exchange Error: Unexpected error at transport mechanism."), std::string::npos);
}

// Conversions.
TEST(LinkConversions, EngineTextToString) {
  struct Case {
    const char* text;
    integer length;
    const char* expected;
  };
  const Case cases[] = {
      {"ab      ", 8, "ab"},      // all taken: trailing blanks dropped
      {"ab  ", 0, "ab  "},        // zero-terminated: as it is
      {"ab  \0xyz", 8, "ab  "},   // a zero byte ends it, blanks kept
      {"abcdefgh", 3, "abc"},
      {"        ", 8, ""},
  };
  for (const Case& c : cases) {
    std::array<char, 16> dest;
    dest.fill('#');
    // A length above zero limits how much is read, while zero means reading up to the zero byte.
    // The result is the number of characters stored, without the terminator.
    const std::size_t n = StrF2C(dest, c.text, c.length);
    EXPECT_STREQ(dest.data(), c.expected) << c.text << " / " << c.length;
    EXPECT_EQ(n, std::strlen(c.expected));
  }
  // Never beyond the destination.
  std::array<char, 4> small;
  // Four places hold three characters and the terminating zero.
  StrF2C(small, "abcdefgh", 8);
  EXPECT_STREQ(small.data(), "abc");
}

TEST(LinkConversions, StringToEngineText) {
  std::array<char, 8> t;
  t.fill('#');
  StrC2F(std::span(t.data(), 6), "abc", 6);
  EXPECT_EQ(std::string(t.data(), 8), "abc   ##");  // no zero byte added
  StrC2F(std::span(t.data(), 6), "abcdefghij", 6);
  EXPECT_EQ(std::string(t.data(), 8), "abcdef##");
  // Length zero selects a zero-terminated result instead of blank padding. The eight places then
  // hold at most seven characters, hence "much to" below.
  StrC2F(t, "xyz", 0);
  EXPECT_STREQ(t.data(), "xyz");
  StrC2F(t, "much too long", 0);
  EXPECT_STREQ(t.data(), "much to");
}

TEST(LinkConversions, NumbersOfSeveralWidths) {
  const std::int16_t h = -300;
  const std::int32_t w = 123456789;
  EXPECT_EQ(IntF2C(&h, 2), -300);
  // The second argument is the width in bytes, and zero stands for the default: four bytes for
  // integers, eight for reals as in the DblC2F call below.
  EXPECT_EQ(IntF2C(&w, 0), 123456789);
  std::int16_t h2 = 0;
  std::int32_t w2 = 0;
  IntC2F(&h2, 2, -5);
  IntC2F(&w2, 4, -70000);
  EXPECT_EQ(h2, -5);
  EXPECT_EQ(w2, -70000);
  const float f = 0.5f;
  const double d = 0.1;
  EXPECT_EQ(DblF2C(&f, 4), 0.5);
  EXPECT_EQ(DblF2C(&d, 8), 0.1);
  float f2 = 0;
  double d2 = 0;
  DblC2F(&f2, 4, 0.25);
  DblC2F(&d2, 0, 0.1);
  EXPECT_EQ(f2, 0.25f);
  EXPECT_EQ(d2, 0.1);
  const logical t = true, n = false;
  EXPECT_TRUE(BoolF2C(&t));
  EXPECT_FALSE(BoolF2C(&n));
}

TEST(LinkConversions, BitFieldsOfAPackedCode) {
  // Type 10 in bits 24-30, subsystem 3 in bits 16-23, branch 517 in 0-15.
  const integer code = (10 << 24) | (3 << 16) | 517;
  // The arguments are the value, the lowest bit and the number of bits: shifting right by 24 and
  // keeping seven bits leaves 10.
  EXPECT_EQ(extract(code, 24, 7), 10);
  EXPECT_EQ(extract(code, 16, 8), 3);
  EXPECT_EQ(extract(code, 0, 16), 517);
  EXPECT_EQ(extract(code, 0, 24), (3 << 16) | 517);
  // The shift is arithmetic.
  EXPECT_EQ(extract(-1, 28, 8), 0xff);
  // A width of 32 keeps the whole shifted value, sign included: -256 / 16 = -16.
  EXPECT_EQ(extract(-256, 4, 32), -16);
  // A shift beyond the width of the integer still yields copies of the sign bit, so three bits of
  // -1 give 7.
  EXPECT_EQ(extract(-1, 40, 3), 7);
  EXPECT_EQ(extract(123, 0, 0), 0);
}

}  // namespace
}  // namespace karvo
