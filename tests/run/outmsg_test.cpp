/*
 * Calls outmsg with a message number and values, then compares the console lines and the way the
 * call ends with literal text. The outmsg tests go through run, which turns the AbnormalStop
 * exception into a flag and drains the captured output, so that several calls can follow one
 * another in a test. Expected output is put together with operator+ from the blocks below, in the
 * order they are printed. The base fixture resets the process state around each test; within a
 * test, the miss count carries over from call to call.
 */
#include "engine/base/outmsg.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/storage/dimensions.h"
#include "tests/run/console.h"

namespace karvo {
namespace {

const std::string kRule = " " + std::string(57, '=');
// The blanks after OUTMSG belong to the expected text, since lines are compared byte for byte. A
// fatal message ends with the three lines of kTerminating and these four, the seven that the tests
// cut from the end.
const Lines kQuit = {kRule, " ERROR: Abnormal termination of KARVO by OUTMSG      ", kRule, ""};
const Lines kTerminating = {"", " **** EXECUTION TERMINATING  ****", ""};
const Lines kContinuing = {"", " **** EXECUTION CONTINUING ****", ""};
// The second line is the one that identifies the header; the first is blank, as in other blocks.
const Lines kHeader = {"", " **** ERROR IN READING OF DATA FILE!  ****"};

// Takes the left side by value, so the shared constants stay as they are and a chain such as
// kHeader + Lines{...} + kTerminating builds up from left to right.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Outcome {
  Lines lines;
  bool fatal = false;
};

class Outmsg : public ConsoleTest {
 protected:
  // Returns normally for fatal and non-fatal messages alike. An exception other than AbnormalStop
  // passes through to the test, and the lines written before it then stay in the stream.
  Outcome run(integer number, integer i1 = 1, integer i2 = 2, integer i3 = 3, real r1 = 0.0, real r2 = 0.0,
              std::string_view text = "") {
    Outcome o;
    try {
      outmsg(number, i1, i2, i3, r1, r2, text);
    } catch (const AbnormalStop& s) {
      EXPECT_EQ(s.status, 2000);
      o.fatal = true;
    }
    // Taken after the catch, so that a fatal message's lines are kept too; taking them also
    // empties the stream for the next call.
    o.lines = take_lines();
    return o;
  }
};

// A fatal data error with everything that follows it, byte for byte: the header,
// the message, the overflow listing with the limits, the offending line,
// the terminating end and the abnormal termination naming OUTMSG.
TEST_F(Outmsg, DataErrorWithOverflowListing) {
  // A different value for each index, so that a limit printed in the wrong row shows: 130 can only
  // come from index 13.
  for (int k = 1; k <= 70; ++k) ndde::nd(k) = 10 * k;
  // Six digits, to show that a large limit stays right-aligned in the column of the three-digit
  // ones.
  ndde::nd10 = 123456;
  const std::string line = "    1    2  0.5  1.0 /";
  const Outcome o = run(6, 12, 0, 0, 0.0, 0.0, line);
  EXPECT_TRUE(o.fatal);
  // The offending line is expected as a 72-character field: the 22 characters of line and 50
  // blanks.
  const Lines expected =
      kHeader +
      Lines{
          "",
          " **** YOU HAVE MORE THAN  12 SUBSYSTEMS ! **** ",
          "",
          " **** DIMENSIONING EXCEEDED! ****",
          "",
          "",
          "",
          " **** KARVO IS CURRENTLY DIMENSIONED AS FOLLOWS: ****",
          "",
          " VARIABLE   CURRENT         DIMENSIONED                     ",
          "   NAME      VALUE           QUANTITY                       ",
          "                                                              ",
          "    ND1       10    # of Nodes Per Subsystem                ",
          "    ND2       20    # of Subsystems                         ",
          "    ND3       30    # of Windings Per Transformer           ",
          "    ND4       40    # of Transformers                       ",
          "    ND5       50    # of Phases or Modes Per T-line         ",
          "    ND6       60    # of T-lines and Cables                 ",
          "    ND8       80    # of Pole/Zeroes for tline Curve Fit    ",
          "",
          "    ND10  123456    # of Stor Locations (STOR)              ",
          "    ND13     130    # of PGB Output Channels                ",
          "    ND27     270    # of Logical Stor Locations (STORL)     ",
          "    ND28     280    # of Integer Stor Locations (STORI)     ",
          "    ND29     290    # of Real    Stor Locations (STORF)     ",
          "    ND30     300    # of Complex Stor Locations (STORC)     ",
          "",
          " IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN",
          " YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER NEBIS SCRIPT",
          " DIRECTIVES.",
          "",
          " **** THE OFFENDING LINE IN THE DATA FILE IS: ****",
          line + std::string(72 - line.size(), ' '),
          "",
          "",
      } +
      kTerminating + kQuit;
  EXPECT_EQ(o.lines, expected);
}

// Every number prints something without a fault in its format list, and
// ends as its group says: fatal for 100 and below except 40 and for 401
// and above; the header only for 100 and below.
TEST_F(Outmsg, EveryNumberFormatsAndEndsAsItsGroup) {
  // Starts below zero and runs past 470, so that numbers outside the rows are formatted as well.
  for (integer n = -3; n <= 480; ++n) {
    Outcome o;
    try {
      o = run(n, 1, 2, 3, 1.5, 2.5, "SOME TEXT");
    } catch (const std::invalid_argument& e) {
      // A bad format is recorded and the loop goes on, so one faulty message does not hide the
      // others.
      ADD_FAILURE() << "message " << n << ": " << e.what();
      continue;
    }
    // Message 40 has the header but returns; 101 to 400 return without it.
    const bool fatal = (n <= 100 && n != 40) || n >= 401;
    EXPECT_EQ(o.fatal, fatal) << n;
    ASSERT_FALSE(o.lines.empty()) << n;
    const bool header = o.lines.size() >= 2 && o.lines[1] == kHeader[1];
    EXPECT_EQ(header, n <= 100) << n;
    if (fatal) {
      // Without seven lines, the iterator below would point before the start of the vector.
      ASSERT_GE(o.lines.size(), 7U) << n;
      EXPECT_EQ(Lines(o.lines.end() - 7, o.lines.end()), kTerminating + kQuit) << n;
    }
  }
}

// A number without a row of its own prints its group's first message.
TEST_F(Outmsg, NumbersWithoutARowPrintTheirGroupsFirstMessage) {
  // The groups do not simply follow the numbers: 277 and 280 fall back to 301, but 281 and 300 to
  // 251.
  const struct {
    integer number, shown;
  } cases[] = {
      {0, 1},     {-7, 1},    {41, 1},    {100, 1},   {111, 101}, {200, 101}, {250, 201},
      {277, 301}, {280, 301}, {281, 251}, {300, 251}, {322, 301}, {350, 301}, {400, 301},
      {450, 401}, {471, 451}, {9999, 451},
  };
  for (const auto& c : cases) {
    // Both calls get the same values, so a difference in the lines can only come from the choice
    // of message.
    const Outcome a = run(c.number, 4, 5, 6, 7.0, 8.0, "X");
    const Outcome b = run(c.shown, 4, 5, 6, 7.0, 8.0, "X");
    EXPECT_EQ(a.lines, b.lines) << c.number;
    EXPECT_EQ(a.fatal, b.fatal) << c.number;
  }
}

// The values a row names, in its order: integers twice, texts cut to their
// widths, reals in their fields, the nearest integer of r1, asterisks for a
// value that does not fit.
TEST_F(Outmsg, ValuesInTheirFields) {
  const std::string text = "MAXIMUM_SNAPSHOT_FILE_NAME_OF_34_CHARS_AND_MORE_TO_FILL_SEVENTY_TWO_CHAR";
  // The expected line of message 215 is the whole text, which holds only if it fills the field
  // exactly.
  ASSERT_EQ(text.size(), 72U);
  // The field at is the index, from 0, of the compared line in the output, so one message can have
  // several rows. Message 20 cuts the text to 15 characters, 208 to 32. The value 1000 overflows a
  // field of three and gives ***. Halves round away from zero: r1 = 2.5 prints 3 and -2.5 prints
  // -3.
  const struct {
    integer number, i1, i2, i3;
    real r1, r2;
    std::size_t at;
    std::string line;
  } cases[] = {
      {104, 12, 0, 0, 0, 0, 1,
       " **** YOU HAVE ASKED FOR MORE THAN THE DIMENSIONED NUMBER OF OUTPUT CHANNELS (  12)! ****"},
      {104, 12, 0, 0, 0, 0, 3, " **** PLEASE ENSURE THAT NO PGB NUMBER GREATER THAN   12 IS REFERENCED! ****"},
      {6, 1000, 0, 0, 0, 0, 3, " **** YOU HAVE MORE THAN *** SUBSYSTEMS ! **** "},
      {20, 0, 0, 0, 0, 0, 3, " **** PROBLEM WRITING TO OUTPUT FILE : MAXIMUM_SNAPSHO ! ****"},
      {207, 4, 0, 0, 2.5, 0, 0, "      THE MAXIMUM PGB # SO FAR =  2.5000000    ."},
      {207, 4, 0, 0, 2.5, 0, 1, "      THIS WAS GENERATED DURING RUN #    4"},
      {208, 0, 0, 0, 0, 0, 1, " **** SNAPSHOT WRITTEN TO FILE: MAXIMUM_SNAPSHOT_FILE_NAME_OF_34"},
      {214, 0, 0, 0, 0, 0, 1, " **** SNAPSHOT WRITTEN TO FILE: MAXIMUM_SNAPSHOT_FILE_NAME_OF_34"},
      {215, 0, 0, 0, 0, 0, 0, text},
      {218, 0, 0, 0, 0.125, 0, 0, "   0.125000" + text.substr(0, 53)},
      {220, 0, 0, 0, 2.5, -0.000123, 1, "            2.50                                           -0.123E-03"},
      {227, 7, 42, 9, 0, 0, 0, "Current chatter in ss#  7 br#    42"},
      {231, 0, 0, 0, 4.5, 0, 0, " KARVO Version 4.50"},
      {232, 2024, 1, 5, 0, 0, 1, " KARVO AC & DC Simulation run on 2024-01-05"},
      {233, 7, 5, 9, 0, 0, 0, " The Current Time is  07:05:09"},
      {249, 1, 2, 3, 2.5, 0, 2, " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM   3 CONNECTED TO BUSSES:    1   2   3"},
      {249, 1, 2, 3, -2.5, 0, 2, " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM  -3 CONNECTED TO BUSSES:    1   2   3"},
      {408, 1, 2, 3, 2.5, 0, 3, " * ERROR IN ESYS65 CONNECTED TO NODES   1 ,  2 AND   3 IN SUBSYSTEM   3 *"},
      {318, 0, 0, 0, 0.25, 0, 1, " THIS CASE WILL START AT T =  0.250000     SECONDS"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.number, c.i1, c.i2, c.i3, c.r1, c.r2, text);
    // Stops before the indexing below if the message printed fewer lines than the row expects.
    ASSERT_GT(o.lines.size(), c.at) << c.number;
    EXPECT_EQ(o.lines[c.at], c.line) << c.number;
  }
  // The text is one 72-character field: a short one is padded, a longer one cut.
  EXPECT_EQ(run(215, 0, 0, 0, 0, 0, "short").lines, Lines{"short" + std::string(67, ' ')});
  EXPECT_EQ(run(215, 0, 0, 0, 0, 0, text + "_TAIL_BEYOND_72").lines, Lines{text});
}

// Which messages return, with or without the continuing end, and which
// shared pieces they print.
TEST_F(Outmsg, Endings) {
  Outcome o = run(40);
  EXPECT_FALSE(o.fatal);
  EXPECT_EQ(o.lines, kHeader + kContinuing);

  o = run(110);
  EXPECT_FALSE(o.fatal);
  EXPECT_EQ(o.lines, kContinuing);

  o = run(35, 0, 0, 0, 0, 0, "LINE");
  EXPECT_TRUE(o.fatal);
  // LINE is padded with 68 blanks to 72 characters, then two blank lines follow.
  const Lines offending = {"", " **** THE OFFENDING LINE IN THE DATA FILE IS: ****", "LINE" + std::string(68, ' '),
                           "", ""};
  EXPECT_EQ(o.lines, kHeader + offending + kTerminating + kQuit);

  o = run(263, 0, 0, 0, 230.0, 0.05);
  EXPECT_FALSE(o.fatal);
  EXPECT_EQ(o.lines, Lines{" FWAV22 MEASURING 230.00KV BUS DETECTS0.050 PU UNBALANCE"});
  // A single line with neither end block, where 264 below adds the continuing one.
  o = run(268, 4, 5, 6);
  EXPECT_EQ(o.lines, Lines{" **** SAFETY TURN OFF IN THYR25 BETWEEN NODES   4 AND   5 IN SS   6 !"});
  o = run(264);
  EXPECT_EQ(o.lines, Lines{" ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )"} + kContinuing);
  o = run(267, 4, 5, 6);
  EXPECT_EQ(Lines(o.lines.end() - 3, o.lines.end()), kContinuing);

  // 404: its own line and the limits, no overflow line, no offending line.
  o = run(404, 10, 5);
  EXPECT_TRUE(o.fatal);
  ASSERT_GE(o.lines.size(), 3U);
  EXPECT_EQ(o.lines[1],
            " **** YOU HAVE USED    10 LOCATIONS IN YOUR STOR ARRAY, BUT ONLY     5 ARE DIMENSIONED! ****");
  // The limits follow the message directly; in message 6 the overflow line stands between them.
  EXPECT_EQ(o.lines[3], " **** KARVO IS CURRENTLY DIMENSIONED AS FOLLOWS: ****");
  for (const std::string& l : o.lines) {
    EXPECT_EQ(l.find("DIMENSIONING EXCEEDED"), std::string::npos);
    EXPECT_EQ(l.find("OFFENDING"), std::string::npos);
  }

  // 464 to 470: no header, no text of their own, the overflow listing first.
  for (integer n : {464, 470}) {
    o = run(n, 0, 0, 0, 0, 0, "LINE");
    EXPECT_TRUE(o.fatal);
    ASSERT_GE(o.lines.size(), 2U);
    // The parentheses around Lines keep the commas in its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Lines(o.lines.begin(), o.lines.begin() + 2), (Lines{"", " **** DIMENSIONING EXCEEDED! ****"}));
  }
}

// Messages 106 and 107 each add one to imis, while 103 leaves it at 2. The count carries over
// between the calls, so their order matters.
TEST_F(Outmsg, SnapshotProblemsCountAsMisses) {
  run(106, 0, 0, 0, 0, 0, "snap.snp");
  EXPECT_EQ(misses::imis, 1);
  const Outcome o = run(107, 0, 0, 0, 0, 0, "old.snp");
  EXPECT_EQ(misses::imis, 2);
  EXPECT_EQ(o.lines[1], " **** INCOMPATIBLE SNAP-SHOT FILE old.snp    ! ****");
  run(103, 0, 0, 0, 0, 0, "x.map");
  EXPECT_EQ(misses::imis, 2);
}

// Three refused answers are answered; the fourth ends the simulation.
TEST_F(Outmsg, FourthRefusedAnswerTerminates) {
  const Lines refused = {"", " **** NON-VALID RESPONSE ****"};
  // The loop relies on imis being zero after SetUp, and take_lines empties the stream each time,
  // so that each pass sees one answer's lines only.
  for (int k = 1; k <= 3; ++k) {
    errhan();
    EXPECT_EQ(misses::imis, k);
    EXPECT_EQ(take_lines(), (refused + Lines{"", " **** PLEASE TRY AGAIN ****"}));
  }
  EXPECT_THROW(errhan(), AbnormalStop);
  // The fourth refusal is counted before the stop, and its lines are still in the stream after the
  // throw.
  EXPECT_EQ(misses::imis, 4);
  EXPECT_EQ(take_lines(),
            (refused + Lines{"", " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****", ""} + kTerminating + kQuit));
}

// The result is compared with dumlin itself and not with the literal, so the test holds whatever
// form the assignment gives the stored line.
TEST_F(Outmsg, LastDataLine) {
  fnames::dumlin = "  5  6 /";
  EXPECT_EQ(getdum(0), fnames::dumlin);
}

}  // namespace
}  // namespace karvo
