/*
 * Checks how catalogue texts with bracketed placeholders become output, first on the console and
 * then over the front-end link. A table and number select a text, each placeholder takes a value
 * from the argument list through a shared cursor, and the result is either printed or sent as
 * typed fields. Both fixtures publish their objects through global pointers after resetting the
 * process state, and clear them again before the objects die. Errors of table 2 add a second way
 * out, an exception carrying the status.
 */
#include "engine/base/msg_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/fstr.h"
#include "engine/base/units.h"
#include "engine/run/catalog.h"
#include "engine/run/reset.h"
#include "tests/link/link_test_util.h"
#include "tests/support/fake_frontend.h"

namespace karvo {
namespace {

TEST(Catalogue, HoldsSixTablesOfTheirSizes) {
  const Catalog cat(msg_karvo);
  ASSERT_EQ(cat.count(), 6);
  const char* names[] = {"general", "data_errs", "warnings", "multirun", "runinfo", "csmf"};
  const integer counts[] = {4, 72, 16, 9, 87, 7};
  for (integer t = 1; t <= 6; ++t) {
    EXPECT_STREQ(cat.name(t), names[t - 1]);
    EXPECT_EQ(cat.count(t), counts[t - 1]) << names[t - 1];
  }
  // Row 0 holds the catalogue's own name, so the tables start at row 1 and msg_karvo[2][5] is the
  // text of table 2, number 5, without any shift.
  EXPECT_STREQ(msg_karvo[0][0], "karvo");
}

TEST(Catalogue, TextsByCode) {
  const Catalog cat(msg_karvo);
  EXPECT_STREQ(cat.GetText(1, 1), "----------------------------------------------------\n");
  EXPECT_STREQ(cat.GetText(1, 2), " KARVO Version [R%.2f]\n");
  EXPECT_STREQ(cat.GetText(2, 3),
               "    (Did you remember the terminating '/' at the end of all data lines?)\n"
               "    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n"
               "    (Did you place an 'O' where a '0' should have been?)\n");
  EXPECT_STREQ(cat.GetText(2, 72), "*** Problem writing to output file: '[S34]'! ***\n");
  EXPECT_STREQ(cat.GetText(3, 16), "*** Finish time is before start time\n    Please re-enter the finish time.\n");
  // Only the bracketed part is a placeholder. The "%" after the "]" is plain text and must survive
  // as it stands, so 42 prints as " 42%".
  EXPECT_STREQ(cat.GetText(5, 20), "***  This run is [I%3d]% completed ***\n");
  EXPECT_STREQ(cat.GetText(5, 86), "     Total CPU Time: [I%02d]:[I%02d]:[I%02d].[I%03d]\n\n");
  EXPECT_STREQ(cat.GetText(6, 7),
               "*** You have a mistake in the SGEN11 arguments! ***\n    SGEN11 is therefore inoperative for this case ***\n");
  // Empty texts keep the numbering.
  EXPECT_STREQ(cat.GetText(2, 6), "");
  EXPECT_STREQ(cat.GetText(5, 79), "");
  EXPECT_STREQ(cat.GetDefaultText(5, 80), cat.GetText(5, 80));
}

TEST(Catalogue, NoTextOutsideTheTables) {
  const Catalog cat(msg_karvo);
  // A code outside the tables gives a null pointer, unlike an existing empty text, which gives "".
  // The cases sit just beyond the limits: table 7 of 6, number 5 of 4 and number 88 of 87, with 0
  // refused because counting starts at 1.
  EXPECT_EQ(cat.GetText(0, 1), nullptr);
  EXPECT_EQ(cat.GetText(7, 1), nullptr);
  EXPECT_EQ(cat.GetText(1, 0), nullptr);
  EXPECT_EQ(cat.GetText(1, 5), nullptr);
  EXPECT_EQ(cat.GetText(5, 88), nullptr);
  EXPECT_EQ(cat.GetText(-1, -1), nullptr);
}

// The console path: no front-end link, output on unit 6.
class ConsoleMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in, out);
    catKARVO = &cat;
  }
  // The global pointer must not outlive the catalogue, which is a member and is destroyed after
  // this call.
  void TearDown() override {
    catKARVO = nullptr;
    reset_process_state();
  }
  Catalog cat{msg_karvo};
  std::istringstream in;
  std::ostringstream out;
};

TEST_F(ConsoleMessages, Placeholders) {
  const std::int16_t half = -3;
  const float single = 0.5f;
  // Fixed-length strings are padded with blanks. The cases below expect that padding to be left
  // off in print, while a plain string such as "a b  " keeps its trailing blanks.
  const FStr<3> three("max");
  const FStr<34> name("abc");
  const FStr<10> blanks;
  struct Case {
    const char* text;
    std::vector<MsgArg> args;
    const char* expected;
  };
  // A position digit also moves the running position. With the arguments 1 and 2, "[2I][I][1I][I]"
  // prints 2, then finds no third argument, then goes back to print 1 and carries on with 2. A
  // rejected placeholder prints a notice in its place and the rest of the text still follows.
  // String arguments end at their first NUL.
  const Case cases[] = {
      // types and default conversions
      {"a [I] b", {7}, "a 7 b"},
      {"[R]", {2.5}, "2.5"},
      {"[S]", {"a b  "}, "a b  "},
      // positions
      {"[2I] [1I]", {7, 8}, "8 7"},
      {"[2I][I][1I][I]", {1, 2}, "2<Invalid arg for 'I'>12"},
      {"[I] [I]", {1}, "1 <Invalid arg for 'I'>"},
      {"[3I]", {1, 2}, "<Invalid arg for 'I'>"},
      // sizes
      {"[I2]", {half}, "-3"},
      {"[R4]", {single}, "0.5"},
      {"[S3]ed", {three}, "maxed"},
      {"'[S34]'", {name}, "'abc'"},
      {"'[S10]'", {blanks}, "''"},
      {"'[S8]'", {std::string_view("ab \0zzzzz", 9)}, "'ab '"},
      {"'[S]'", {std::string_view("ab\0cd", 5)}, "'ab'"},
      // conversions
      {"[I%02d]:[I%3d]", {5, 7}, "05:  7"},
      {"[R%.2f]", {4.5}, "4.50"},
      {"[R%#+-10.3g]|", {1.0}, "+1.00     |"},
      {"[R%lf]", {1.5}, "1.500000"},
      {"[I%x] [I%#o]", {255, 8}, "ff 010"},
      {"[S%-5s]|", {"ab"}, "ab   |"},
      {"100% [I%3d]%", {5}, "100%   5%"},
      // literal "["
      {"[[x] [I]", {3}, "[x] 3"},
      {"[[[I]]", {4}, "[4]"},
      // unknown letters take their argument
      {"[X5] [I]", {1, 2}, "<Format code not support 'X5'> 2"},
      {"[]|[I]", {1, 2}, "<Format code not support ''>|2"},
      // conversions that do not suit the argument are never used
      {"[I%s]", {1}, "<Format code not support 'I%s'>"},
      {"[I%n]", {1}, "<Format code not support 'I%n'>"},
      {"[S%d]", {"x"}, "<Format code not support 'S%d'>"},
      {"[R%d]", {1.0}, "<Format code not support 'R%d'>"},
      {"[I%5d%s]", {1}, "<Format code not support 'I%5d%s'>"},
      {"[I%*d]", {1}, "<Format code not support 'I%*d'>"},
      {"[I%ld]", {1}, "<Format code not support 'I%ld'>"},
      {"[I%1000d]", {1}, "<Format code not support 'I%1000d'>"},
      {"[I%#d]", {1}, "<Format code not support 'I%#d'>"},
      {"[S%05s]", {"x"}, "<Format code not support 'S%05s'>"},
      {"[Ix]", {1}, "<Format code not support 'Ix'>"},
      // arguments of another kind than the letter
      {"[I]", {2.5}, "<Invalid arg for 'I'>"},
      {"[S]", {2}, "<Invalid arg for 'S'>"},
      // a placeholder without its "]" ends the text
      {"ab [I", {1}, "ab "},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    out.str("");
    // Each case starts with a fresh cursor, because OutMsg advances it and the next case has its
    // own argument list.
    std::size_t cursor = 0;
    OutMsg(5, 0, c.args, cursor, c.text);
    EXPECT_EQ(out.str(), c.expected) << "text: " << c.text;
  }
}

TEST_F(ConsoleMessages, CursorAdvancesPastTheArgumentsTaken) {
  const std::vector<MsgArg> args{1, 2, 3};
  std::size_t cursor = 0;
  OutMsg(5, 0, args, cursor, "[I] and [I]");
  // The cursor counts from 0 and names the next argument to take, so a following call with the
  // same list continues at the value 3.
  EXPECT_EQ(cursor, 2u);
  EXPECT_EQ(out.str(), "1 and 2");
  // Fewer arguments than placeholders: only those there are taken.
  OutMsg(5, 0, args, cursor, "[I] [I]");
  // The second placeholder found nothing to take, so the cursor stops at the size of the list
  // instead of moving past it to 4.
  EXPECT_EQ(cursor, 3u);
  // A code without text takes nothing.
  cursor = 0;
  // Number 88 is one past the 87 texts of table 5, and no text is passed in either.
  OutMsg(5, 88, args, cursor, nullptr);
  EXPECT_EQ(cursor, 0u);
}

TEST_F(ConsoleMessages, CatalogueMessages) {
  // The entry points look the text up themselves; the conversion stored in the catalogue, here
  // "%.2f", decides that 4.5 prints as "4.50".
  outxmsgr1(1, 2, {4.5});
  EXPECT_EQ(out.str(), " KARVO Version 4.50\n");
  out.str("");
  outxmsgi4(5, 20, {42});
  EXPECT_EQ(out.str(), "***  This run is  42% completed ***\n");
  out.str("");
  outxmsgi4(5, 86, {1, 2, 3, 4});
  EXPECT_EQ(out.str(), "     Total CPU Time: 01:02:03.004\n\n");
  out.str("");
  const FStr<34> inam("case1.map");
  outxmsg(3, 3, {inam});
  EXPECT_EQ(out.str(), "*** Input file 'case1.map' cannot be read! ***\n    (File may not exist, or read access denied.)\n");
  out.str("");
  // Empty texts and unknown codes print nothing.
  outxmsg(5, 2);
  outxmsg(9, 1);
  EXPECT_EQ(out.str(), "");
}

TEST_F(ConsoleMessages, WithoutCatalogueNothingIsPrinted) {
  // A missing catalogue is a permitted state: the call returns quietly without output.
  catKARVO = nullptr;
  outxmsgr1(1, 2, {4.5});
  EXPECT_EQ(out.str(), "");
}

// Data errors: table 2, number 0 or 10 and above, return to the
// abnormal-stop point with 2000 + number.
TEST_F(ConsoleMessages, DataErrorsThrowWithTheirNumber) {
  const std::string header = "*** Error in reading of data file! ***\n";
  const FStr<34> file("out.txt");
  struct Case {
    integer number;
    std::vector<MsgArg> args;
    integer status;  // 0: no abnormal stop
    std::string printed;
  };
  // Numbers that stop the run print the header before their own text, and 35 also appends the hint
  // of number 3. Number 1 is the header text itself and returns normally, as does 5, which prints
  // its text alone. Numbers 9 and -1 neither print nor stop.
  const Case cases[] = {
      {0, {"RUN ABORTED"}, 2000, header + "RUN ABORTED"},
      {10, {5}, 2010, header + "*** You have more than 5 subsystems! ***\n"},
      {35, {}, 2035,
       header + "*** Invalid data line ***\n" + msg_karvo[2][3]},
      {72, {file}, 2072, header + "*** Problem writing to output file: 'out.txt'! ***\n"},
      {5, {}, 0, msg_karvo[2][5]},
      {1, {}, 0, header},
      {9, {}, 0, ""},
      {-1, {}, 0, ""},
  };
  for (const Case& c : cases) {
    out.str("");
    std::size_t cursor = 0;
    integer status = 0;
    const char* text = nullptr;
    std::string free_text;
    // Number 0 has no text in the catalogue, so the first argument serves as the text. The cursor
    // then starts at 1 to keep that argument from being used again as a value. The string copy
    // ends with a NUL and lives through the call.
    if (c.number == 0) {
      free_text = std::string(c.args[0].text());
      text = free_text.c_str();
      cursor = 1;
    }
    try {
      OutputMessage(2, c.number, text, c.args, cursor);
    } catch (const AbnormalStop& stop) {
      status = stop.status;
    }
    // Both checks come after the catch, so the text is also compared when the call threw: it must
    // be out before the exception leaves.
    EXPECT_EQ(status, c.status) << "number " << c.number;
    EXPECT_EQ(out.str(), c.printed) << "number " << c.number;
  }
}

TEST_F(ConsoleMessages, RunAbortedThroughTheEntryPoint) {
  try {
    // Here the entry point has to turn the first argument into the text by itself, the step that
    // the table of cases above does by hand.
    outxmsg(2, 0, {"RUN ABORTED"});
    FAIL() << "a data error returned";
  } catch (const AbnormalStop& stop) {
    EXPECT_EQ(stop.status, 2000);
  }
  EXPECT_EQ(out.str(), "*** Error in reading of data file! ***\nRUN ABORTED");
}

// The front-end path: message 5 for the codes of the filter only.
class FrontEndMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in, out);
    catKARVO = &cat;
    link = std::make_unique<Exchange>();
    connect_link(*link, fe);
    ASSERT_TRUE(fe.send_key());
    // The poll below does not block, so the 12 bytes of the key must have arrived before it. It
    // returns false because the key is not a message. The link is published only after this
    // exchange, so no message can get ahead of it.
    ASSERT_TRUE(wait_pending(*link, 12));
    ASSERT_FALSE(link->RecvMsg(false));
    exNEBIS = link.get();
  }
  void TearDown() override {
    // The link is unpublished before the reset and before the member that owns it is destroyed.
    exNEBIS = nullptr;
    catKARVO = nullptr;
    reset_process_state();
  }
  // Sends a marker message and returns the codes of the messages 5 that
  // came before it (table x 1000 + number).
  std::vector<integer> codes_before_marker() {
    // The marker gives the reader an end to wait for, even when a test expects no messages at all.
    // The socket keeps the order of sending, so once the marker arrives, everything sent earlier
    // has been read.
    link->DropMsg();
    *link << -1;
    link->SendMsg();
    std::vector<integer> codes;
    for (;;) {
      const auto body = fe.recv_raw();
      if (!body) {
        ADD_FAILURE() << fe.error();
        return codes;
      }
      // This test must come before the decoding, since the marker's body is a single integer and
      // shorter than the 12 bytes read below.
      if (fe.code_of(*body) == -1) return codes;
      const std::vector<FeType> head{FeType::I, FeType::I, FeType::I};
      // Only the three leading integers are decoded: the message code, the table and the number.
      // The fields after them differ from text to text.
      const auto m = fe.decode(std::span(body->data(), 12), head);
      if (!m || std::get<std::int32_t>((*m)[0]) != 5) {
        ADD_FAILURE() << "not a message 5";
        return codes;
      }
      // Table 5, number 86 becomes 5086. The numbers stay below 1000, so two different codes
      // cannot give the same value.
      codes.push_back(std::get<std::int32_t>((*m)[1]) * 1000 + std::get<std::int32_t>((*m)[2]));
    }
  }
  Catalog cat{msg_karvo};
  FakeFrontEnd fe;
  std::unique_ptr<Exchange> link;
  std::istringstream in;
  std::ostringstream out;
};

TEST_F(FrontEndMessages, OnlyTheFilterCodesAreSent) {
  const std::vector<MsgArg> args(10, MsgArg(1));
  // The sweep runs past the tables at both ends, with tables 0 and 7 and numbers 0 and 88 to 90.
  // It calls OutMsg directly because the data errors of table 2 would throw when raised through
  // outxmsg.
  for (integer t = 0; t <= 7; ++t) {
    for (integer n = 0; n <= 90; ++n) {
      std::size_t cursor = 0;
      OutMsg(t, n, args, cursor, nullptr);
    }
  }
  const std::vector<integer> expected{1002, 5040, 5041, 5042, 5043, 5070, 5080, 5081,
                                      5082, 5083, 5084, 5085, 5086};
  // The loops send in ascending order, so comparing the lists also proves that no code was sent
  // twice.
  EXPECT_EQ(codes_before_marker(), expected);
  EXPECT_EQ(out.str(), "");  // nothing goes to the console under the front end
  for (integer code = 0; code < 8000; ++code) {
    EXPECT_EQ(front_end_message(code), std::find(expected.begin(), expected.end(), code) != expected.end()) << code;
  }
}

TEST_F(FrontEndMessages, ValuesTravelInTheirOwnTypes) {
  outxmsgi4(5, 86, {1, 2, 3, 4});
  outxmsgi4(5, 87, {1, 2, 3});  // not in the filter
  outxmsgr1(1, 2, {4.5});
  const FStr<34> name("abc");
  outxmsg(5, 82, {7, name});
  outxmsg(5, 80, {FStr<34>()});
  const auto I = FeType::I, R = FeType::R, S = FeType::S;
  // The messages are expected in the order of the calls, so the number 87 missing between the
  // first two shows that it was not sent. Fixed strings travel without their padding: "abc"
  // arrives as three characters and a blank one as an empty string.
  EXPECT_TRUE(fe.run({
      FakeFrontEnd::Expect{{I, I, I, I, I, I, I}, FeMessage{5, 5, 86, 1, 2, 3, 4}},
      FakeFrontEnd::Expect{{I, I, I, R}, FeMessage{5, 1, 2, 4.5}},
      FakeFrontEnd::Expect{{I, I, I, I, S}, FeMessage{5, 5, 82, 7, std::string("abc")}},
      FakeFrontEnd::Expect{{I, I, I, S}, FeMessage{5, 5, 80, std::string()}},
  })) << fe.error();
}

TEST_F(FrontEndMessages, PositionDigitsDoNotReorderTheLinkValues) {
  const std::vector<MsgArg> args{7, 8};
  std::size_t cursor = 0;
  // The console would print "8 7" for this text, whereas the link carries the values in argument
  // order.
  OutMsg(5, 40, args, cursor, "[2I] [1I]");
  const auto m = fe.recv({FeType::I, FeType::I, FeType::I, FeType::I, FeType::I});
  ASSERT_TRUE(m) << fe.error();
  EXPECT_EQ(*m, (FeMessage{5, 5, 40, 7, 8}));
}

TEST_F(FrontEndMessages, MismatchedArgumentsKeepTheMessageShape) {
  const std::vector<MsgArg> args{2.75, 3, "x", 4, 5};
  std::size_t cursor = 0;
  OutMsg(5, 41, args, cursor, "[I] [R] [I] [S] [X] [[ ]");
  const auto m = fe.recv({FeType::I, FeType::I, FeType::I, FeType::I, FeType::R, FeType::I, FeType::S});
  ASSERT_TRUE(m) << fe.error();
  EXPECT_EQ(*m, (FeMessage{5, 5, 41, 2, 3.0, 0, std::string()}));
  EXPECT_EQ(cursor, 5u);
}

TEST_F(FrontEndMessages, RunAbortedSendsNothingAndStops) {
  integer status = 0;
  try {
    outxmsg(2, 0, {"RUN ABORTED"});
  } catch (const AbnormalStop& stop) {
    status = stop.status;
  }
  EXPECT_EQ(status, 2000);
  // The stop is raised under the front end just as on the console, but neither the header nor the
  // text appears on either side.
  EXPECT_TRUE(codes_before_marker().empty());
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace karvo
