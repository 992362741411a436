#include "engine/link/exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/link/link_test_util.h"
#include "tests/support/capture_stderr.h"
#include "tests/support/fake_frontend.h"

namespace karvo {
namespace {

TEST(LinkKey, BothEndsHoldTheSameKey) {
  EXPECT_EQ(int_key_abcd, fe_int_key);
  EXPECT_EQ(dbl_key, fe_dbl_key);
}

// Reads one message of every value type from the fake and sends it back;
// the fake must get exactly what it sent.
void round_trip(Exchange& link, FakeFrontEnd& fe) {
  const FeMessage sent{1, -7, 2.5, std::string("abc  "), std::string(), 1e300, INT_MIN, -0.125};
  ASSERT_TRUE(fe.send(sent));
  ASSERT_TRUE(link.RecvMsg(true));
  int a = 0, b = 0, g = 0;
  double c = 0, f = 0, h = 0;
  std::string d, e;
  link >> a >> b >> c >> d >> e >> f >> g >> h;
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -7);
  EXPECT_EQ(c, 2.5);
  EXPECT_EQ(d, "abc  ");
  EXPECT_EQ(e, "");
  EXPECT_EQ(f, 1e300);
  EXPECT_EQ(g, INT_MIN);
  EXPECT_EQ(h, -0.125);
  link << a << b << c << d.c_str() << std::string_view(e) << f << g << h;
  link.SendMsg();
  const auto back = fe.recv({FeType::I, FeType::I, FeType::R, FeType::S, FeType::S, FeType::R, FeType::I, FeType::R});
  ASSERT_TRUE(back) << fe.error();
  EXPECT_EQ(*back, sent) << to_string(*back);
}

// The two accepted key orders: the connecting side adapts to the sender.
class AcceptedKey : public ::testing::TestWithParam<KeyForm> {};

TEST_P(AcceptedKey, ValuesOfEveryTypeRoundTrip) {
  FakeFrontEnd fe;
  Exchange link;
  connect_link(link, fe);
  CaptureStderr err;
  ASSERT_TRUE(fe.send_key(GetParam()));
  // The key alone is no message.
  ASSERT_TRUE(wait_pending(link, 12));
  EXPECT_FALSE(link.RecvMsg(false));
  EXPECT_TRUE(link.keyed());
  EXPECT_EQ(link.swapped(), GetParam() == KeyForm::reversed);
  round_trip(link, fe);
  round_trip(link, fe);  // the next message reuses the buffers
  EXPECT_EQ(err.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Orders, AcceptedKey, ::testing::Values(KeyForm::native, KeyForm::reversed));

// The refused key integers: reported, and no message is delivered after.
struct Refusal {
  KeyForm form;
  const char* report;
};
class RefusedKey : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedKey, IsReportedAndNoMessageIsDelivered) {
  FakeFrontEnd fe;
  Exchange link;
  connect_link(link, fe);
  CaptureStderr err;
  ASSERT_TRUE(fe.send_key(GetParam().form));
  ASSERT_TRUE(fe.send({1, 2, 3}));
  ASSERT_TRUE(fe.send({4}));
  fe.close();
  // Everything up to the closure is taken, and nothing delivered.
  EXPECT_FALSE(link.RecvMsg(true));
  EXPECT_FALSE(link.keyed());
  const std::string text = err.text();
  // The key and both messages went through the key test.
  if (GetParam().form != KeyForm::bad) {
    EXPECT_EQ(occurrences(text, std::string("Exchange Error: ") + GetParam().report), 1) << text;
  }
  EXPECT_EQ(occurrences(text, "Exchange Error: Bad key value received."),
            GetParam().form == KeyForm::bad ? 3 : 2)
      << text;
  EXPECT_NE(text.find("Exchange Error: Unexpected closure of transport mechanism."), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Orders, RefusedKey,
                         ::testing::Values(Refusal{KeyForm::halves_exchanged, "Word reversal not supported"},
                                           Refusal{KeyForm::bytes_in_halves, "Word-byte reversal not supported"},
                                           Refusal{KeyForm::bad, "Bad key value received."}));

TEST(LinkKeyReal, BadRealIsReportedAndTheLinkStillWorks) {
  FakeFrontEnd fe;
  Exchange link;
  connect_link(link, fe);
  CaptureStderr err;
  ASSERT_TRUE(fe.send_key(KeyForm::native, 3.14159));
  round_trip(link, fe);
  EXPECT_EQ(err.text(), "Exchange Error: Bad floating point format");
}

TEST(LinkKeyReal, NotANumberIsABadReal) {
  FakeFrontEnd fe;
  Exchange link;
  connect_link(link, fe);
  CaptureStderr err;
  ASSERT_TRUE(fe.send_key(KeyForm::reversed, std::nan("")));
  round_trip(link, fe);
  EXPECT_EQ(err.text(), "Exchange Error: Bad floating point format");
}

// A keyed link to the fake, for the framing tests.
class LinkFraming : public ::testing::Test {
 protected:
  void SetUp() override {
    connect_link(link, fe);
    ASSERT_TRUE(fe.send_key());
    // Take the key, so that every later byte belongs to a message.
    ASSERT_TRUE(wait_pending(link, 12));
    ASSERT_FALSE(link.RecvMsg(false));
    ASSERT_TRUE(link.keyed());
  }
  FakeFrontEnd fe;
  Exchange link;
};

TEST_F(LinkFraming, ConnectingSideSetsNoDelay) {
  int on = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(::getsockopt(link.socket(), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_NE(on, 0);
}

TEST_F(LinkFraming, MessageSplitByteByByteIsDeliveredOnlyWhenComplete) {
  const std::vector<std::uint8_t> bytes = fe.frame({42, 0.5, std::string("split")});
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_TRUE(fe.send_raw(std::span(&bytes[i], 1)));
    ASSERT_TRUE(wait_pending(link, 1)) << "byte " << i;
    const bool ready = link.RecvMsg(false);
    ASSERT_EQ(ready, i + 1 == bytes.size()) << "byte " << i;
  }
  int code = 0;
  double r = 0;
  std::string s;
  link >> code >> r >> s;
  EXPECT_EQ(code, 42);
  EXPECT_EQ(r, 0.5);
  EXPECT_EQ(s, "split");
}

TEST_F(LinkFraming, MessageOverSeveralWritesReachesABlockingReceive) {
  ASSERT_TRUE(fe.send_split({7, std::string(300, 'x'), 8}, 37));
  ASSERT_TRUE(link.RecvMsg(true));
  int a = 0, b = 0;
  std::string s;
  link >> a >> s >> b;
  EXPECT_EQ(a, 7);
  EXPECT_EQ(s, std::string(300, 'x'));
  EXPECT_EQ(b, 8);
}

TEST_F(LinkFraming, TwoMessagesInOneWriteAreDeliveredOneByOne) {
  const FeMessage second{2, std::string("second")};
  ASSERT_TRUE(fe.send_merged({1, 1.5}, second));
  ASSERT_TRUE(link.RecvMsg(true));
  int code = 0;
  double r = 0;
  link >> code >> r;
  EXPECT_EQ(code, 1);
  EXPECT_EQ(r, 1.5);
  // The receive took no byte of the second message.
  EXPECT_EQ(link.DataWaiting(), static_cast<int>(fe.frame(second).size()));
  ASSERT_TRUE(link.RecvMsg(true));
  std::string s;
  link >> code >> s;
  EXPECT_EQ(code, 2);
  EXPECT_EQ(s, "second");
}

TEST_F(LinkFraming, EmptyMessageAndReadsPastTheEnd) {
  CaptureStderr err;
  ASSERT_TRUE(fe.send({}));
  ASSERT_TRUE(link.RecvMsg(true));
  int i = 5;
  double r = 5;
  std::string s = "x";
  link >> i >> r >> s;
  EXPECT_EQ(i, 0);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(s, "");
  EXPECT_EQ(err.text(), "Exchange Error: Read past the end of the incoming message.");
}

TEST_F(LinkFraming, StringWithoutItsZeroEndsAtTheMessageEnd) {
  CaptureStderr err;
  std::vector<std::uint8_t> bytes = fe.length_word(4 + 4 + 3);
  const std::vector<std::uint8_t> code = fe.frame({9});  // length word + the integer
  bytes.insert(bytes.end(), code.begin() + 4, code.end());
  bytes.insert(bytes.end(), {'a', 'b', 'c'});
  ASSERT_TRUE(fe.send_raw(bytes));
  ASSERT_TRUE(fe.send({10}));
  ASSERT_TRUE(link.RecvMsg(true));
  int c = 0;
  std::string s;
  link >> c >> s;
  EXPECT_EQ(c, 9);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(err.text(), "Exchange Error: Read past the end of the incoming message.");
  // The next message is whole.
  ASSERT_TRUE(link.RecvMsg(true));
  link >> c;
  EXPECT_EQ(c, 10);
}

TEST_F(LinkFraming, PeerClosingMidMessage) {
  CaptureStderr err;
  std::vector<std::uint8_t> bytes = fe.length_word(20);
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  ASSERT_TRUE(fe.send_raw(bytes));
  fe.close();
  EXPECT_FALSE(link.RecvMsg(true));
  EXPECT_FALSE(link.RecvMsg(true));
  // A poll does not notice the closure.
  EXPECT_FALSE(link.RecvMsg(false));
  EXPECT_EQ(err.text(),
            "Exchange Error: Unexpected closure of transport mechanism."
            "Exchange Error: Unexpected closure of transport mechanism.");
}

TEST_F(LinkFraming, PollWithoutDataReturnsAtOnceAndQuietly) {
  CaptureStderr err;
  EXPECT_FALSE(link.RecvMsg(false));
  EXPECT_EQ(err.text(), "");
}

TEST_F(LinkFraming, LargeIncomingMessageGrowsTheBufferToWhatItNeeds) {
  // 4 (length) + 4 (code) + 9,991 characters + zero = 10,000 bytes.
  const std::string big(9991, 'q');
  ASSERT_TRUE(fe.send({3, big}));
  ASSERT_TRUE(link.RecvMsg(true));
  EXPECT_EQ(link.incoming().size(), 10016);
  int c = 0;
  std::string s;
  link >> c >> s;
  EXPECT_EQ(c, 3);
  EXPECT_EQ(s, big);
}

TEST_F(LinkFraming, OutgoingBufferGrowsByTheRule) {
  EXPECT_EQ(link.outgoing().size(), 4096);
  link << std::string(4999, 's').c_str();
  EXPECT_EQ(link.outgoing().size(), 8192);  // twice the size: more than 4 + 5000 + 16
  link << 77;
  EXPECT_EQ(link.outgoing().size(), 8192);
  link << std::string(20000, 't').c_str();  // 5,008 + 20,001 bytes: more than twice
  EXPECT_EQ(link.outgoing().size(), 5008 + 20001 + 16);
  link.SendMsg();
  const auto m = fe.recv({FeType::S, FeType::I, FeType::S});
  ASSERT_TRUE(m) << fe.error();
  EXPECT_EQ(std::get<std::string>((*m)[0]), std::string(4999, 's'));
  EXPECT_EQ(std::get<std::int32_t>((*m)[1]), 77);
  EXPECT_EQ(std::get<std::string>((*m)[2]), std::string(20000, 't'));
  // A buffer never shrinks; the next message starts after the length word.
  EXPECT_EQ(link.outgoing().size(), 25025);
  EXPECT_EQ(link.outgoing().position(), 4);
}

// A long message built value by value grows the buffer a few times only:
// never beyond twice what it holds.
TEST_F(LinkFraming, OutgoingBufferGrowsGeometrically) {
  int grown = 0;
  std::int32_t size = link.outgoing().size();
  for (int k = 0; k < 200000; ++k) {
    link << 1.5;
    if (link.outgoing().size() != size) {
      ++grown;
      size = link.outgoing().size();
      ASSERT_LE(size, 2 * link.outgoing().position() + 16) << k;
    }
  }
  EXPECT_LE(grown, 9);  // 4 KiB to 1.6 MB
  link.Reserve(8 * 100000);  // room for 100,000 more values at once
  const std::int32_t reserved = link.outgoing().size();
  EXPECT_GE(reserved, link.outgoing().position() + 8 * 100000);
  for (int k = 0; k < 100000; ++k) link << 2.5;
  EXPECT_EQ(link.outgoing().size(), reserved);
  link.SendMsg();
  const auto body = fe.recv_raw();
  ASSERT_TRUE(body) << fe.error();
  EXPECT_EQ(body->size(), 8u * 300000);
}

// Room beyond the longest message, asked for at once or value by value, is
// refused in 64-bit arithmetic: the message is reported and dropped, the
// link goes on.
TEST_F(LinkFraming, AMessageBeyondTheLongestIsReportedAndDropped) {
  for (const std::int64_t ask : {std::int64_t{max_message_length}, std::int64_t{1} << 32, std::int64_t{-1}}) {
    CaptureStderr err;
    link << 1;
    link.Reserve(ask);
    link << 2;
    link.SendMsg();
    EXPECT_EQ(err.text(), "Exchange Error: Outgoing message too long.") << ask;
    EXPECT_EQ(link.outgoing().size(), 4096) << ask;  // nothing was allocated
  }
  link << 3;
  link.SendMsg();
  const auto m = fe.recv({FeType::I});
  ASSERT_TRUE(m) << fe.error();
  EXPECT_EQ(*m, (FeMessage{3}));
}

TEST_F(LinkFraming, FakeSkipsToAMessageCode) {
  for (int code : {14, 3, 4}) {
    link << code << 1.0;
    link.SendMsg();
  }
  const auto body = fe.recv_code(4);
  ASSERT_TRUE(body) << fe.error();
  const std::vector<FeType> types{FeType::I, FeType::R};
  EXPECT_EQ(fe.decode(*body, types), (FeMessage{4, 1.0}));
}

// Gathered messages stay with the link until the flush, then arrive whole
// and in order; a receive flushes first, so a message the peer must answer
// is never held back while the link waits.
TEST_F(LinkFraming, GatheredMessagesGoOutTogetherAndBeforeAReceive) {
  link.Gather();
  link << 4 << 1.5;
  link.SendMsg();
  link << 1;
  link.SendMsg();
  EXPECT_TRUE(fe.quiet_for(FeTimeout{50}));
  link.Flush();
  EXPECT_EQ(fe.recv({FeType::I, FeType::R}), (FeMessage{4, 1.5}));
  EXPECT_EQ(fe.recv({FeType::I}), (FeMessage{1}));

  link.SetHoldTime(std::chrono::hours(1));
  link.FlushDue();  // the calls that follow come quickly after this one
  link.Gather();
  link << 7;
  link.SendMsg();
  EXPECT_FALSE(link.RecvMsg(false));  // a poll ends the gathering, keeps what is not due
  link << 8;
  link.SendMsg();  // goes out behind the kept message
  EXPECT_EQ(fe.recv({FeType::I}), (FeMessage{7}));
  EXPECT_EQ(fe.recv({FeType::I}), (FeMessage{8}));

  link.Gather();
  link << 9;
  link.SendMsg();
  link.FlushDue();
  ASSERT_TRUE(fe.send({5}));
  ASSERT_TRUE(link.RecvMsg(true));  // a wait sends what is kept first
  EXPECT_EQ(fe.recv({FeType::I}), (FeMessage{9}));
}

// Step reports kept by FlushDue leave once the oldest has waited the hold
// time or they reach kHoldBytes, and at the end of the link; until then
// nothing is sent. A call that comes a hold time or more after the last
// one sends at once (slow steps are not kept).
TEST_F(LinkFraming, KeptMessagesLeaveWhenDue) {
  link.SetHoldTime(std::chrono::hours(1));
  link.FlushDue();  // the calls that follow come quickly after this one
  link.Gather();
  link << 1;
  link.SendMsg();
  link.FlushDue();
  link.Gather();
  link << 2;
  link.SendMsg();
  link.FlushDue();
  EXPECT_FALSE(link.RecvMsg(false));
  EXPECT_TRUE(fe.quiet_for(FeTimeout{50}));
  link.SetHoldTime(std::chrono::microseconds(0));
  link.Gather();
  link << 3;
  link.SendMsg();
  link.FlushDue();  // due: all three go, in order
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(fe.recv({FeType::I}), (FeMessage{k}));

  // A burst beyond kHoldBytes leaves at once, whole.
  link.SetHoldTime(std::chrono::hours(1));
  const std::string text(Exchange::kHoldBytes / 4, 'x');
  link.Gather();
  for (int k = 0; k < 5; ++k) {
    link << k << text.c_str();
    link.SendMsg();
  }
  link.FlushDue();
  for (int k = 0; k < 5; ++k) EXPECT_EQ(fe.recv({FeType::I, FeType::S}), (FeMessage{k, text}));

  // A call after a pause of the hold time: the report of a slow step.
  link.SetHoldTime(std::chrono::milliseconds(20));
  link.FlushDue();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  link.Gather();
  link << 6;
  link.SendMsg();
  link.FlushDue();
  EXPECT_EQ(fe.recv({FeType::I}, FeTimeout{5}), (FeMessage{6}));
}

TEST(LinkHold, TheEndOfTheLinkSendsWhatIsKept) {
  FakeFrontEnd fe;
  {
    Exchange link;
    connect_link(link, fe);
    ASSERT_TRUE(fe.send_key());
    link.SetHoldTime(std::chrono::hours(1));
    link.FlushDue();
    link.Gather();
    link << 42;
    link.SendMsg();
    link.FlushDue();
  }
  EXPECT_EQ(fe.recv({FeType::I}), (FeMessage{42}));
}

TEST_F(LinkFraming, DroppedMessageIsNotSent) {
  link << 1 << 2;
  link.DropMsg();
  link << 3;
  link.SendMsg();
  const auto m = fe.recv({FeType::I});
  ASSERT_TRUE(m) << fe.error();
  EXPECT_EQ(*m, (FeMessage{3}));
}

TEST_F(LinkFraming, SendToAClosedPeerIsReportedWithoutSignal) {
  fe.close();
  CaptureStderr err;
  // The first send may still be taken by the transport; the peer's reset
  // then fails the next ones.
  for (int i = 0; i < 50 && err.text().empty(); ++i) {
    link << 1;
    link.SendMsg();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_NE(err.text().find("Exchange Error: Unexpected closure of transport mechanism."), std::string::npos);
}

// Length words that no conforming peer sends: the link reports them and is
// treated as closed.
class BadLength : public LinkFraming, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(BadLength, IsALinkErrorAndClosesTheLink) {
  CaptureStderr err;
  std::vector<std::uint8_t> bytes = fe.length_word(static_cast<std::int32_t>(static_cast<std::uint32_t>(GetParam())));
  bytes.insert(bytes.end(), 16, 0);
  ASSERT_TRUE(fe.send_raw(bytes));
  EXPECT_FALSE(link.RecvMsg(true));
  const std::string expected = "Exchange Error: Invalid message length " +
                               std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(GetParam()))) +
                               " received.";
  EXPECT_EQ(err.text(), expected);
  // Nothing was allocated for it, the peer sees the end, and the link
  // stays closed in both directions.
  EXPECT_EQ(link.incoming().size(), 4096);
  EXPECT_TRUE(fe.wait_closed()) << fe.error();
  EXPECT_FALSE(link.RecvMsg(true));
  EXPECT_FALSE(link.RecvMsg(false));
  link << 1;
  link.SendMsg();
  EXPECT_EQ(occurrences(err.text(), "Exchange Error: Unexpected closure of transport mechanism."), 2);
}

INSTANTIATE_TEST_SUITE_P(Words, BadLength,
                         ::testing::Values(0, 3, std::int64_t{1} << 31, -1, max_message_length + 1));

TEST(LinkCount, SocketLibraryStartsWithTheFirstLinkAndEndsWithTheLast) {
  ASSERT_EQ(Exchange::iCount, 0);
  const int starts = net::startups();
  const int cleans = net::cleanups();
  auto first = std::make_unique<Exchange>();
  auto second = std::make_unique<Exchange>();
  EXPECT_EQ(Exchange::iCount, 2);
  EXPECT_EQ(net::startups(), starts + 1);
  EXPECT_TRUE(net::started());
  first.reset();
  EXPECT_EQ(net::cleanups(), cleans);
  EXPECT_TRUE(net::started());
  second.reset();
  EXPECT_EQ(net::cleanups(), cleans + 1);
  EXPECT_FALSE(net::started());
  EXPECT_EQ(Exchange::iCount, 0);
}

TEST(LinkConnect, FailuresAreReportedAndReturned) {
  CaptureStderr err;
  Exchange link;
  EXPECT_FALSE(link.Connect("no.such.host.invalid", 5000));
  EXPECT_EQ(err.text(), "Exchange::Connect: Cannot resolve address 'no.such.host.invalid'\n");
  // A port where nothing listens.
  FakeFrontEnd closed(false);
  EXPECT_FALSE(link.Connect("127.0.0.1", closed.port()));
  EXPECT_NE(err.text().find("Exchange Connect: "), std::string::npos) << err.text();
  EXPECT_EQ(link.socket(), net::invalid_socket);
}

TEST(LinkConnect, UnconnectedLinkReportsTransportErrors) {
  CaptureStderr err;
  Exchange link;
  EXPECT_EQ(link.DataWaiting(), -1);
  EXPECT_FALSE(link.RecvMsg(false));
  link << 1;
  link.SendMsg();
  const std::string text = err.text();
  EXPECT_EQ(occurrences(text, "Exchange Error: Unable to check read buffer."), 2) << text;
  EXPECT_EQ(occurrences(text, "Exchange Error: Unexpected error at transport mechanism."), 1) << text;
}

TEST(LinkConnect, Connect1RetriesUntilThePeerListens) {
  FakeFrontEnd fe(false);  // bound, refusing connections for now
  Exchange link;
  net::socket_t s = net::invalid_socket;
  std::thread connecting([&] { s = link.Connect1("127.0.0.1", fe.port()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // Once the fake listens, the next attempt succeeds (without an accept).
  ASSERT_TRUE(fe.start_listening());
  connecting.join();
  ASSERT_TRUE(fe.accept()) << fe.error();
  EXPECT_GT(s, 0);
  EXPECT_EQ(s, link.socket());
  guard_socket(link.socket());
  ASSERT_TRUE(fe.send_key(KeyForm::reversed));
  round_trip(link, fe);
}

TEST(LinkConnect, Connect1ReportsAnUnresolvedHost) {
  CaptureStderr err;
  Exchange link;
  EXPECT_EQ(link.Connect1("no.such.host.invalid", 5000), 0);
  EXPECT_EQ(err.text(), "Exchange::Connect: Cannot resolve address 'no.such.host.invalid'\n");
}

// The accepting side: bind, listen, accept, key first.
TEST(LinkAccept, ServerSendsTheKeyAndNeverSwaps) {
  CaptureStderr err;
  Exchange server;
  const int port = server.Bind(0);
  ASSERT_GT(port, 0);
  ASSERT_EQ(server.Listen(1), 0);
  FakeFrontEnd peer(false);
  ASSERT_TRUE(peer.connect(static_cast<std::uint16_t>(port))) << peer.error();
  const net::socket_t s = server.Accept1();
  ASSERT_GT(s, 0);
  guard_socket(s);
  EXPECT_NE(err.text().find("Exchange::Accept: connection from 127.0.0.1:"), std::string::npos) << err.text();
  ASSERT_TRUE(peer.recv_key()) << peer.error();
  EXPECT_FALSE(peer.reversed());
  EXPECT_TRUE(server.keyed());
  EXPECT_FALSE(server.swapped());
  server << 11 << 2.25 << "from server";
  server.SendMsg();
  const auto m = peer.recv({FeType::I, FeType::R, FeType::S});
  ASSERT_TRUE(m) << peer.error();
  EXPECT_EQ(*m, (FeMessage{11, 2.25, std::string("from server")}));
  ASSERT_TRUE(peer.send({12}));
  ASSERT_TRUE(server.RecvMsg(true));
  int c = 0;
  server >> c;
  EXPECT_EQ(c, 12);
}

TEST(LinkAccept, BindAddressComesFromTheEnvironment) {
  const auto bound_address = [](const Exchange& x) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(x.socket(), reinterpret_cast<sockaddr*>(&a), &len);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text);
  };
  {
    Exchange x;
    ASSERT_GT(x.Bind(0), 0);
    EXPECT_EQ(bound_address(x), "127.0.0.1");
  }
  ::setenv("KARVO_LINK_BIND", "127.0.0.2", 1);
  {
    Exchange x;
    ASSERT_GT(x.Bind(0), 0);
    EXPECT_EQ(bound_address(x), "127.0.0.2");
  }
  ::unsetenv("KARVO_LINK_BIND");
}

TEST(LinkAccept, AcceptWithoutListeningFails) {
  Exchange x;
  EXPECT_EQ(x.Accept1(), 0);
  EXPECT_FALSE(x.Accept());
}

}  // namespace
}  // namespace karvo
