// A two-page case read from end to end through the case input driver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/input/readdata.h"
#include "tests/input/case_fixture.h"

namespace karvo {
namespace {

// The second page spreads over both subsystems: its resistor ends up at node 4 of subsystem 1 and
// its inductor at node 1 of subsystem 2, which the matrix checks below rely on.
const char* const kCaseMap =
    "DIMENSIONS:\n"
    " NODES = 6\n"
    " SUBSYS = 2\n"
    " BRANCHES = 8\n"
    " NNODES = 20\n"
    " SUBSYSPAGE = 4\n"
    " PGBS = 2\n"
    "PARAMETERS:\n"
    " TIME_STEP = 50e-6\n"
    " FINISH_TIME = 0.01\n"
    " PRINT_STEP = 1e-4\n"
    "SUBSYSDIM:\n"
    "2 6 6\n"
    "SUBS:\n"
    "2 1 2\n"
    "MAP: 'page_a.dta'\n"
    "1 3 1 2 3\n"
    "MAP: 'page_b.dta'\n"
    "0 3 4 1 0\n"
    "0 2 1 2 2\n"
    "PGBList:\n"
    "Va\n"
    "Ib\n"
    "ENDCASE:\n";

const char* const kPageA =
    "VOLTAGES:\n"
    "1 10.0\n"
    "BRANCHES:\n"
    "1 2 RL 2.0 0.005 /\n"
    "2 3 RLC 1.0 0.003 15.0 /\n"
    "3 0 C 20.0 /\n"
    "1 3 S /\n"
    "ENDPAGE\n";

const char* const kPageB =
    "BRANCHES:\n"
    "1 0 R 100 /\n"
    "2 3 L 0.1 /\n"
    "ENDPAGE\n";

class ReadCaseTest : public CaseTest {
 protected:
  // Only run 1 carries the first-run flag. The unit number is set before each read, and the test
  // checks that the driver hands it back unchanged.
  void read_run(integer run) {
    fnames::inam = "case.map";
    assorc::input = "DATA";
    ctrl::mmm = run;
    ctrl::firstrun = run == 1 ? 1 : 0;
    fnames::iunit = 49;
    karvo_readdata();
  }
  real gm(integer i, integer j, integer ss) {
    FView<real, 2> v;
    e_s0::assign_gm_ptr(ss, v);
    return v(i, j);
  }
};

TEST_F(ReadCaseTest, TwoPagesThroughTheDriverOnTwoRuns) {
  file("case.map", kCaseMap);
  file("page_a.dta", kPageA);
  file("page_b.dta", kPageB);
  // Nothing is reset between the runs, so counters or matrices that kept growing would show up in
  // run 2.
  for (integer run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_NO_THROW(read_run(run)) << out();
    EXPECT_EQ(fnames::iunit, 49);
    const real dt = e_s1::delt;
    ASSERT_DOUBLE_EQ(dt, 50e-6);
    // Branch numbers start again in every run.
    EXPECT_EQ(int2::insb(1), 5);
    // Subsystem 1 holds the four branches of page A and the resistor of page B, which makes 5;
    // only the inductor falls to subsystem 2.
    EXPECT_EQ(int2::insb(2), 1);
    EXPECT_EQ(branches::nsw(1), 1);
    EXPECT_EQ(branches::brnsw(1, 1), 4);
    EXPECT_EQ(e_s0::mbus(1), 4);
    EXPECT_EQ(e_s0::mbus(2), 1);
    EXPECT_EQ(e_s0::vdc(1, 1), 10.0);
    // With a 50 us step, 2L/dt is 200, so g1 is 1/202. Capacitances are in microfarads: 20 gives
    // dt/2C = 1.25 and g3 = 0.8.
    const real g1 = 1.0 / (2.0 + 2 * 0.005 / dt);
    const real g2 = 1.0 / (1.0 + 2 * 0.003 / dt + dt / (2 * 15e-6));
    const real g3 = 1.0 / (dt / (2 * 20e-6));
    EXPECT_NEAR(branches::geq(1, 1), g1, 1e-15);
    EXPECT_NEAR(branches::geq(2, 1), g2, 1e-15);
    EXPECT_NEAR(branches::geq(3, 1), g3, 1e-12);
    // The initial voltage of node 1 splits over the inductor part of 1 -> 2.
    EXPECT_NEAR(branches::v12l(1, 1), g1 * (2 * 0.005 / dt) * 10.0, 1e-12);
    // The matrices are formed afresh in every run, not added to.
    EXPECT_NEAR(gm(1, 2, 1), g1, 1e-15);
    EXPECT_NEAR(gm(2, 3, 1), g2, 1e-15);
    // The diagonal holds only what goes to ground: g2 also ends at node 3 but isn't added here.
    EXPECT_NEAR(gm(3, 3, 1), g3, 1e-12);
    EXPECT_EQ(gm(1, 3, 1), 0.0);  // the switch is not stamped
    EXPECT_NEAR(gm(4, 4, 1), 0.01, 1e-15);
    EXPECT_NEAR(gm(1, 1, 2), dt / (2 * 0.1), 1e-15);
    EXPECT_EQ(outppp::pgbname(2), "Ib");
  }
}

}  // namespace
}  // namespace karvo

