// The line-section reader: both forms of a line block, the travel-time
// rule, the conductance matrix stamped into both ends, and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/network/line_update.h"
#include "engine/lines/line_walk.h"
#include "engine/network/network.h"
#include "engine/storage/matrices.h"
#include "tests/lines/line_fixture.h"

namespace karvo {
namespace {

using DslintTest = LineTest;

// A three-conductor line in the file form between nodes 1 2 3 of
// subsystem 1 and nodes 1 2 2 of subsystem 2 (conductors 2 and 3 share a
// node), its constants in "tl3.tlo" with the Ti rows all zero (the default
// matrix) and one surge impedance per mode.
const std::string kFileForm =
    "NEBIS Line Constants\n"
    " 3 0\n"
    " 1 1 2 3\n"
    " 2 1 2 2\n"
    "TLINE-INPUT-DATA  Line_A\n"
    "TLINE-OUTPUT-DATA tl3.tlo\n";
// After the header comes one record per mode: two node fields, left 0 because the file form names
// the nodes itself, the travel time in ms, the surge impedance, two more values and the row of Ti.
const std::string kConstants3 =
    "! Bergeron constants\n"
    " 3 0 0 0 60.0 60.0 1.0 1e-8 0.0\n"
    " 0 0 0.2 800.0 0.0 0.0 0.0 0.0 0.0\n"
    " 0 0 0.1 300.0 0.0 0.0 0.0 0.0 0.0\n"
    " 0 0 0.1 250.0 0.0 0.0 0.0 0.0 0.0\n";

// Follows one file-form line from its text to the matrices of both ends. The counters and node
// tables are checked first, then the default Ti, then the conductance matrix D computed here from
// Ti and the surge impedances. D is compared with the copy kept per line and, after karvo_buildgm,
// with what was stamped into the two subsystems, where subsystem 2 has conductors 2 and 3 on one
// node.
TEST_F(DslintTest, FileFormSetsUpTheLineAndStampsBothEnds) {
  allocate(2, 3, 50e-6);
  file("tl3.tlo", kConstants3);
  ASSERT_TRUE(read_lines(kFileForm)) << console();
  EXPECT_EQ(fnames::iunit, 49);  // the constants file and the data file are closed
  EXPECT_EQ(e_s7::line, 1);
  EXPECT_EQ(e_s7::img, 1);
  EXPECT_EQ(e_s7::nlmodeu, 3);
  EXPECT_EQ(e_s7::ntermtu, 9);
  // One slot per step of travel time: 0.2 ms at 0.05 ms per step takes 4, and the two modes of 0.1
  // ms take 2 each.
  EXPECT_EQ(e_s7::ntwbufu, 4 + 2 + 2);
  EXPECT_EQ(e_s7::kss(1), 1);
  EXPECT_EQ(e_s7::mss(1), 2);
  EXPECT_EQ(e_s7::tlname(1).trim(), "Line_A");
  for (integer c = 1; c <= 3; ++c) EXPECT_EQ(e_s7::linemodel(1, c), (std::vector<integer>{0, 1, 0}[c - 1]));
  EXPECT_EQ(e_s7::mnode(3), 2);

  // The default matrix for three conductors is orthonormal, with columns
  // along (1, 1, 1), (1, -1/2, -1/2) and (0, 1, -1).
  auto ti = [](integer i, integer j) { return e_s7::ti((i - 1) * 3 + j); };
  // The columns of Ti are the modes. The dot product of two of them is 1 for a column with itself
  // and 0 otherwise.
  for (integer a = 1; a <= 3; ++a)
    for (integer b = 1; b <= 3; ++b) {
      real dot = 0.0;
      for (integer i = 1; i <= 3; ++i) dot += ti(i, a) * ti(i, b);
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-15) << a << b;
    }
  EXPECT_NEAR(ti(1, 2) / ti(2, 2), -2.0, 1e-15);
  EXPECT_NEAR(ti(2, 3), -ti(3, 3), 1e-15);
  EXPECT_EQ(ti(1, 3), 0.0);

  // D = Ti diag(1/Zc) Ti^T, kept per line; after the completion of the
  // diagonals each end's admittance is D with shared nodes folded
  // together (the matrix holds minus the admittance off the diagonal).
  const real y[3] = {1.0 / 800.0, 1.0 / 300.0, 1.0 / 250.0};
  // Row and column 0 stay unused, so that the indices match the 1-based ones of the engine.
  real d[4][4] = {};
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j) {
      // Sums over the modes k: the conductance between conductors i and j through each mode,
      // weighted by the two Ti entries.
      for (integer k = 1; k <= 3; ++k) d[i][j] += ti(i, k) * y[k - 1] * ti(j, k);
      EXPECT_NEAR(e_s7::globaldm(i, j, 1), d[i][j], 1e-15);
    }
  // The stamped diagonals are complete only after this call, so the comparison of the end matrices
  // has to follow it.
  karvo_buildgm();
  FView<real, 2> g1;
  FView<real, 2> g2;
  e_s0::assign_gm_ptr(1, g1);
  e_s0::assign_gm_ptr(2, g2);
  // At the sending end conductors 1, 2, 3 sit on nodes 1, 2, 3, so the matrix equals D entry by
  // entry apart from the sign off the diagonal.
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j) EXPECT_NEAR(i == j ? g1(i, j) : -g1(i, j), d[i][j], 1e-15) << i << j;
  // Conductor number to node at the receiving end; entry 0 is a filler.
  const integer node_of[4] = {0, 1, 2, 2};
  real folded[3][3] = {};
  // Entries of conductors on the same node add up: folded[1][2] is d[1][2] + d[1][3], and
  // folded[2][2] is the sum of d[2][2], d[2][3], d[3][2] and d[3][3].
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j) folded[node_of[i]][node_of[j]] += d[i][j];
  for (integer p = 1; p <= 2; ++p)
    for (integer s = 1; s <= 2; ++s) EXPECT_NEAR(p == s ? g2(p, s) : -g2(p, s), folded[p][s], 1e-15) << p << s;
  // No conductor ends on node 3 of subsystem 2, so nothing may be stamped there.
  EXPECT_EQ(g2(3, 3), 0.0);
  FView<logical, 2> f2;
  e_s0::assign_filled_ptr(2, f2);
  // Stamping also marks the coupled node pairs as filled, in both directions, and leaves pairs
  // with the unused node 3 unmarked.
  EXPECT_TRUE(f2(1, 2));
  EXPECT_TRUE(f2(2, 1));
  EXPECT_FALSE(f2(1, 3));
}

// The message name is the constants-file field before its first period,
// all 182 characters of the field when it has none.
TEST_F(DslintTest, MessageNameOfAConstantsFileWithoutAPeriod) {
  allocate(2, 3, 50e-6);
  // A travel time of 0.01 ms is a fifth of the 0.05 ms step, which brings up the message that
  // quotes the name.
  file("tl3nodot", " 1 0 0 0 60.0 60.0 1.0 1e-8 0.0\n 0 0 0.01 400.0 0.0 0.0 1.0\n");
  ASSERT_TRUE(read_lines("NEBIS Line Constants\n 1 0\n 1 1\n 2 1\nTLINE-INPUT-DATA  A\nTLINE-OUTPUT-DATA tl3nodot\n"))
      << console();
  // The name has 8 characters, so 174 blanks follow it up to the full field width.
  EXPECT_TRUE(said(" Time step is too large for the tline/cable 'tl3nodot" + std::string(182 - 8, ' ') + "'. "))
      << console();
  EXPECT_EQ(e_s7::nt(1), 1);
}

// The inline form: the header gives the conductor count and the two subsystems, and each mode
// record begins with its node at either end. The travel times are 4 and 8 steps at a step of 1 ms.
const std::string kTwoConductors =
    " 2 0 1 2 60.0 60.0 1.0 1e-8 0.0\n"
    " 2 2 4.0 300.0 0.0 0.0 1.0 1.0\n"
    " 3 3 8.0 600.0 0.0 0.0 1.0 -1.0\n";

// A given Ti is kept as read, not normalised; a second section appends its
// line after the first one's blocks.
TEST_F(DslintTest, SectionsAppendAndKeepAGivenTransformation) {
  allocate(2, 3, 1e-3);  // one step is one millisecond
  ASSERT_TRUE(read_lines(single_line(1, 2, 2.0, 400.0)));
  ASSERT_TRUE(read_lines(kTwoConductors));
  EXPECT_EQ(e_s7::line, 2);
  // Totals over both lines: modes 1 + 2, Ti terms 1 + 4, and slots 2 for the first line plus 4 and
  // 8 for the second.
  EXPECT_EQ(e_s7::nlmodeu, 3);
  EXPECT_EQ(e_s7::ntermtu, 5);
  EXPECT_EQ(e_s7::ntwbufu, 2 + 4 + 8);
  EXPECT_EQ(e_s7::linemodel(2, 3), 1);
  EXPECT_EQ(e_s7::knode(3), 3);
  // Ti is stored row by row behind the single term of the first line: row 2, column 1 of a 2 x 2
  // matrix is its third term, hence 1 + 3.
  EXPECT_EQ(e_s7::ti(1 + 3), 1.0);   // conductor 2, mode 1
  EXPECT_EQ(e_s7::ti(1 + 4), -1.0);  // conductor 2, mode 2
  EXPECT_EQ(e_s7::m1(3), 1);
  // D of the second line: Ti diag(a0y) Ti^T with Ti = [1 1; 1 -1].
  EXPECT_NEAR(e_s7::globaldm(1, 1, 2), 1.0 / 300.0 + 1.0 / 600.0, 1e-15);
  // The -1 in Ti turns the sum into a difference off the diagonal: 1/300 - 1/600 = 1/600.
  EXPECT_NEAR(e_s7::globaldm(1, 2, 2), 1.0 / 300.0 - 1.0 / 600.0, 1e-15);
  karvo_linewalk();
  EXPECT_EQ(e_s7walk::lines, 2);
  EXPECT_EQ(e_s7walk::pos(2), 1);
  EXPECT_EQ(e_s7walk::term(2), 1);
  EXPECT_EQ(e_s7walk::slot(2), 2);
}

// Travel time in steps to the buffer length nt and the fraction fnt.
TEST_F(DslintTest, TravelTimeToBufferLength) {
  struct Case {
    real steps;
    std::string options;
    integer nt;
    real fnt;
    bool warned;
  };
  // Without an option the whole steps go to nt and the rest to fnt, so 2.5 gives 2 and 0.5. NOINT
  // rounds instead, 2.5 to 3 and 2.4 to 2. INFLENGTH gives nt = 1 whatever the length. A travel
  // time below one step is raised to one step with a warning, also under INFLENGTH.
  const Case cases[] = {
      {1.0, "", 1, 0.0, false},        {0.9, "", 1, 0.0, true},        {2.5, "", 2, 0.5, false},
      {2.5, "NOINT\n", 3, 0.0, false}, {2.4, "NOINT\n", 2, 0.0, false}, {0.3, "INFLENGTH\n", 1, 0.0, true},
      {7.25, "INFLENGTH\n", 1, 0.0, false},
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    // Text of an earlier case would otherwise satisfy the checks for a warning, or break those for
    // its absence.
    out_.str("");
    allocate(2, 1, 1e-3);  // one step is one millisecond
    ASSERT_TRUE(read_lines(single_line(1, 2, c.steps, 400.0, 1.0, 0.0, 0.0, 60.0, 60.0, 1e-8, c.options)))
        << console();
    EXPECT_EQ(e_s7::nt(1), c.nt) << c.steps << c.options;
    EXPECT_NEAR(e_s7::fnt(1), c.fnt, 1e-12) << c.steps << c.options;
    // An inline line has no constants file, so the name in the message is empty.
    EXPECT_EQ(said(" Time step is too large for the tline/cable . "), c.warned) << console();
    if (c.warned) {
      // The limit is printed in microseconds: 0.9 steps of 1 ms give 900.
      EXPECT_TRUE(said(" Reduce the time step to " + std::to_string(static_cast<int>(c.steps * 1000)) + ".000000000000"))
          << console();
    }
    // The summary depends on the count of the pre-scan, which this test leaves unset.
    EXPECT_FALSE(said("For better accuracy")) << console();
  }
}

// The summary follows the last short travel time that the pre-scan counted:
// it goes on, or stops when some travel time was below half a step.
TEST_F(DslintTest, ShortTravelTimeSummaryAtTheLastOneCounted) {
  for (integer abort : {0, 1}) {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    allocate(2, 1, 1e-3);
    // The results of the pre-scan are set by hand: two short travel times to come, and whether the
    // run has to stop after the last one.
    e_s7::ntldtwarn = 2;
    e_s7::tldterr = abort;
    ASSERT_TRUE(read_lines(single_line(1, 2, 0.8, 400.0)));
    // The 0.8 ms line is only the first of the two, so the summary has to wait.
    EXPECT_FALSE(said("For better accuracy"));
    // Both passes read the same 0.3 ms line, which is below half a step. The flag alone decides
    // whether reading goes on.
    EXPECT_EQ(read_lines(single_line(1, 2, 0.3, 400.0)), abort == 0);
    EXPECT_TRUE(said(" For better accuracy, make time step less than")) << console();
    EXPECT_TRUE(said("  1/10th of the shortest travel time which is 300.0000000000000 [us].")) << console();
    EXPECT_EQ(said("  Continuing with travel time(s) adjusted to one time step."), abort == 0) << console();
    EXPECT_EQ(said("  Aborting due to time step being too large."), abort == 1) << console();
    // The smaller of 800 and 300 microseconds is kept across the two sections.
    EXPECT_EQ(e_s7::tstepmin, 300.0);
  }
}

// Every refused line, as a table: the section body, the files it names,
// dimension changes, and what the report must say.
TEST_F(DslintTest, RefusedLinesEndWithTheirMessage) {
  struct Case {
    std::string name;
    std::string section;
    std::string body;
    std::string constants;  // contents of "tl3.tlo", when not empty
    // Shrinks single tables so that one bound is hit; an empty function keeps the default sizes.
    std::function<void(LineDims&)> dims;
    std::string said;
    // The routine named in the termination line, which is often not the reader itself but the one
    // that reports or opens files.
    std::string routine;
  };
  const auto inline_line = [](const std::string& first, const std::string& mode) { return first + "\n" + mode + "\n"; };
  // A valid mode record, so that only the header in front of it can be the cause of the stop.
  const std::string ok_mode = " 1 1 0.1 400.0 0.0 0.0 1.0";
  // The cases with reduced tables go just past one bound: 0.6 ms at 50 microseconds needs 12 slots
  // where 5 exist, and the 2 x 2 matrix of kTwoConductors needs 4 terms where 3 exist. Where one
  // line would still fit, the section holds two, and the second one is refused.
  const Case cases[] = {
      {"zero subsystem in TLINES:", "TLINES:", inline_line(" 1 0 0 2 60 60 1 1e-8 0", ok_mode), "", {},
       " ERROR: DSLINT: Zero subsystem number in TLine data", "DSLINTSSN"},
      {"subsystem 0 in GLOBAL_TLINES:", "GLOBAL_TLINES:", inline_line(" 1 0 1 0 60 60 1 1e-8 0", ok_mode), "", {},
       " **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE #    1! ****", "OUTMSG"},
      {"sending subsystem beyond nd2", "GLOBAL_TLINES:", inline_line(" 1 0 3 2 60 60 1 1e-8 0", ok_mode), "", {},
       " **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE #    1! ****", "OUTMSG"},
      {"node beyond its subsystem", "GLOBAL_TLINES:", inline_line(" 1 0 1 2 60 60 1 1e-8 0", " 1 3 0.1 400 0 0 1"),
       "", {}, " **** YOU HAVE REFERENCED NODE    3 IN YOUR TRANSMISSION LINE DATA! ****", "OUTMSG"},
      {"grounded end", "GLOBAL_TLINES:", inline_line(" 1 0 1 2 60 60 1 1e-8 0", " 1 0 0.1 400 0 0 1"), "", {},
       " **** INVALID NODE NUMBERS FOR LINE #    1! ****", "OUTMSG"},
      {"negative inline count", "GLOBAL_TLINES:", inline_line(" -1 0 1 2 60 60 1 1e-8 0", ok_mode), "", {},
       " **** THERE ARE MORE THAN    3 PHASES ON LINE #    1! ****", "OUTMSG"},
      {"Flow above Fhigh", "GLOBAL_TLINES:", inline_line(" 1 0 1 2 70 60 1 1e-8 0", ok_mode), "", {},
       " **** THE FREQUENCY POINTS FOR LINE   1 ARE NOT CORRECT! ****", "OUTMSG"},
      {"split frequency at or below 0 Hz", "GLOBAL_TLINES:", inline_line(" 1 0 1 2 -5 -0.2 1 1e-8 0", ok_mode), "",
       {}, " **** THE FREQUENCY POINTS FOR LINE   1 ARE NOT CORRECT! ****", "OUTMSG"},
      {"constants file ending inside a record", "GLOBAL_TLINES:", kFileForm,
       " 3 0 0 0 60.0 60.0 1.0 1e-8 0.0\n 0 0 0.2 800.0 0.0 0.0 1 0 0\n 0 0 0.2 800.0 0.0 0.0 0 1 0\n"
       " 0 0 0.2 800.0 0.0\n",
       {}, " **** END OF FILE REACHED! **** ", "OUTMSG"},
      {"ring total", "GLOBAL_TLINES:", inline_line(" 1 0 1 2 60 60 1 1e-8 0", " 1 1 0.6 400 0 0 1"), "",
       [](LineDims& d) { d.slots = 5; }, "TIME STEPS ARE REQUIRED FOR LINE   1! ****\n       ONLY    5 HAVE BEEN DIMENSIONED!", "OUTMSG"},
      {"one line too many", "GLOBAL_TLINES:", single_line(1, 2, 0.1, 400.0) + single_line(1, 2, 0.1, 400.0), "",
       [](LineDims& d) { d.lines = 1; }, " **** YOU HAVE OVER    1 DISTRIBUTED TRANSMISSION LINES:( ****", "OUTMSG"},
      {"transformation terms", "GLOBAL_TLINES:", kTwoConductors, "", [](LineDims& d) { d.terms = 3; }, "have been dimensioned (TRANSFORMS)", "DSLINT"},
      {"conductor positions", "GLOBAL_TLINES:", single_line(1, 2, 0.1, 400.0) + single_line(1, 2, 0.1, 400.0), "",
       [](LineDims& d) { d.positions = 1; }, "have been dimensioned (NUMMODES)", "DSLINT"},
      {"line-model table", "GLOBAL_TLINES:", single_line(1, 2, 0.1, 400.0) + single_line(1, 2, 0.1, 400.0), "",
       [](LineDims& d) { d.total = 1; }, " **** YOU HAVE OVER    1 DISTRIBUTED TRANSMISSION LINES:( ****", "OUTMSG"},
      {"negative surge impedance", "GLOBAL_TLINES:",
       inline_line(" 1 0 1 2 60 60 100 1e-8 0", " 1 1 0.1 -10 0.0 0.0 1"), "", {},
       ": the surge impedance plus a quarter of the line resistance", "OUTMSG"},
      {"travel time beyond a step count", "GLOBAL_TLINES:", inline_line(" 1 0 1 2 60 60 1 1e-8 0", " 1 1 1e300 400 0 0 1"),
       "", {}, "is too long for the time step", "OUTMSG"},
      {"unreadable mode record", "GLOBAL_TLINES:", inline_line(" 1 0 1 2 60 60 1 1e-8 0", " 1 1 x 400 0 0 1"), "",
       {}, "      CHECK DISTRIBUTED TRANSMISSION LINE DATA.", "OUTMSG"},
      {"block cut off by a keyword", "GLOBAL_TLINES:", " 1 0 1 2 60 60 1 1e-8 0\nIGNORE:\n", "", {},
       "      CHECK DISTRIBUTED TRANSMISSION LINE DATA.", "OUTMSG"},
      {"FDTD model inline", "GLOBAL_TLINES:", "MFDTD  1  0\n", "", {},
       " An FDTD line (MFDTD) is read from its line-constants file only:", "OUTMSG"},
      {"phase-domain model inline", "GLOBAL_TLINES:", "FRE-PHASE\n", "", {},
       " A phase-domain line (FRE-PHASE) is read from its line-constants file only:", "OUTMSG"},
      {"missing constants file", "GLOBAL_TLINES:", kFileForm, "", {},
       "KARVO: Line/Cable Constants has not been", "OPENFILE1"},
      {"conductor count mismatch", "GLOBAL_TLINES:", kFileForm,
       " 2 0 0 0 60.0 60.0 1.0 1e-8 0.0\n 0 0 0.2 800.0 0.0 0.0 1.0 0.0\n 0 0 0.1 300.0 0.0 0.0 0.0 1.0\n", {},
       " does not match the number of conductors\n specified in the Line/Cable Constants Sub-Page!", "OUTMSG"},
      {"record 6 without the constants file", "GLOBAL_TLINES:",
       "NEBIS Line Constants\n 1 0\n 1 1\n 2 1\nTLINE-INPUT-DATA  L\n 1 0 0 0 60 60 1 1e-8 0\n" + ok_mode + "\n", "",
       {}, "      CHECK DISTRIBUTED TRANSMISSION LINE DATA.", "OUTMSG"},
      {"constants-file name too long", "GLOBAL_TLINES:",
       "NEBIS Line Constants\n 1 0\n 1 1\n 2 1\nTLINE-INPUT-DATA  L\nTLINE-OUTPUT-DATA " + std::string(73, 'x') +
           ".tlo\n",
       "", {}, " DSLINT: The line-constants file name is longer than 72 characters:", "DSLINT"},
      {"record 2 count above MAXMODES", "GLOBAL_TLINES:",
       "NEBIS Line Constants\n 4 0\n 1 1 2 3 1\n 2 1 2 3 1\n", "", {},
       " **** THERE ARE MORE THAN    3 PHASES ON LINE #    0! ****", "OUTMSG"},
  };
  for (const Case& c : cases) {
    // A stopped run leaves its tables and counters behind, so each case begins with a fresh
    // engine.
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    LineDims d;
    if (c.dims) c.dims(d);
    allocate(2, 3, 50e-6, d);
    // Only two nodes per subsystem are in use, which makes node 3 a refused reference in the case
    // of a node beyond its subsystem.
    nettest::set_nodes(2, 2);
    nebisv3::subs(1) = 1;
    nebisv3::subs(2) = 2;
    // A constants file left by an earlier case would hide the error in the case that expects it to
    // be missing.
    std::remove("tl3.tlo");
    if (!c.constants.empty()) file("tl3.tlo", c.constants);
    // The section keyword matters: a subsystem number of 0 gets a different message and routine
    // under "TLINES:" than under "GLOBAL_TLINES:".
    EXPECT_FALSE(read_lines(c.body, c.section)) << c.name;
    EXPECT_TRUE(said(c.said)) << c.name << "\n" << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by " + c.routine)) << c.name << "\n" << console();
  }
}

}  // namespace
}  // namespace karvo
