/*
 * Checks how ListReader turns free-format text into integers, reals, complex values, logicals and
 * texts, first from strings in memory and then from the records of unit 51. A test builds a reader
 * on its source, extracts items with >> and then compares the items with status() and slash().
 * Many items are preset to a recognisable value, because much of the contract is about which of
 * them stay untouched after a null value, a slash, an error or the end of the input. In the file
 * tests successive readers share the open unit, so each depends on the record where the one before
 * it stopped.
 */
#include "engine/input/listread.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "engine/base/format.h"
#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

struct IntCase {
  const char* line;
  // A 9 here means the item kept its preset: it was given a null value, came after a slash or was
  // not reached.
  std::array<integer, 3> want;  // items preset to 9
  ReadStatus status;
  bool slash;
};

TEST(ListReader, ThreeIntegersFromStoredLines) {
  // Blanks merely separate values, while a comma with nothing before it gives a null value, so
  // "1,,3" leaves the second item at 9. A repeat count without a value gives that many nulls: in
  // "1 2*" they cover items two and three, which ends in kOk, whereas "1,," supplies one null and
  // then runs out with kEndOfData.
  const IntCase cases[] = {
      {"1 2 3", {1, 2, 3}, ReadStatus::kOk, false},
      {"  1, 2 ,3 trailing", {1, 2, 3}, ReadStatus::kOk, false},
      {"1\t2\t\t3", {1, 2, 3}, ReadStatus::kOk, false},
      {"1 2 /", {1, 2, 9}, ReadStatus::kOk, true},
      {"1 2/ 3", {1, 2, 9}, ReadStatus::kOk, true},
      {"/", {9, 9, 9}, ReadStatus::kOk, true},
      {"1 2", {1, 2, 9}, ReadStatus::kEndOfData, false},
      {"", {9, 9, 9}, ReadStatus::kEndOfData, false},
      {"1,,3", {1, 9, 3}, ReadStatus::kOk, false},
      {"1, ,3", {1, 9, 3}, ReadStatus::kOk, false},
      {",2,3", {9, 2, 3}, ReadStatus::kOk, false},
      {"1,,", {1, 9, 9}, ReadStatus::kEndOfData, false},
      {"3*7", {7, 7, 7}, ReadStatus::kOk, false},
      {"2*7 8", {7, 7, 8}, ReadStatus::kOk, false},
      {"2*,8", {9, 9, 8}, ReadStatus::kOk, false},
      {"2* 8", {9, 9, 8}, ReadStatus::kOk, false},
      {"1 2*", {1, 9, 9}, ReadStatus::kOk, false},
      {"0*5", {9, 9, 9}, ReadStatus::kError, false},
      {"-2147483648 2147483647 +0", {-2147483647 - 1, 2147483647, 0}, ReadStatus::kOk, false},
      {"1 2147483648 3", {1, 9, 9}, ReadStatus::kError, false},
      {"1 x 3", {1, 9, 9}, ReadStatus::kError, false},
      {"1 2.5 3", {1, 9, 9}, ReadStatus::kError, false},
      {"1 '2' 3", {1, 9, 9}, ReadStatus::kError, false},
  };
  for (const IntCase& c : cases) {
    std::array<integer, 3> v{9, 9, 9};
    ListReader r{std::string_view(c.line)};
    // Extraction goes on without effect after a failure: for "1 x 3" the third item stays 9
    // although a valid 3 follows.
    r >> v[0] >> v[1] >> v[2];
    EXPECT_EQ(v, c.want) << '"' << c.line << '"';
    EXPECT_EQ(r.status(), c.status) << '"' << c.line << '"';
    EXPECT_EQ(r.slash(), c.slash) << '"' << c.line << '"';
  }
}

TEST(ListReader, RealsComplexAndLogicals) {
  std::array<real, 6> x{};
  ListReader a{std::string_view("1.5D3 -2e-1 .5 7 1.E2, 1d0")};
  a >> std::span<real>(x);
  EXPECT_TRUE(a.ok());
  EXPECT_EQ(x, (std::array<real, 6>{1500.0, -0.2, 0.5, 7.0, 100.0, 1.0}));

  std::array<real, 3> y{};
  ListReader b{std::string_view("3*0.5")};
  b >> std::span<real>(y);
  EXPECT_EQ(y, (std::array<real, 3>{0.5, 0.5, 0.5}));

  // A value beyond the range is an error, not infinity, and the item keeps its 4.0.
  ListReader c{std::string_view("1e999")};
  real big = 4.0;
  c >> big;
  EXPECT_EQ(c.status(), ReadStatus::kError);
  EXPECT_EQ(big, 4.0);

  complex z1, z2, z3;
  ListReader d{std::string_view("(1.5, -2) ( 1 , 2E1 ),(0,0)")};
  d >> z1 >> z2 >> z3;
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(z1, complex(1.5, -2.0));
  EXPECT_EQ(z2, complex(1.0, 20.0));
  // The two parts of a complex value need a comma between them; a blank alone is an error, while
  // text that stops after the comma counts as the end of the data.
  ListReader e{std::string_view("(1 2)")};
  e >> z1;
  EXPECT_EQ(e.status(), ReadStatus::kError);
  ListReader f{std::string_view("(1,")};
  f >> z1;
  EXPECT_EQ(f.status(), ReadStatus::kEndOfData);

  std::array<logical, 6> l{};
  ListReader g{std::string_view(".T. F true .false. t, False")};
  for (logical& v : l) g >> v;
  EXPECT_TRUE(g.ok());
  EXPECT_EQ(l, (std::array<logical, 6>{true, false, true, false, true, false}));
  logical bad = true;
  ListReader h{std::string_view("yes")};
  h >> bad;
  EXPECT_EQ(h.status(), ReadStatus::kError);
}

// What the free-format writer writes is read back: the largest real (and
// its negative) written with few digits lies above it; a value within half
// a unit in its last written place of the largest real is that real, any
// other value beyond the range a read error.
TEST(ListReader, TheLargestRealAsWrittenReadsBack) {
  constexpr real kMax = std::numeric_limits<real>::max();
  for (const real v : {kMax, -kMax}) {
    const std::string written = free_format({v});
    ListReader r{std::string_view(written)};
    real back = 0.0;
    r >> back;
    EXPECT_TRUE(r.ok()) << written;
    EXPECT_EQ(back, v) << written;
  }
  struct Case {
    const char* text;
    bool ok;
    real want;
  };
  // The last written place of 1.8E308 is worth 0.1E308. Half of that is 0.05E308, and the largest
  // real is about 0.0023E308 away, so the text is accepted. 1.9E308 is about 0.102E308 away and
  // fails. More digits shrink the allowance, which is why 1.80000000000000000001E308 is refused.
  const Case cases[] = {
      {"1.797693134862316E+308", true, kMax},
      {"-1.797693134862316D308", true, -kMax},
      {"1.8E308", true, kMax},
      {"2e308", true, kMax},
      {"0.18e309", true, kMax},
      {"179.76931348623157e306", true, kMax},
      {"1.797693134862317E+308", false, 0.0},
      {"1.9E308", false, 0.0},
      {"1.80000000000000000001E308", false, 0.0},
      {"1e309", false, 0.0},
  };
  for (const Case& c : cases) {
    ListReader r{std::string_view(c.text)};
    real x = 4.0;
    r >> x;
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    EXPECT_EQ(x, c.ok ? c.want : 4.0) << c.text;
  }
}

TEST(ListReader, Texts) {
  FStr<8> a("old"), b("old"), c("old"), d("old");
  // Quotes protect the comma and slash; outside them both end a text. The slash after y also ends
  // the list, so z is not read and d keeps "old" with the status still good.
  ListReader r{std::string_view("'a,b/c' x,y/z")};
  r >> a >> b >> c >> d;
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(a, "a,b/c");
  EXPECT_EQ(b, "x");
  EXPECT_EQ(c, "y");
  EXPECT_EQ(d, "old");

  FStr<8> q1, q2;
  ListReader s{std::string_view("'It''s' \"say \"\"hi\"\"\"")};
  s >> q1 >> q2;
  EXPECT_EQ(q1, "It's");
  EXPECT_EQ(q2, "say \"hi\"");

  FStr<3> cut;
  FStr<8> pad("xxxxxxxx");
  ListReader t{std::string_view("abcdef ab")};
  t >> cut >> pad;
  // view() shows the full width, so this pair checks both the cut to three characters and the
  // blank padding to eight.
  EXPECT_EQ(cut.view(), "abc");
  EXPECT_EQ(pad.view(), "ab      ");

  std::string whole;
  ListReader u{std::string_view("  'a long text kept whole'")};
  u >> whole;
  EXPECT_EQ(whole, "a long text kept whole");

  FStr<8> open;
  ListReader v{std::string_view("'unterminated")};
  v >> open;
  EXPECT_EQ(v.status(), ReadStatus::kEndOfData);
}

class ListReaderFile : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override { reset_process_state(); }
  void open(const std::string& contents) {
    ASSERT_TRUE(unit(51).open(dir_.file("d.dta", contents), Unit::Access::kRead));
  }
  // Takes a record straight from the unit, which shows where the previous reader left it.
  std::string next_line() {
    std::string l;
    EXPECT_TRUE(unit(51).read_record(l));
    return l;
  }
  TempDir dir_;
};

TEST_F(ListReaderFile, ContinuesOverLinesAndPassesOverTheRest) {
  open("1 2\n\n   \n3 4\n5 6 /\n7\n'abc\ndef' 8\n(1.0,\n 2.0) 9\n");
  integer a = 0, b = 0, c = 0, d = 0;
  // This reader takes 1 and 2, passes over the two blank lines and takes 3.
  ListReader r(51);
  r >> a >> b >> c;
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(c, 3);

  // The 4 was passed over: the next read starts on a new line.
  ListReader s(51);
  s >> a >> b >> c >> d;
  EXPECT_TRUE(s.ok());
  EXPECT_TRUE(s.slash());
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, 3);  // unchanged after the "/"
  EXPECT_EQ(next_line(), "7");

  FStr<10> t;
  // The quoted text is split over two lines and joined with nothing between the parts.
  ListReader u(51);
  u >> t >> a;
  EXPECT_EQ(t, "abcdef");
  EXPECT_EQ(a, 8);

  complex z;
  ListReader v(51);
  v >> z >> a;
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(z, complex(1.0, 2.0));
  EXPECT_EQ(a, 9);

  ListReader w(51);
  w >> a;
  // A unit that runs out gives kEndOfFile, where text in memory gives kEndOfData.
  EXPECT_EQ(w.status(), ReadStatus::kEndOfFile);
  EXPECT_EQ(a, 9);
}

TEST_F(ListReaderFile, EndOfFileInsideTheList) {
  open("1\n");
  integer a = 0, b = 5;
  ListReader r(51);
  r >> a >> b;
  EXPECT_EQ(r.status(), ReadStatus::kEndOfFile);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 5);
}

}  // namespace
}  // namespace karvo
