/*
 * Checks how the BRANCHES and VOLTAGES readers turn text lines into branch tables, node voltages
 * and subsystem matrices. A test allocates tables through the fixture, writes small input files,
 * runs a reader on them and compares the shared engine state and the console text with
 * expectations. The companion model computed here is the yardstick for the stored branch
 * coefficients. Subsystem matrices must be allocated before branches are read, because reading a
 * branch also stamps it. Since the engine state is global, a test that reads a second bad input
 * resets and allocates again first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/input/nodemap.h"
#include "engine/input/readers.h"
#include "tests/input/case_fixture.h"

namespace karvo {
namespace {

// Must equal the time step that the fixture's allocate() puts in e_s1::delt; with another value
// every expected L and C coefficient would differ from what the reader stores.
constexpr real kDt = 50e-6;

// The trapezoidal companion model of a series R-L-C branch (C in
// microfarad), computed independently of the reader.
struct Companion {
  // rl and rc are the equivalent resistances of L and C in ohm, and g is the conductance of the
  // whole series branch. rlg and rcg are the shares of the branch voltage that fall on L and on C;
  // the last three are resistances in ohm.
  real rl, rc, g, rlg, rcg, rcl, rsc, rsl;
};
// For L = 0.01 H alone, rl = 2 * 0.01 / 50e-6 = 400 ohm, so g = 0.0025 and rlg = 1. At least one
// of the three values must be nonzero, or g divides by zero.
Companion companion(real r, real l, real c_uf) {
  Companion k{};
  k.rl = 2.0 * l / kDt;
  // Zero capacitance stands for "no capacitor in the branch" and must add no resistance; the plain
  // formula would divide by zero. With 20 microfarad, rc = 50e-6 / 40e-6 = 1.25 ohm.
  k.rc = c_uf > 0.0 ? kDt / (2.0 * c_uf * 1e-6) : 0.0;
  k.g = 1.0 / (r + k.rl + k.rc);
  k.rlg = k.g * k.rl;
  k.rcg = k.g * k.rc;
  k.rcl = k.g * k.rl * k.rc;
  // Because g is 1 / (r + rl + rc), this equals rl in parallel with r + rc; the next line is
  // likewise rc in parallel with r + rl.
  k.rsc = k.g * k.rl * (r + k.rc);
  k.rsl = k.g * k.rc * (r + k.rl);
  return k;
}

// A real written so that reading it back gives the same value.
std::string number(real x) {
  // Seventeen significant digits are enough to restore a double exactly. The longest finite result
  // has a sign, 17 digits, a point and an exponent such as e-308, 24 characters in all, so the
  // buffer cannot truncate it.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// The tolerance is relative only for expected values above 1 in size; below that it is an absolute
// 1e-12, so that an expected zero can be compared too.
void expect_near_rel(real actual, real expected, const char* what) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::abs(expected))) << what;
}

// Adds access to the subsystem matrices and two ways to feed the reader: read_case() for a map
// file with its pages, and read_branches() for bare branch lines without a map.
class BranchTest : public CaseTest {
 protected:
  real gm(integer i, integer j, integer ss) {
    FView<real, 2> v;
    e_s0::assign_gm_ptr(ss, v);
    return v(i, j);
  }
  bool filled(integer i, integer j, integer ss) {
    FView<logical, 2> v;
    e_s0::assign_filled_ptr(ss, v);
    return v(i, j);
  }

  // Reads a case the way the case input driver dispatches its sections.
  void read_case() {
    // Page 0 holds until the first MAP: section; karvo_nodelkup then supplies the page whose node
    // map the VOLTAGES and BRANCHES readers use.
    integer page = 0;
    integer sub = 0;
    fnames::filename = "case.map";
    karvo_openfile();
    rdcmnt();
    // The loop does not advance by itself: each handler has to leave the next section keyword in
    // fnames::section, or the same section would be dispatched again.
    while (!(fnames::section == "ENDCASE:")) {
      if (fnames::section == "MAP:") {
        karvo_nodelkup(page, sub);
        karvo_openfile();
        rdcmnt();
      } else if (fnames::section == "SUBSYSDIM:") {
        karvo_readsubsysdim();
        // The matrices take their sizes from the ssdim values just read, and they must exist
        // before the first BRANCHES: section stamps into them.
        matrices();
      } else if (fnames::section == "SUBS:") {
        karvo_setsubs();
      } else if (fnames::section == "VOLTAGES:") {
        karvo_rdvolts(page);
      } else if (fnames::section == "BRANCHES:") {
        karvo_rdbrs(page);
      } else if (fnames::section == "ENDPAGE:") {
        rdcmnt();
      } else {
        // Ends read_case(), since no handler would move past an unknown keyword and the loop would
        // never finish. FAIL returns from this function only; the calling test goes on.
        FAIL() << "section " << fnames::section.trim();
      }
    }
    karvo_closefile();
  }

  // A data file of global node numbers, read without a map file (every
  // node in subsystem 1).
  void read_branches(const std::string& lines) {
    fnames::tnam = "";
    matrices();
    start("page.dta", "BRANCHES:\n" + lines + "ENDCASE:\n");
    karvo_rdbrs(0);
  }
};

// Two pages: page A in subsystem 1 (its local nodes 1..4 are global 1..4)
// with every kind of branch; page B with a node per subsystem (local 1 is
// node 5 of subsystem 1, local 2 node 1 of subsystem 2, local 3 ground of
// subsystem 2).
const char* const kMap =
    "! two pages\n"
    "SUBSYSDIM:\n"
    "2 6 6\n"
    "SUBS:\n"
    "2 1 2\n"
    "MAP: 'page_a.dta'\n"
    "1 4 1 2 3 4\n"
    "MAP: 'page_b.dta'\n"
    "0 3 5 1 0\n"
    "0 2 1 2 2\n"
    "ENDCASE:\n";

// Values follow the order of the letters in the type word, and the slash ends them: the last
// branch takes R 1.0, L 0.001, C 1.0, E 2.5 and i 0.125. The voltages stand before the branches
// here, so the reader can already use them for the L and C parts.
const char* const kPageA =
    "VOLTAGES:\n"
    "1 10.0\n"
    "2 -4.0\n"
    "BRANCHES:\n"
    "C from to type values\n"
    "1 2 R 5.0 /\n"
    "2 3 L 0.01 /\n"
    "3 0 C 20.0 /\n"
    "1 3 RL 2.0 0.005 /\n"
    "2 4 RC 3.0 10.0 /\n"
    "4 0 LC 0.002 5.0 /\n"
    "3 4 RLC 1.0 0.003 15.0 /\n"
    "1 4 RS 10.0 /\n"
    "4 0 RLCEi 1.0 0.001 1.0 2.5 0.125 /\n"
    "ENDPAGE\n";

// The voltages come after the branches here, in contrast to page A. The inductor of subsystem 2 is
// therefore read while its node voltage is still zero, although the node ends at 7 V.
const char* const kPageB =
    "BRANCHES:\n"
    "1 0 R 100 /\n"
    "2 3 L 0.1 /\n"
    "2 0 D /\n"
    "VOLTAGES:\n"
    "2 7.0\n"
    "3 1.0\n"
    "ENDPAGE\n";

// One expected table row, with c in microfarad as typed. stamped is false for a switch, whose
// conductance is stored in the branch tables but kept out of the matrix.
struct Expected {
  integer ss, br, from, to;
  real r, l, c;
  bool stamped;
};

TEST_F(BranchTest, TwoPageCaseFillsTheBranchTablesAndMatrices) {
  allocate();
  file("case.map", kMap);
  file("page_a.dta", kPageA);
  file("page_b.dta", kPageB);
  read_case();
  // The unit number is back at its base value, so the map file and both pages opened on the file
  // stack have been closed again.
  EXPECT_EQ(fnames::iunit, 49);

  // Branch numbers run per subsystem and across pages: nine branches of page A plus the first of
  // page B make ten, and the other two of page B are numbered 1 and 2 in subsystem 2.
  EXPECT_EQ(int2::insb(1), 10);
  EXPECT_EQ(int2::insb(2), 2);
  EXPECT_EQ(e_s0::mbus(1), 5);
  EXPECT_EQ(e_s0::mbus(2), 1);
  EXPECT_EQ(e_s0::vdc(1, 1), 10.0);
  EXPECT_EQ(e_s0::vdc(2, 1), -4.0);
  // Page B's voltages: local 2 is node 1 of subsystem 2; local 3 is ground.
  EXPECT_EQ(e_s0::vdc(1, 2), 7.0);

  // The D branch of page B has no row: without R, L or C, companion() would divide by zero. It is
  // checked separately further down.
  const Expected rows[] = {
      {1, 1, 1, 2, 5.0, 0, 0, true},     {1, 2, 2, 3, 0, 0.01, 0, true},  {1, 3, 3, 0, 0, 0, 20.0, true},
      {1, 4, 1, 3, 2.0, 0.005, 0, true}, {1, 5, 2, 4, 3.0, 0, 10.0, true}, {1, 6, 4, 0, 0, 0.002, 5.0, true},
      {1, 7, 3, 4, 1.0, 0.003, 15.0, true}, {1, 8, 1, 4, 10.0, 0, 0, false}, {1, 9, 4, 0, 1.0, 0.001, 1.0, true},
      {1, 10, 5, 0, 100.0, 0, 0, true},  {2, 1, 1, 0, 0, 0.1, 0, true},
  };
  FixedArray<real, 6, 6> gm1;
  FixedArray<real, 6, 6> gm2;
  for (const Expected& e : rows) {
    SCOPED_TRACE("branch " + std::to_string(e.br) + " of SS " + std::to_string(e.ss));
    const integer b = e.br;
    const integer s = e.ss;
    const Companion k = companion(e.r, e.l, e.c);
    EXPECT_EQ(branches::ief(b, s), e.from);
    EXPECT_EQ(branches::iet(b, s), e.to);
    // The flags can be derived from the values because no row has a resistance low enough for the
    // reader to drop it or make the branch ideal.
    EXPECT_EQ(branches::resistor(b, s), e.r != 0);
    EXPECT_EQ(branches::inductor(b, s), e.l != 0);
    EXPECT_EQ(branches::capacitr(b, s), e.c != 0);
    EXPECT_FALSE(branches::idealbr(b, s));
    for (real* x : {&branches::geq(b, s), &branches::geqd(b, s), &branches::geqon(b, s), &branches::geqof(b, s)})
      expect_near_rel(*x, k.g, "geq");
    expect_near_rel(branches::rlg(b, s), k.rlg, "rlg");
    expect_near_rel(branches::rcg(b, s), k.rcg, "rcg");
    expect_near_rel(branches::rcl(b, s), k.rcl, "rcl");
    expect_near_rel(branches::rsc(b, s), k.rsc, "rsc");
    expect_near_rel(branches::rsl(b, s), k.rsl, "rsl");
    expect_near_rel(branches::g2l(b, s), e.l != 0 ? 1.0 / k.rl : 0.0, "g2l");
    expect_near_rel(branches::g2c(b, s), e.c != 0 ? 1.0 / k.rc : 0.0, "g2c");
    EXPECT_EQ(int1::xstor(b, s), 1.5);
    EXPECT_EQ(harmimp::branch_r(b, s), e.r);
    EXPECT_EQ(harmimp::branch_l(b, s), e.l);
    // The input gives microfarad but this table holds farad, so 20.0 becomes 2e-5; R and L are
    // stored as typed.
    EXPECT_EQ(harmimp::branch_c(b, s), e.c * 1e-6);
    // Voltages read before the branches split over the L and C parts.
    const real vb = (e.from ? e_s0::vdc(e.from, s) : 0.0) - (e.to ? e_s0::vdc(e.to, s) : 0.0);
    // Branch 2 lies between -4 V and 0 V and is a pure inductor, so v12l is -4. Branch 4 has 10 V
    // over 2 ohm plus rl = 200 ohm, so v12l is 10 * 200 / 202, about 9.9. Subsystem 2 got its
    // voltage too late and expects zero.
    const real v_before = s == 1 ? vb : 0.0;
    expect_near_rel(branches::v12l(b, s), k.rlg * v_before, "v12l");
    expect_near_rel(branches::v20l(b, s), k.rcg * v_before, "v20l");
    if (!e.stamped) continue;
    auto& m = s == 1 ? gm1 : gm2;
    // A branch between two nodes adds +g to both off-diagonal entries and nothing to the diagonal,
    // which collects only branches to ground. So the 5 ohm branch gives 0.2 at (1,2) and (2,1)
    // while (1,1) stays 0, and branches 6 and 9 add up at (4,4).
    if (e.from != 0 && e.to != 0) {
      m(e.from, e.to) += k.g;
      m(e.to, e.from) += k.g;
    } else {
      const integer n = e.from != 0 ? e.from : e.to;
      m(n, n) += k.g;
    }
  }
  for (integer i = 1; i <= 6; ++i)
    for (integer j = 1; j <= 6; ++j) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      expect_near_rel(gm(i, j, 1), gm1(i, j), "gm of SS 1");
      expect_near_rel(gm(i, j, 2), gm2(i, j), "gm of SS 2");
    }
  // The fill pattern: every branch between two nodes, switches included.
  for (integer i = 1; i <= 6; ++i)
    for (integer j = 1; j <= 6; ++j) {
      // The diagonal counts as filled even for node 6, which has no branch. Entry (1,4) is filled
      // through the switch although its matrix value is 0.
      bool expect = i == j;
      for (const Expected& e : rows)
        if (e.ss == 1 && ((e.from == i && e.to == j) || (e.from == j && e.to == i))) expect = true;
      EXPECT_EQ(filled(i, j, 1), expect) << i << "," << j;
    }

  // The switch of page A and the model-defined branch of page B.
  EXPECT_EQ(branches::nsw(1), 1);
  // The switch list maps a position to a branch number: the first switch of subsystem 1 is branch
  // 8.
  EXPECT_EQ(branches::brnsw(1, 1), 8);
  EXPECT_TRUE(branches::switch_(8, 1));
  EXPECT_FALSE(branches::defrdbr(8, 1));
  EXPECT_EQ(branches::nsw(2), 1);
  EXPECT_EQ(branches::brnsw(1, 2), 2);
  EXPECT_TRUE(branches::switch_(2, 2));
  EXPECT_TRUE(branches::defrdbr(2, 2));
  EXPECT_EQ(branches::geq(2, 2), 0.0);
  EXPECT_EQ(branches::ief(2, 2), 1);
  EXPECT_EQ(branches::iet(2, 2), 0);
  // The series source and initial current of branch 9.
  EXPECT_TRUE(branches::source(9, 1));
  for (real* x : {&branches::ebr(9, 1), &branches::ebrd(9, 1), &branches::ebron(9, 1), &branches::ebrof(9, 1)})
    EXPECT_EQ(*x, 2.5);
  EXPECT_EQ(branches::cbr(9, 1), 0.125);
  EXPECT_EQ(branches::ccbr(9, 1), 0.0);
  // No ideal branch, no message.
  EXPECT_FALSE(e_s0::idealss(1));
  EXPECT_FALSE(e_s0::idealss(2));
  EXPECT_EQ(out().find("Branch "), std::string::npos) << out();
}

// The letters of the type word, each applied to one branch line.
struct LetterCase {
  // The flags and values expected after one line. A letter can leave its value without its flag:
  // in "RSA 7" the A clears R and S and makes the branch ideal, yet r is still 7.
  const char* line;
  bool r, l, c, e, sw, defined, ideal;
  real rv, lv, cv, ev, iv;
};

TEST_F(BranchTest, TypeLettersSetFlagsAndTakeValuesInOrder) {
  allocate();
  // Values go to letters from left to right, and a repeated letter overwrites the earlier value,
  // so "RR 1 2" gives r = 2. S, D and A take no value. Letters after A are not looked at, so the X
  // in "AX" raises no error and the E in "AE" leaves e at 0.
  const LetterCase cases[] = {
      {"1 2 R 5 /", true, false, false, false, false, false, false, 5, 0, 0, 0, 0},
      {"1 2 CLR 1 2 3 /", true, true, true, false, false, false, false, 3, 2, 1, 0, 0},
      {"1 2 RR 1 2 /", true, false, false, false, false, false, false, 2, 0, 0, 0, 0},
      {"1 2 RL 5 /", true, true, false, false, false, false, false, 5, 0, 0, 0, 0},
      {"1 2 vR 9 4 /", true, false, false, false, false, false, false, 4, 0, 0, 0, 0},
      {"1 2 iE 0.5 3 /", false, false, false, true, false, false, false, 0, 0, 0, 3, 0.5},
      {"1 2 S /", false, false, false, false, true, false, false, 0, 0, 0, 0, 0},
      {"1 2 DR 7 /", true, false, false, false, true, true, false, 7, 0, 0, 0, 0},
      {"1 2 RSA 7 /", false, false, false, false, false, false, true, 7, 0, 0, 0, 0},
      {"1 2 EA 4 /", false, false, false, false, false, false, true, 0, 0, 0, 4, 0},
      {"1 2 AE 4 /", false, false, false, false, false, false, true, 0, 0, 0, 0, 0},
      {"1 2 AX 4 /", false, false, false, false, false, false, true, 0, 0, 0, 0, 0},
      {"1 2/", false, false, false, false, false, false, false, 0, 0, 0, 0, 0},
      {"1,2 R 5 /", false, false, false, false, false, false, false, 0, 0, 0, 0, 0},
      {"1 2 RLCEivRLCE 1 2 3 4 5 6 7 8 9 10", true, true, true, true, false, false, false, 7, 8, 9, 10, 5},
  };
  for (const LetterCase& k : cases) {
    SCOPED_TRACE(k.line);
    // This flag belongs to the whole subsystem, so it is cleared here lest an earlier A line show
    // through. The flags of branch 1 are not cleared, so the cases also require karvo_brparm to
    // reset them on each line.
    e_s0::idealss(1) = false;
    FStr<255> text(k.line);
    integer from = 0;
    integer to = 0;
    // Starting at -1 shows that the reader itself sets each result to 0 when the line gives no
    // value for it.
    real r = -1, l = -1, c = -1, e = -1, i = -1, v = -1;
    if (std::string(k.line).find(',') != std::string::npos) {
      // "1,2" is one word, so "5" is the type word: no letter, and the
      // line cannot be read as values.
      EXPECT_THROW(karvo_brparm(text, 1, 1, from, to, r, l, c, e, i, v), AbnormalStop);
      continue;
    }
    karvo_brparm(text, 1, 1, from, to, r, l, c, e, i, v);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 2);
    EXPECT_EQ(branches::resistor(1, 1), k.r);
    EXPECT_EQ(branches::inductor(1, 1), k.l);
    EXPECT_EQ(branches::capacitr(1, 1), k.c);
    EXPECT_EQ(branches::source(1, 1), k.e);
    EXPECT_EQ(branches::switch_(1, 1), k.sw);
    EXPECT_EQ(branches::defrdbr(1, 1), k.defined);
    EXPECT_EQ(branches::idealbr(1, 1), k.ideal);
    EXPECT_EQ(e_s0::idealss(1), k.ideal);
    EXPECT_EQ(r, k.rv);
    EXPECT_EQ(l, k.lv);
    EXPECT_EQ(c, k.cv);
    EXPECT_EQ(e, k.ev);
    EXPECT_EQ(i, k.iv);
    EXPECT_EQ(int1::xstor(1, 1), 1.5);
    // The type word is cut out of the caller's line.
    EXPECT_EQ(std::string(text.view()).find_first_of("RLCEiSDAv"), std::string::npos);
  }
}

TEST_F(BranchTest, ImpedancesBelowTheLimitsBecomeIdeal) {
  allocate();
  // L of 2L/dt = 5e-11 ohm and 1e-21 ohm.
  const real l_small = 5e-11 * kDt / 2;
  // With 2L/dt as the resistance, the two inductances are 1.25e-15 H and 2.5e-26 H. The first is
  // kept with a warning, the second is made ideal.
  const real l_tiny = 1e-21 * kDt / 2;
  read_branches("1 0 R 1e-9 /\n"
                "2 0 RL 1e-9 0.01 /\n"
                "3 0 L " + number(l_small) + " /\n"
                "4 0 L " + number(l_tiny) + " /\n"
                "5 0 E 3.0 /\n"
                "6 0 RE 1e-9 3.0 /\n"
                "7 8 S /\n"
                "7 8 RS 1e-9 /\n");
  using namespace branches;
  // 1: an ideal resistor, not stamped.
  EXPECT_TRUE(idealbr(1, 1));
  EXPECT_TRUE(e_s0::idealss(1));
  EXPECT_EQ(geq(1, 1), 0.0);
  EXPECT_EQ(gm(1, 1, 1), 0.0);
  // 2: only the resistive part is dropped.
  EXPECT_FALSE(idealbr(2, 1));
  EXPECT_FALSE(resistor(2, 1));
  EXPECT_TRUE(inductor(2, 1));
  // 2L/dt is 400 ohm, hence 0.0025. The 1e-9 ohm in series would change that by only about 6e-15,
  // far within the tolerance, so it is the cleared resistor flag that shows the drop.
  expect_near_rel(geq(2, 1), kDt / (2 * 0.01), "geq 2");
  expect_near_rel(gm(2, 2, 1), kDt / (2 * 0.01), "gm 2");
  // 3: a small impedance is kept, with its warning.
  EXPECT_FALSE(idealbr(3, 1));
  EXPECT_NEAR(geq(3, 1), 2e10, 2e10 * 1e-6);
  // 4: too small: warned and made ideal.
  EXPECT_TRUE(idealbr(4, 1));
  EXPECT_EQ(geq(4, 1), 0.0);
  EXPECT_EQ(gm(4, 4, 1), 0.0);
  // 5: the letter E alone is an ideal source, without a message.
  EXPECT_TRUE(idealbr(5, 1));
  EXPECT_TRUE(source(5, 1));
  EXPECT_EQ(ebr(5, 1), 3.0);
  // 6: with a resistance below the limit it becomes ideal through it.
  EXPECT_TRUE(idealbr(6, 1));
  EXPECT_EQ(ebr(6, 1), 3.0);
  // 7: a switch alone: no conductance, listed, neither stamped nor converted.
  EXPECT_FALSE(idealbr(7, 1));
  EXPECT_EQ(geq(7, 1), 0.0);
  EXPECT_TRUE(filled(7, 8, 1));
  EXPECT_EQ(gm(7, 8, 1), 0.0);
  // 8: a switch whose resistance fell below the limit is ideal.
  EXPECT_TRUE(idealbr(8, 1));
  // A switch that became ideal keeps its place in the switch list, so both branches between nodes
  // 7 and 8 are listed.
  EXPECT_EQ(nsw(1), 2);
  EXPECT_EQ(brnsw(1, 1), 7);
  EXPECT_EQ(brnsw(2, 1), 8);

  // The messages, in reading order.
  const std::string dashes = line({std::string(47, '-')});
  // Branch 4 prints two framed messages in a row, the size warning and then the conversion, so two
  // dashed lines meet there. Branches 5 and 7 have no entry because they must print nothing.
  const std::vector<std::string> expected = {
      // 1
      dashes, line({"Branch ", 1, " in SS ", 1}), line({"has been converted to an ideal branch because"}),
      line({"R value is less than the user defined limit!"}), dashes,
      // 2
      dashes, line({"Branch ", 2, " in SS ", 1}), line({"Resistive portion"}),
      line({"has been converted to an ideal branch because"}), line({"R value is less than the user defined limit!"}),
      dashes,
      // 3
      dashes, line({"Inductance in Branch ", 3, " in SS ", 1}), line({"is extremely small: ", l_small}),
      line({"Very small R or L or very large C values"}), line({"can result in numerical instability due to"}),
      line({"computer precision."}), line({"We suggest converting this to an ideal branch!"}), dashes,
      // 4
      dashes, line({"Inductance in Branch ", 4, " in SS ", 1}), line({"is extremely small: ", l_tiny}),
      line({"Very small R or L or very large C values"}), line({"can result in numerical instability due to"}),
      line({"computer precision."}), line({"We suggest converting this to an ideal branch!"}), dashes, dashes,
      line({"Branch ", 4, " in SS ", 1}), line({"has been converted to an ideal branch"}),
      line({"because RLC values are out of range!"}), dashes,
      // 6
      dashes, line({"Branch ", 6, " in SS ", 1}), line({"has been converted to an ideal branch because"}),
      line({"R value is less than the user defined limit!"}), dashes,
      // 8
      dashes, line({"Branch ", 8, " in SS ", 1}), line({"has been converted to an ideal branch because"}),
      line({"R value is less than the user defined limit!"}), dashes};
  std::string all;
  for (const std::string& l : expected) all += l + "\n";
  // The whole console text is compared, so an additional, missing or reordered message fails the
  // test, not just a changed one.
  EXPECT_EQ(out(), all);
}

TEST_F(BranchTest, SwitchWithResistanceKeepsItsConductanceUnstamped) {
  allocate();
  read_branches("1 2 RS 10 /\n3 0 R 2 /\n");
  using namespace branches;
  EXPECT_EQ(geq(1, 1), 0.1);
  EXPECT_EQ(geqon(1, 1), 0.1);
  EXPECT_EQ(geqof(1, 1), 0.1);
  EXPECT_EQ(gm(1, 2, 1), 0.0);
  EXPECT_EQ(gm(2, 1, 1), 0.0);
  EXPECT_EQ(gm(1, 1, 1), 0.0);
  // A branch to ground: the diagonal entry only, no fill entry.
  EXPECT_EQ(gm(3, 3, 1), 0.5);
  // Node 3 has only a branch to ground, so its row and column stay unfilled apart from the
  // diagonal entry, which the loop skips.
  for (integer j = 1; j <= ndde::nd1; ++j) {
    if (j == 3) continue;
    EXPECT_FALSE(filled(3, j, 1)) << j;
    EXPECT_FALSE(filled(j, 3, 1)) << j;
  }
}

TEST_F(BranchTest, VoltagesLinesWithoutANodeAreIgnored) {
  allocate();
  fnames::tnam = "";
  start("page.dta", "VOLTAGES:\n0 5.0\n2 /\n3 1.5\nENDCASE:\n");
  karvo_rdvolts(0);
  EXPECT_EQ(e_s0::vdc(2, 1), 0.0);
  EXPECT_EQ(e_s0::vdc(3, 1), 1.5);
  EXPECT_TRUE(has_line(line({"WARNING: RDVOLTS: Invalid node # on data line:"})));
  // The rejected data line is echoed padded with blanks to 50 characters: 5 of text and 45 blanks.
  // The file name in the next message is padded to 12.
  EXPECT_TRUE(has_line(line({std::string("0 5.0") + std::string(45, ' ')})));
  EXPECT_TRUE(has_line(line({"in data file ", "page.dta    ", "...Data ignored"})));
  // The reader stops with the following keyword current, which the dispatch loop of read_case()
  // relies on.
  EXPECT_EQ(fnames::section, "ENDCASE:");
}

struct BranchErrorCase {
  const char* lines;
  std::vector<std::string> messages;
  const char* routine;
};

TEST_F(BranchTest, BadBranchLinesStopWithTheirMessage) {
  const std::string unreadable = " Error while reading branch data";
  // In the fourth case 2L/dt is 2e305 / 50e-6 = 4e309, beyond the largest double of about 1.8e308,
  // so the companion model is not finite. "CV" fails because the type letters are case-sensitive:
  // a small v is accepted. "R 1" fails for want of the closing slash, and node 99 exceeds the 8
  // nodes allocated.
  const std::vector<BranchErrorCase> cases = {
      {"2 2 R 1 /\n", {line({"Branch is shorted."})}, "RDBRS"},
      {"0 0 R 1 /\n", {line({"Branch is shorted."})}, "RDBRS"},
      {"1 0 C 0 /\n", {line({"Capacitor of zero capacitance in Branch ", 1, " in SS ", 1})}, "RDBRS"},
      {"1 0 L 1e305 /\n",
       {line({"Branch ", 1, " in SS ", 1, ": R, L or C out of range (companion model not finite)"})}, "RDBRS"},
      {"1 0 CV 1 2 /\n", {line({"Error: Unknown branch type: V"})}, "BRPARM"},
      {"1 0 R x /\n", {unreadable}, "BRPARM"},
      {"1 0 R 1\n", {unreadable}, "BRPARM"},
      {"1 0 RLLLLLLLLLLL 1 /\n", {unreadable}, "BRPARM"},
      {"1 x R 1 /\n", {unreadable}, "RDBRS"},
      {"99 0 R 1 /\n", {line({"Branch node ", 99, "=>", 99, "is > ", 8})}, "KARVO_NODE"},
      {"-1 0 R 1 /\n", {line({"Negative node number encountered"})}, "NODENUM"},
  };
  for (const BranchErrorCase& c : cases) {
    SCOPED_TRACE(c.lines);
    // The previous case stopped in the middle of reading and left its engine state behind. The
    // console text is emptied as well, or a message from an earlier case could satisfy the search
    // for this one.
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    allocate();
    expect_stop([&] { read_branches(c.lines); }, c.messages, c.routine);
    EXPECT_TRUE(has_line(" Data file name: " + std::string(fnames::filename.sub(1, 34)) + "..."));
  }
}

TEST_F(BranchTest, TooManyBranchesInASubsystem) {
  CaseDims d;
  // The limit has to be set before allocate(), which sizes the tables from it. Two branches fit;
  // the third, otherwise valid, stops the run.
  d.branches = 2;
  allocate(d);
  expect_stop([&] { read_branches("1 0 R 1 /\n2 0 R 1 /\n3 0 R 1 /\n"); }, {line({"Too many branches:", 3, ">", 2})},
              "RDBRS");
}

TEST_F(BranchTest, EndsInDifferentSubsystemsOrBeyondTheMatrix) {
  // The second argument turns on separate sizes per subsystem. The map puts local node 1 at node 1
  // of subsystem 1 and local node 2 at node 4 of subsystem 2, so the page's single branch spans
  // both.
  allocate(CaseDims{}, 1);
  file("case.map",
       "SUBSYSDIM:\n2 3 6\n"
       "MAP: 'page.dta'\n0 3 1 4 2\n0 2 1 2 2\n"
       "ENDCASE:\n");
  file("page.dta", "BRANCHES:\n1 2 R 1 /\nENDPAGE\n");
  expect_stop([&] { read_case(); }, {line({"Branch Nodes are in different SS:", 1, ":", 2})}, "RDBRS");

  // Global numbers beyond the 3 x 3 matrices of subsystem 1.
  reset_process_state();
  bind_console(in_, out_);
  out_.str("");
  allocate(CaseDims{}, 1);
  // Set by hand in place of a SUBSYSDIM: section, and before read_branches(), which allocates the
  // matrices from these sizes. Node 4 is within the 8 nodes of the tables, so only the check
  // against the 3 x 3 matrix can stop it.
  e_s0::ssdim(1) = 3;
  e_s0::ssdim(2) = 3;
  expect_stop([&] { read_branches("4 0 R 1 /\n"); },
              {line({"Branch node ", 4, " is beyond the matrix size of SS", 1, ":", 3})}, "RDBRS");
}

}  // namespace
}  // namespace karvo
