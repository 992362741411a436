/*
 * Runs the readers of the map-file sections on small files and checks the global tables they fill,
 * the keyword they stop at and the messages with which they refuse bad input. The readers share
 * one open file and the current keyword in fnames::section: rdcmnt moves on to a keyword line, and
 * a section reader then consumes the data below it. Node maps are appended to one table, and
 * karvo_nodelkup returns the base by which karvo_node and karvo_ssnum later find the entries of a
 * page instance. Tables have to be allocated before a reader runs, and the error tables rebuild
 * the whole state for each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/nodemap.h"
#include "engine/input/readers.h"
#include "tests/input/case_fixture.h"

namespace karvo {
namespace {

using MapTest = CaseTest;

// Reads every "MAP:" line of the open map file and returns the page bases.
std::vector<integer> read_node_maps(std::vector<integer>* subsystem_bases = nullptr) {
  std::vector<integer> bases;
  // karvo_nodelkup reads one instance and does not move to the next keyword, so rdcmnt is needed
  // both before the loop and at the end of each pass. The loop ends at the first keyword that is
  // not "MAP:".
  rdcmnt();
  while (fnames::section == "MAP:") {
    // Preset to -1, which is not among the expected bases, so an output left unset would show in
    // the comparison.
    integer page = -1;
    integer sub = -1;
    karvo_nodelkup(page, sub);
    bases.push_back(page);
    if (subsystem_bases != nullptr) subsystem_bases->push_back(sub);
    rdcmnt();
  }
  return bases;
}

TEST_F(MapTest, NodeMapsOfPageInstancesFollowEachOther) {
  allocate();
  open("case.map",
       "MAP: 'a.dta'\n"
       "1 2 3 4\n"
       "! an instance without nodes\n"
       "MAP: 'b.dta'\n"
       "2 0\n"
       "MAP: 'c.dta'\n"
       "2 5 1 2 0 4 5\n"
       "ENDCASE:\n");
  // Each instance stores its subsystem number, a 0 for ground and then its nodes, and its base is
  // the index of the 0. The first instance fills entries 1 to 4 and has base 2, the second has no
  // nodes but still takes entries 5 and 6, and the third starts at 7 and has base 8. Together that
  // makes 4 + 2 + 7 = 13 entries.
  EXPECT_EQ(read_node_maps(), (std::vector<integer>{2, 6, 8}));
  EXPECT_EQ(fnames::section, "ENDCASE:");
  EXPECT_EQ(nebisv3::nnode, 13);
  const integer expected[] = {1, 0, 3, 4, 2, 0, 2, 0, 1, 2, 0, 4, 5};
  for (integer k = 1; k <= 13; ++k) EXPECT_EQ(nebisv3::node(k), expected[k - 1]) << k;
  EXPECT_EQ(nebisv3::ss_ref_style, "OLD");
  EXPECT_EQ(nebisv3::nsubs, 0);
  // The line reader named the last data file.
  EXPECT_EQ(fnames::filename, "c.dta");
  // The subsystem is found in the entry just before the base, node(7), whichever local node is
  // asked for.
  EXPECT_EQ(karvo_ssnum(8, 3), 2);
}

TEST_F(MapTest, PerNodeSubsystemsTakeEntriesOfTheSubsystemMap) {
  allocate();
  open("case.map",
       "MAP: 'a.dta'\n"
       "0 3 1 2 3\n"
       "0 2 1 2 1\n"
       "MAP: 'b.dta'\n"
       "0 2 4 5\n"
       "3 2 2 1\n"
       "MAP: 'c.dta'\n"
       "0 0\n"
       "ENDCASE:\n");
  std::vector<integer> sub_bases;
  // With three, two and no nodes the instances take 5, 4 and 2 entries, so the second entries of
  // the blocks are 2, 7 and 11.
  EXPECT_EQ(read_node_maps(&sub_bases), (std::vector<integer>{2, 7, 11}));
  // a = 0 takes as many entries as there are subsystems; a = 3 three.
  EXPECT_EQ(sub_bases, (std::vector<integer>{0, 2, 5}));
  EXPECT_EQ(nebisv3::nsubs, 5);
  // ss = 0 without nodes is the one-subsystem style, with subsystem 0.
  EXPECT_EQ(nebisv3::ss_ref_style, "OLD");
  EXPECT_EQ(nebisv3::node(10), 0);
  EXPECT_EQ(nebisv3::nnode, 11);
  // testss holds the subsystems of the last per-node instance.
  EXPECT_EQ(nebisv3::testss(1), 2);
  EXPECT_EQ(nebisv3::testss(2), 1);
}

TEST_F(MapTest, SubsystemOfANodeFollowsTheStyleOfTheLastMapLine) {
  allocate();
  matrices();
  open("case.map", "MAP: 'a.dta'\n0 3 1 2 0\n0 2 2 1 2\nENDCASE:\n");
  EXPECT_EQ(read_node_maps(), (std::vector<integer>{2}));
  EXPECT_EQ(nebisv3::ss_ref_style, "NEW");
  // The second data line gives 2 subsystems and then one number for each node: 2, 1, 2. The lookup
  // therefore depends on the local node here, unlike the "OLD" style.
  EXPECT_EQ(karvo_ssnum(2, 1), 2);
  EXPECT_EQ(karvo_ssnum(2, 2), 1);
  integer g = -1;
  // Local node 2 is global node 2 in subsystem 1, so mbus(1) rises to 2 while mbus(2) is
  // untouched.
  karvo_node(2, 2, g);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(e_s0::mbus(1), 2);
  EXPECT_EQ(e_s0::mbus(2), 0);
  karvo_node(2, 3, g);  // sent to ground: no node count raised
  EXPECT_EQ(g, 0);
  EXPECT_EQ(e_s0::mbus(2), 0);
  // Base 0: the number is global and no subsystem is looked up.
  karvo_node(0, 7, g);
  EXPECT_EQ(g, 7);
  EXPECT_EQ(e_s0::mbus(1), 2);
  EXPECT_EQ(e_s0::mbus(2), 0);
}

struct MapErrorCase {
  // The data lines that follow a valid "MAP:" line; the test puts that line in front.
  const char* map;
  std::vector<std::string> lines;
};

TEST_F(MapTest, BadNodeMapsStopWithTheirMessage) {
  const std::string head = "MAP: 'a.dta'\n";
  // Bad node numbers are gathered, so "1 3 1 99 -2" reports 99 and -2 before the closing message,
  // whereas a bad count gives a single message. The count of 40 is checked against the table
  // before the values are read; otherwise "1 40 1 2" would report the end of the file, as "1 3 1
  // 2" does.
  const std::vector<MapErrorCase> cases = {
      {"3 2 1 2\n", {line({"Out of range subsystem #", 3})}},
      {"-1 2 1 2\n", {line({"Out of range subsystem #", -1})}},
      {"1 -1\n", {line({"Negative number of nodes: ", -1})}},
      {"1 3 1 99 -2\n",
       {line({"Invalid node number: ", 99}), line({"Invalid node number: ", -2}),
        line({"Errors occurred in PAGES section of map file"})}},
      {"1 40 1 2\n",
       {line({"Node map of the page instance does not fit the node map table (ND21):", 40, " nodes from entry", 2})}},
      {"0 2 1 2\n0 3 1 2\n", {line({"Out of range # of subsystems in map file", 3})}},
      {"0 2 1 2\n0 2 1 5\n", {line({"Out of range subsystem # in map file", 5})}},
      {"0 2 1 2\n0 1 1 2\n", {line({"Incorrect subsystem count in map file", 1})}},
      {"0 2 1 2\n9 2 1 2\n", {line({"Invalid # of subsystem map entries in map file: ", 9})}},
      {"SUBS:\n", {line({"Unexpected end of node mapping"})}},
      {"1 x 1\n", {line({"Error reading map file"})}},
      {"1 3 1 2\n", {line({"Unexpected End_Of_File"})}},
      {"0 2 1 2\n0 x\n", {line({"Error reading Subsystem information in map file"})}},
  };
  for (const MapErrorCase& c : cases) {
    SCOPED_TRACE(c.map);
    // The case before this one stopped part-way, so the state is rebuilt from the start: the reset
    // comes first, then the console is bound and emptied, and then the tables and the file are set
    // up.
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    allocate();
    open("case.map", head + c.map);
    rdcmnt();
    integer page = 0;
    integer sub = 0;
    expect_stop([&] { karvo_nodelkup(page, sub); }, c.lines, "NODELKUP");
    // The map file is quoted in the report.
    EXPECT_TRUE(has_line(" Map/snap file name: " + fnames::tnam.str()));
  }
}

TEST_F(MapTest, NodeMapTableFullBeforeAnyNode) {
  CaseDims d;
  // Three entries are just enough for the first instance: subsystem number, ground and one node.
  // The second has no nodes but would still need two entries, so it has to be refused.
  d.nnodes = 3;
  allocate(d);
  open("case.map", "MAP: 'a.dta'\n1 1 1\nMAP: 'b.dta'\n1 0\n");
  integer page = 0;
  integer sub = 0;
  rdcmnt();
  karvo_nodelkup(page, sub);
  EXPECT_EQ(nebisv3::nnode, 3);
  rdcmnt();
  expect_stop([&] { karvo_nodelkup(page, sub); }, {line({"Node map table is full (ND21):", 3})}, "NODELKUP");
}

TEST_F(MapTest, NumberingChecksEndTheRun) {
  allocate();
  open("case.map", "MAP: 'a.dta'\n1 2 3 4\nENDCASE:\n");
  integer g = 0;
  // Before the first "MAP:" line there is no page instance to ask.
  expect_stop([&] { karvo_ssnum(0, 1); },
              {line({"Subsystem of local node #", 1, " requested before the first MAP: line"})}, "SSNUM");
  // The map is read after the first refusal, because that check needs a state in which no "MAP:"
  // line has been seen.
  read_node_maps();
  // The captured text is emptied before the next expected stop, so that a message from an earlier
  // one cannot satisfy the check.
  out_.str("");
  expect_stop([&] { karvo_nodenum(2, -1); }, {line({"Negative node number encountered"})}, "NODENUM");
  out_.str("");
  // The instance has two nodes.
  expect_stop([&] { karvo_node(2, 3, g); },
              {line({"Local node #", 3, " is not a node of its page instance (node map base", 2, ")"})}, "NODENUM");
  out_.str("");
  // The limit is lowered after the map has been read, because the map reader itself refuses node
  // numbers that are too large. Local node 2 is global node 4, so the check in karvo_node is now
  // the one that fails.
  ndde::nd1 = 3;  // global node 4 no longer fits
  expect_stop([&] { karvo_node(2, 2, g); }, {line({"Branch node ", 2, "=>", 4, "is > ", 3})}, "KARVO_NODE");
  // The data file name is quoted.
  EXPECT_TRUE(has_line(" Data file name: " + std::string(fnames::filename.sub(1, 34)) + "..."));
}

TEST_F(MapTest, SubsystemNumberChecksInOrder) {
  allocate();
  struct Case {
    integer nmat;
    integer ss;
    std::vector<std::string> lines;
  };
  // The zero subsystem appears twice because its message depends on nmat: with 2 a second line
  // points to the map file, with 0 that line is absent.
  const std::vector<Case> cases = {
      {2, 3,
       {line({"Subsystem # ", 3, " is > max. subsystems to be used"}),
        line({"Check for missmatches in mapfile and datafiles"})}},
      {2, 0, {line({"Zero subsystem # encountered"}), line({"Check for missmatch between map file and datafile"})}},
      {0, 0, {line({"Zero subsystem # encountered"})}},
      {2, -4, {line({"Negative subsystem # encountered"})}},
  };
  for (const Case& c : cases) {
    out_.str("");
    int2::nmat = c.nmat;
    expect_stop([&] { karvo_checkssn(c.ss); }, c.lines, "CHECKSSN");
  }
  int2::nmat = 2;
  // The upper bound is inclusive: subsystem 2 is valid when nmat is 2.
  EXPECT_NO_THROW(karvo_checkssn(2));
  // Without a map file every node is in subsystem 1.
  fnames::tnam = "";
  // Starting from 0 shows that the lookup also raises nmat to 1.
  int2::nmat = 0;
  EXPECT_EQ(karvo_ssnum(0, 5), 1);
  EXPECT_EQ(int2::nmat, 1);
}

TEST_F(MapTest, NodeBeyondItsSubsystemsOwnMatrixIsRefused) {
  allocate(CaseDims{}, 1);
  open("case.map", "SUBSYSDIM:\n2 3 8\nMAP: 'a.dta'\n1 2 3 4\nENDCASE:\n");
  rdcmnt();
  // The sizes are read before matrices() is called, since the size of subsystem 1 is expected to
  // be the 3 given in the map file.
  karvo_readsubsysdim();
  matrices();
  ASSERT_EQ(e_s0::ss_matrix_size(1), 3);
  EXPECT_EQ(read_node_maps(), (std::vector<integer>{2}));
  integer g = 0;
  // Global node 3 equals the size of its subsystem and is still accepted; global node 4 below is
  // the first one beyond it.
  karvo_node(2, 1, g);
  EXPECT_EQ(e_s0::mbus(1), 3);
  expect_stop([&] { karvo_node(2, 2, g); },
              {line({"Node ", 4, " of subsystem ", 1, " is beyond its size", 3, " in SUBSYSDIM:"})}, "KARVO_NODE");
}

TEST_F(MapTest, SubsystemSizesAndMap) {
  allocate();
  start("case.map", "SUBSYSDIM:\n2 5 3\nSUBS:\n3 1 2 1\nEND:\n");
  karvo_readsubsysdim();
  EXPECT_EQ(e_s0::ssdim(1), 5);
  EXPECT_EQ(e_s0::ssdim(2), 3);
  // The reader leaves the next keyword current, and karvo_setsubs relies on that because no rdcmnt
  // comes between the two calls.
  EXPECT_EQ(fnames::section, "SUBS:");
  karvo_setsubs();
  EXPECT_EQ(nebisv3::subs(1), 1);
  EXPECT_EQ(nebisv3::subs(2), 2);
  EXPECT_EQ(nebisv3::subs(3), 1);
  EXPECT_EQ(fnames::section, "END:");
}

TEST_F(MapTest, RadioLinkListsAreAppended) {
  allocate();
  start("case.map", "RADIOLINKS:\n2 1 3\n1 2\nEND:\n");
  karvo_setradio();
  EXPECT_EQ(radiolinks::txrx(1), 1);
  EXPECT_EQ(radiolinks::txrx(2), 3);
  // The second data line continues after the two entries of the first instead of starting again at
  // entry 1.
  EXPECT_EQ(radiolinks::txrx(3), 2);
  EXPECT_EQ(fnames::section, "END:");
}

TEST_F(MapTest, PageStoragePresetsAndControlValues) {
  allocate();
  start("case.map",
        "STOL:\n2 T\nSTOC:\n1 (1.0, -1.0)\nSTOI:\n3 -7\n4 9\nSTOF:\n4 2.5D0\n"
        "CX:\n2 0.75\nCXMAP:\n3 1 2\n  5\nCXMAP:\n2 4 4\nEND:\n");
  // One call works through the STOL:, STOC:, STOI: and STOF: sections and stops at a keyword it
  // does not handle, which the next reader takes up. Each data line holds an index and its value.
  karvo_rdstox();
  EXPECT_TRUE(nebisv3::stol(2));
  EXPECT_EQ(nebisv3::stoc(1), complex(1.0, -1.0));
  EXPECT_EQ(nebisv3::stoi(3), -7);
  EXPECT_EQ(nebisv3::stoi(4), 9);
  EXPECT_EQ(nebisv3::stof(4), 2.5);
  EXPECT_EQ(fnames::section, "CX:");
  karvo_rdcxmapping();
  EXPECT_EQ(nebisv3::cx(2), 0.75);
  // The first list asks for three values and finds its third, 5, on the following line. The second
  // CXMAP: section is appended, so its two values land in entries 4 and 5.
  const integer lists[] = {1, 2, 5, 4, 4};
  for (integer k = 1; k <= 5; ++k) EXPECT_EQ(nebisv3::cxmap(k), lists[k - 1]) << k;
  EXPECT_EQ(fnames::section, "END:");
}

TEST_F(MapTest, OutputChannelsOfMultipleRunsAndChannelNames) {
  allocate();
  start("case.map", "MPGBS:\n2 3 1\n1 2\nPGBList:\nVoltage a\n! kept as a name\nI(br) [kA]\nEND:\n");
  // Each call takes one data line, a count followed by that many channels, so "2 3 1" sets mplt to
  // 2 and the channels to 3 and 1.
  karvo_rdmpgb();
  EXPECT_EQ(outppp::mplt, 2);
  EXPECT_EQ(outppp::mpgbi(1), 3);
  EXPECT_EQ(outppp::mpgbi(2), 1);
  // A further data line replaces the list; the call that meets the next
  // keyword reads nothing.
  ASSERT_EQ(fnames::section, "MPGBS:");
  karvo_rdmpgb();
  EXPECT_EQ(outppp::mplt, 1);
  EXPECT_EQ(outppp::mpgbi(1), 2);
  karvo_rdmpgb();
  EXPECT_EQ(outppp::mplt, 1);
  ASSERT_EQ(fnames::section, "PGBList:");
  karvo_rdpgblist();
  EXPECT_EQ(outppp::pgbname(1), "Voltage a");
  // Once the first name has been found, lines are taken as they stand, so a leading "!" does not
  // make this one a comment.
  EXPECT_EQ(outppp::pgbname(2), "! kept as a name");
  EXPECT_EQ(outppp::pgbname(3), "I(br) [kA]");
  // Three names are read and the fourth entry still holds its preset.
  EXPECT_EQ(outppp::pgbname(4), "PGB");
  // The section ends with its names.
  EXPECT_EQ(fnames::section, "END:");
}

struct SectionErrorCase {
  const char* text;
  // Called directly on the section, since start() already makes the keyword on the first line of
  // the text current.
  void (*reader)();
  std::vector<std::string> lines;
  const char* routine;
  integer mode;  // 2: the map file is quoted, 1: the data file, 0: neither
};

TEST_F(MapTest, BadSectionLinesStopWithTheirMessage) {
  // Where lists are appended, the limit applies to the running total: CXMAP: accepts four entries
  // and then refuses three more, and RADIOLINKS: accepts three and then refuses two, although the
  // later list would fit by itself. Bad values within a list are reported one by one before the
  // closing message, as with the 9 and -1 of SUBSYSDIM:.
  const std::vector<SectionErrorCase> cases = {
      {"SUBSYSDIM:\n3 1 1 1\n", karvo_readsubsysdim, {line({"Invalid number of subsystems specified: ", 3})},
       "READSSDIM", 2},
      {"SUBSYSDIM:\n2 9 -1\n", karvo_readsubsysdim,
       {line({"Subsystem dimension size is out of range: ", 9}),
        line({"Subsystem dimension size is out of range: ", -1}),
        line({"Errors occurred in SUBSYSDIM section of map file"})},
       "READSSDIM", 2},
      {"SUBSYSDIM:\nEND:\n", karvo_readsubsysdim, {line({"Unexpected end of subsystem mapping"})}, "READSSDIM", 2},
      {"SUBSYSDIM:\n2 x\n", karvo_readsubsysdim, {line({"Error reading SUBSYSDIM information in map file"})},
       "READSSDIM", 2},
      {"SUBS:\n4 1 2 5 0\n", karvo_setsubs,
       {line({"Invalid local subsystem number: ", 5}), line({"Errors occurred in SUBS section of map file"})},
       "SETSUBS", 2},
      {"SUBS:\n9 1\n", karvo_setsubs, {line({"Invalid # of local subsystems: ", 9})}, "SETSUBS", 2},
      {"RADIOLINKS:\n2 1 4\n", karvo_setradio,
       {line({"Invalid wireless radio link index: ", 4}),
        line({"Errors occurred in RADIOLINKS section of mapfile"})},
       "SET_RADIO", 2},
      {"RADIOLINKS:\n3 1 2 3\n2 1 2\n", karvo_setradio, {line({"Invalid # of wireless radio links: ", 2})},
       "SET_RADIO", 2},
      {"RADIOLINKS:\n1\n", karvo_setradio, {line({"Unexpected End_Of_File"})}, "SET_RADIO", 2},
      {"STOF:\n5 1.0\n", karvo_rdstox, {line({"STOF Dimension out of bounds in MAP file"})}, "RDSTOX", 0},
      {"STOL:\n0 T\n", karvo_rdstox, {line({"STOL Dimension out of bounds in MAP file"})}, "RDSTOX", 0},
      {"STOI:\n1 x\n", karvo_rdstox, {line({"Error while reading data"})}, "RDSTOX", 1},
      {"CX:\n6 1.0\n", karvo_rdcxmapping, {line({"CX Dimension out of bounds in MAP file"})}, "RDCXMAPPING", 0},
      {"CXMAP:\n0\n", karvo_rdcxmapping, {line({"CXMAP Dimension out of bounds in MAP file"})}, "RDCXMAPPING",
       0},
      {"CXMAP:\n4 1 1 1 1\nCXMAP:\n3 1 1 1\n", karvo_rdcxmapping,
       {line({"CXMAP Dimension out of bounds in MAP file"})}, "RDCXMAPPING", 0},
      {"CXMAP:\n3 1 6 0\n", karvo_rdcxmapping,
       {line({"Invalid control value index in CXMAP: ", 6}), line({"Invalid control value index in CXMAP: ", 0}),
        line({"CXMAP indices must lie in 1 ..", 5, " (ND16)"})},
       "RDCXMAPPING", 0},
      {"MPGBS:\n11 1\n", karvo_rdmpgb, {line({"Invalid # of output channels in MPGBS: ", 11, " (at most", 10, ")"})},
       "RDMPGB", 1},
      {"MPGBS:\n2 1 4\n", karvo_rdmpgb,
       {line({"Invalid output channel index in MPGBS: ", 4}), line({"Output channel indices must lie in 1 ..", 3})},
       "RDMPGB", 1},
      {"PGBList:\nonly one name\n", karvo_rdpgblist, {line({"Unexpected End_Of_File"})}, "RDPGBLIST", 1},
      // PGBS = 3. One name too few: the next section is not taken as a name.
      {"PGBList:\nV a\nV b\nMAP: page.dta\n", karvo_rdpgblist,
       {line({"PGBList: expected 3 channel names (PGBS = 3), found the section line: MAP: page.dta"})}, "RDPGBLIST",
       1},
      // A first name with "C" in column 1 is a comment line.
      {"PGBList:\nCurrent a\nV b\nV c\nENDPAGE:\n", karvo_rdpgblist,
       {line({"PGBList: expected 3 channel names (PGBS = 3), found the section line: ENDPAGE:"})}, "RDPGBLIST",
       1},
      {"PGBList:\nMAP: page.dta\n", karvo_rdpgblist,
       {line({"PGBList: expected 3 channel names (PGBS = 3), found the section line: MAP: page.dta"})}, "RDPGBLIST",
       1},
      {"PGBList:\nV a\nV b\nV c\nV d\nEND:\n", karvo_rdpgblist,
       {line({"PGBList: more channel names than PGBS = 3: V d"})}, "RDPGBLIST", 1},
  };
  for (const SectionErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    allocate();
    start("case.map", c.text);
    expect_stop(c.reader, c.lines, c.routine);
    // Comparing with the mode checks both ways: the quoted file name has to appear for its own
    // mode and has to be absent for the others.
    EXPECT_EQ(has_line(" Map/snap file name: " + fnames::tnam.str()), c.mode == 2);
    EXPECT_EQ(has_line(" Data file name: " + std::string(fnames::filename.sub(1, 34)) + "..."), c.mode == 1);
  }
}

}  // namespace
}  // namespace karvo
