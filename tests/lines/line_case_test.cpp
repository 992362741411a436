// Line sections read by the case input driver from a page's data file:
// page-local subsystems through the subsystem map, page-local nodes through
// the node map, and the line joining the two subsystems in the network
// solution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/network/line_update.h"
#include "engine/network/network.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"
#include "tests/input/case_input_fixture.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

using LineCaseTest = CaseInputTest;

// One page whose local node 1 is node 1 of subsystem 1 and local node 2
// node 1 of subsystem 2; the page's local subsystems 1 and 2 are the global
// subsystems 2 and 1 (the map swaps them).
std::string map_file(const std::string& dims = "") {
  return "DIMENSIONS:\n NODES = 3\n SUBSYS = 2\n BRANCHES = 2\n NNODES = 10\n SUBSYSPAGE = 4\n PGBS = 1\n"
         " MAXMODES = 1\n TLINES = 1\n TRAVWAVES = 8\n TRANSFORMS = 1\n NUMMODES = 1\n TLINES-TOTAL = 1\n" +
         dims +
         "PARAMETERS:\n TIME_STEP = 50e-6\n FINISH_TIME = 0.001\n PRINT_STEP = 50e-6\n"
         "SUBSYSDIM:\n 2 3 3\n"
         "SUBS:\n 2 2 1\n"
         "MAP: 'line.dta'\n 0 2 1 1\n 0 2 1 2\n"
         "ENDCASE:\n";
}

// A source of 1 kV behind 400 ohm at local node 1, the line from local node
// 1 (page subsystem 2, global 1) to local node 2 (page subsystem 1, global
// 2), open at its far end; travel time 3 steps.
std::string page(const std::string& first = " 1 0 2 1 60.0 60.0 1.0 1e-8 0.0\n", const std::string& tau = "0.15000000001") {
  return "BRANCHES:\n 0 1 RE 400.0 1.0 /\n"
         "TLINES:\n"
         "! inline Bergeron line: n, -, k, m, Flow, Fhigh, length, T1, T2\n" +
         first + " 1 2 " + tau + " 400.0 0.0 0.0 1.0\n" + "DATADSD:\nDATADSO:\nENDPAGE:\n";
}

TEST_F(LineCaseTest, PageLineJoinsTwoSubsystemsInTheNetworkSolution) {
  map(map_file());
  dir_.file("line.dta", page());
  ASSERT_TRUE(read_case()) << console();
  EXPECT_EQ(e_s7::line, 1);
  EXPECT_EQ(e_s7::kss(1), 1);
  EXPECT_EQ(e_s7::mss(1), 2);
  EXPECT_EQ(e_s7::knode(1), 1);
  EXPECT_EQ(e_s7::mnode(1), 1);
  EXPECT_EQ(e_s0::mbus(1), 1);
  EXPECT_EQ(e_s0::mbus(2), 1);
  EXPECT_EQ(fnames::iunit, 49);

  for (integer ss = 1; ss <= 2; ++ss) {
    e_s8::mxinv(ss) = 1;
    options::rmchatter(ss) = false;
    temp1::stabck(ss) = false;
  }
  std::vector<real> vk;
  std::vector<real> vm;
  try {
    nettest::run(6, {}, [&](integer) {
      vk.push_back(e_s0::vdc(1, 1));
      vm.push_back(e_s0::vdc(1, 2));
    });
  } catch (const AbnormalStop&) {
    FAIL() << console();
  }
  const std::vector<real> want = {0, 0, 0, 1, 1, 1, 1};
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(vm[k], want[k], 1e-6) << k;
    EXPECT_NEAR(vk[k], k < 6 ? 0.5 : 1.0, 1e-6) << k;
  }
}

// A second run reads the lines again into the same tables: the same
// counts, and the travel-time warning again but not its summary (the
// pre-scan counted the short travel time once, for the first run).
TEST_F(LineCaseTest, SecondRunReadsTheLinesAgain) {
  map(map_file());
  dir_.file("line.dta", page(" 1 0 2 1 60.0 60.0 1.0 1e-8 0.0\n", "0.03"));
  ASSERT_TRUE(read_case(1)) << console();
  EXPECT_NE(console().find("For better accuracy"), std::string::npos) << console();
  clear_console();
  ASSERT_TRUE(read_case(2)) << console();
  EXPECT_EQ(e_s7::line, 1);
  EXPECT_EQ(e_s7::ntwbufu, 1);
  EXPECT_NE(console().find("Time step is too large"), std::string::npos) << console();
  EXPECT_EQ(console().find("For better accuracy"), std::string::npos) << console();
}

// Local subsystem numbers of a page are checked: 0 stops in the subsystem
// mapping of the line, one beyond the case's subsystems in the check.
TEST_F(LineCaseTest, PageSubsystemsAreMappedAndChecked) {
  struct Case {
    const char* first;
    const char* said;
    const char* routine;
  };
  const Case cases[] = {
      {" 1 0 0 1 60.0 60.0 1.0 1e-8 0.0\n", " ERROR: DSLINT: Zero subsystem number in TLine data", "DSLINTSSN"},
      {" 1 0 3 1 60.0 60.0 1.0 1e-8 0.0\n", " Zero subsystem # encountered", "CHECKSSN"},
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    clear_console();
    fnames::inam = "case.map";
    map(map_file());
    dir_.file("line.dta", page(c.first));
    EXPECT_FALSE(read_case()) << c.first;
    EXPECT_NE(console().find(c.said), std::string::npos) << console();
    expect_stop_quoting(std::string(c.first).substr(0, std::string(c.first).size() - 1), c.routine);
  }
}

}  // namespace
}  // namespace karvo
