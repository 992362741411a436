// Matrix completion and triangularization of one subsystem: the factors
// against a dense reference factorization, refactorization from the start
// row, the switch branches, and the checks with their reports.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/network/factor_lists.h"
#include "engine/network/network.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

class Triangularization : public NetworkTest {
 protected:
  // A 3 x 3 grid of resistors (nodes numbered row by row), grounded at two
  // corners, with a diagonal link and a switch between nodes 5 and 8:
  // elimination in this order creates fill-in.
  void grid(real switch_g = 0.5) {
    ASSERT_TRUE(allocate(Dims{.nodes = 10, .subsystems = 1, .branches = 20}, 50e-6));
    set_nodes(1, 9);
    auto r = [](integer f, integer t, real ohm) { add_branch(1, Branch{.from = f, .to = t, .r = ohm}); };
    r(1, 2, 1.0);
    r(2, 3, 2.0);
    r(4, 5, 1.5);
    r(5, 6, 3.0);
    r(7, 8, 1.2);
    r(8, 9, 2.5);
    r(1, 4, 4.0);
    r(4, 7, 0.8);
    r(2, 5, 1.1);
    r(5, 8, 2.2);
    r(3, 6, 0.9);
    r(6, 9, 1.7);
    r(3, 7, 5.0);
    r(1, 0, 10.0);
    r(9, 0, 20.0);
    sw_ = add_branch(1, Branch{.from = 5, .to = 8, .sw = true});
    branches::geq(sw_, 1) = switch_g;
    e_s0::ggin(6, 1) = 0.25;
    karvo_buildgm();
  }

  void expect_factors_match(const Dense& reference, integer from_row = 1) {
    const Dense f = factors_of(1);
    for (integer r = from_row; r <= f.n; ++r)
      for (integer c = 1; c <= f.n; ++c)
        if (in_pattern(1, r, c)) {
          EXPECT_NEAR(f(r, c), reference(r, c), 1e-12 * (1.0 + std::abs(reference(r, c)))) << r << "," << c;
        }
  }

  integer sw_ = 0;
};

TEST_F(Triangularization, CompletedTwoNodeMatrixAndItsFirstRow) {
  ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
  set_nodes(1, 2);
  add_branch(1, Branch{.from = 1, .to = 2, .r = 1.0});
  add_branch(1, Branch{.from = 1, .to = 0, .r = 10.0});
  karvo_buildgm();
  EXPECT_DOUBLE_EQ(e_s0::gm(1, 1, 1), 1.1);
  EXPECT_DOUBLE_EQ(e_s0::gm(1, 2, 1), 1.0);
  EXPECT_DOUBLE_EQ(e_s0::gm(2, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(e_s0::gm(2, 2, 1), 1.0);
  EXPECT_DOUBLE_EQ(ideal::gms(1, 1), 0.1);
  EXPECT_DOUBLE_EQ(ideal::gms(2, 1), 0.0);

  // Working row 1 is (1.1 + ggin(1), -1); the factors store the reciprocal
  // pivot and U(1, 2) = -1 / pivot.
  e_s0::ggin(1, 1) = 0.5;
  ctrl::iii = 1;
  itriang(1);
  EXPECT_DOUBLE_EQ(e_s0::rdc(1, 1, 1), 1.0 / 1.6);
  EXPECT_DOUBLE_EQ(e_s0::rdc(1, 2, 1), -1.0 / 1.6);
  EXPECT_DOUBLE_EQ(e_s0::rdc(2, 1, 1), -1.0);
  EXPECT_DOUBLE_EQ(e_s0::rdc(2, 2, 1), 1.0 / (1.0 - 1.0 / 1.6));
  EXPECT_EQ(e_s8::mxinv(1), 3);
  EXPECT_EQ(int2::ntriang(1), 1);
  EXPECT_TRUE(temp1::stabck(1));
}

TEST_F(Triangularization, FactorsAndSubstitutionSolveTheWorkingMatrix) {
  grid();
  const Dense a = working_matrix(1);
  ctrl::iii = 1;
  itriang(1);
  expect_factors_match(reference_factors(a));
  // The pattern holds the fill-in: eliminating node 1 links nodes 2 and 4.
  EXPECT_TRUE(in_pattern(1, 2, 4));
  EXPECT_TRUE(in_pattern(1, 4, 2));
  EXPECT_FALSE(in_pattern(1, 1, 9));

  std::vector<real> b(10);
  for (integer i = 1; i <= 9; ++i) b[i] = std::sin(1.0 + i);
  for (integer i = 1; i <= 9; ++i) e_s0::ca(i) = b[i];
  slvnew(1, 0.0, 0, 0, 0);
  for (integer r = 1; r <= 9; ++r) {
    real s = 0.0;
    for (integer c = 1; c <= 9; ++c) s += a(r, c) * spcial::vdcnew(c);
    EXPECT_NEAR(s, b[r], 1e-12) << r;
  }
}

// A meshed network whose elimination fills in over several levels (a fill
// position itself bringing further fill): the pattern must be closed under
// elimination (every lower entry g of row r brings row g's upper columns
// into row r), hold every non-zero of the dense reference factors, and the
// factors must equal them.
TEST_F(Triangularization, MeshedNetworkPatternIsClosedAndFactorsMatch) {
  constexpr integer n = 60;
  ASSERT_TRUE(allocate(Dims{.nodes = n, .subsystems = 1, .branches = 300, .sparsity = 4000}, 50e-6));
  set_nodes(1, n);
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<integer>((seed >> 16) & 0x7fff);
  };
  for (integer k = 1; k < n; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = 1.0 + 0.01 * k});
  for (integer k = 0; k < 90; ++k) {
    const integer f = 1 + next() % n;
    const integer t = 1 + next() % n;
    if (f != t) add_branch(1, Branch{.from = f, .to = t, .r = 0.5 + 0.001 * next()});
  }
  for (integer k = 1; k <= n; k += 7) add_branch(1, Branch{.from = k, .to = 0, .r = 3.0});
  karvo_buildgm();
  const Dense a = working_matrix(1);
  ctrl::iii = 1;
  itriang(1);
  const Dense ref = reference_factors(a);
  expect_factors_match(ref);
  for (integer r = 1; r <= n; ++r)
    for (integer g = 1; g < r; ++g) {
      if (!in_pattern(1, r, g)) continue;
      for (integer c = g + 1; c <= n; ++c)
        if (in_pattern(1, g, c)) {
          EXPECT_TRUE(in_pattern(1, r, c)) << r << "," << c << " from " << g;
        }
    }
  for (integer r = 1; r <= n; ++r)
    for (integer c = 1; c <= n; ++c)
      if (r != c && ref(r, c) != 0.0) {
        EXPECT_TRUE(in_pattern(1, r, c)) << r << "," << c;
      }
}

// A chain of resistors (node k to k + 1, every node grounded through its
// own resistor) has a tridiagonal factor: the substitution takes the band
// sweep, which must solve the working matrix and give bit for bit what the
// general row-list sweep gives. The grid's fill-in is no band.
TEST_F(Triangularization, TridiagonalFactorSweepEqualsTheGeneralOne) {
  const integer n = 12;
  ASSERT_TRUE(allocate(Dims{.nodes = n, .subsystems = 1, .branches = 2 * n}, 50e-6));
  set_nodes(1, n);
  for (integer k = 1; k < n; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.5 + 0.1 * k});
  for (integer k = 1; k <= n; ++k) add_branch(1, Branch{.from = k, .to = 0, .r = 3.0 + k});
  karvo_buildgm();
  const Dense a = working_matrix(1);
  ctrl::iii = 1;
  itriang(1);
  factor_lists::RowLists& rows = factor_lists::of(1);
  ASSERT_TRUE(rows.tridiagonal);

  // Right-hand sides: a smooth one, and ones whose rows meet zero values
  // of both signs (the band sweep must give the general sweep's sign of
  // every zero), a not-a-number among them.
  const real nan = std::numeric_limits<real>::quiet_NaN();
  const std::vector<std::function<real(integer)>> rhs = {
      [](integer i) { return std::sin(0.7 * i) * 1e3; },
      [](integer i) { return i % 2 == 1 ? 0.0 : -0.0; },
      [](integer) { return -0.0; },
      [](integer i) { return i == 5 ? 1.0 : (i > 6 ? -0.0 : 0.0); },
      [nan](integer i) { return i == 9 ? nan : (i % 3 == 0 ? -0.0 : 0.0); },
  };
  auto solve = [&](const std::function<real(integer)>& b) {
    for (integer i = 1; i <= n; ++i) e_s0::ca(i) = b(i);
    slvnew(1, 0.0, 0, 0, 0);
    std::vector<std::uint64_t> v(n + 1);
    for (integer i = 1; i <= n; ++i) v[i] = std::bit_cast<std::uint64_t>(spcial::vdcnew(i));
    return v;
  };
  std::vector<std::vector<std::uint64_t>> band;
  for (const auto& b : rhs) band.push_back(solve(b));
  for (integer r = 1; r <= n; ++r) {
    real s = 0.0;
    for (integer c = 1; c <= n; ++c) s += a(r, c) * std::bit_cast<real>(band[0][c]);
    EXPECT_NEAR(s, std::sin(0.7 * r) * 1e3, 1e-9) << r;
  }
  rows.tridiagonal = false;  // the general sweep over the same lists
  for (std::size_t k = 0; k < rhs.size(); ++k) {
    const std::vector<std::uint64_t> general = solve(rhs[k]);
    for (integer i = 1; i <= n; ++i) EXPECT_EQ(band[k][i], general[i]) << "right-hand side " << k << ", node " << i;
  }

  reset_process_state();
  grid();
  ctrl::iii = 1;
  itriang(1);
  EXPECT_FALSE(factor_lists::of(1).tridiagonal);
}

TEST_F(Triangularization, RefactorizationFromTheStartRowEqualsAFullOne) {
  grid();
  ctrl::iii = 1;
  itriang(1);
  set_switch(1, sw_, 3.5);
  EXPECT_EQ(e_s8::mxinv(1), 5);
  itriang(1);
  const Dense partial = factors_of(1);
  for (integer i = 1; i <= 9; ++i) e_s0::ca(i) = 1.0 / i;
  slvnew(1, 0.0, 0, 0, 0);
  std::vector<real> v_partial(10);
  for (integer i = 1; i <= 9; ++i) v_partial[i] = spcial::vdcnew(i);

  e_s8::mxinv(1) = 1;
  itriang(1);
  const Dense full = factors_of(1);
  EXPECT_EQ(partial.a, full.a);  // bitwise, every position
  slvnew(1, 0.0, 0, 0, 0);
  for (integer i = 1; i <= 9; ++i) EXPECT_EQ(spcial::vdcnew(i), v_partial[i]) << i;
  expect_factors_match(reference_factors(working_matrix(1)));
}

// A first factorization of tables that nothing has written since they
// were cleared visits only the positions of the fill pattern; one of
// written tables (here: holding the factors of the first) visits them all.
// Both must leave the same factor matrix, to the sign of every zero, the
// same pattern and the same sparse lists.
TEST_F(Triangularization, FirstFactorizationOfClearTablesEqualsOneOfWrittenTables) {
  grid();
  struct Result {
    std::vector<std::uint64_t> rdc;
    std::vector<bool> pattern;  // temfil
    std::vector<integer> lists;
  };
  auto factorize = [] {
    ctrl::iii = 0;  // with the ungrounded check
    itriang(1);
    Result out;
    for (real x : factors_of(1).a) out.rdc.push_back(std::bit_cast<std::uint64_t>(x));
    FView<logical, 2> temfil;
    e_s0::assign_temfil_ptr(1, temfil);
    for (integer r = 1; r <= 9; ++r) {
      for (integer c = 1; c <= 9; ++c) out.pattern.push_back(temfil(r, c));
      for (integer k = sparse::ubegin(r, 1); k <= sparse::uend(r, 1); ++k) out.lists.push_back(sparse::ucol(k, 1));
      out.lists.push_back(0);
      for (integer k = sparse::lbegin(r, 1); k <= sparse::lend(r, 1); ++k) out.lists.push_back(sparse::lcol(k, 1));
      out.lists.push_back(0);
    }
    return out;
  };
  ASSERT_TRUE(e_s0::factors_clear(1));
  const Result clear = factorize();
  EXPECT_FALSE(e_s0::factors_clear(1));
  EXPECT_TRUE(in_pattern(1, 2, 4));  // fill-in, loaded as -0 - 0 by both

  int2::ntriang(1) = 0;
  e_s8::mxinv(1) = 1;
  factor_lists::reset_state();
  const Result written = factorize();
  EXPECT_EQ(clear.rdc, written.rdc);
  EXPECT_EQ(clear.pattern, written.pattern);
  EXPECT_EQ(clear.lists, written.lists);
  expect_factors_match(reference_factors(working_matrix(1)));
}

// The completion of gm keeps the positions of filled it gathered for the
// first factorization. Once the matrices have been cleared and filled anew
// (as a snapshot start does, with gm completed already and no completion
// of its own) those positions describe another network: the factorization
// must take the pattern of the tables as they are now.
TEST_F(Triangularization, FirstFactorizationAfterANewClearTakesThePatternOfTheNewTables) {
  grid();
  integer status = 0;
  e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
  ASSERT_EQ(status, 0);
  int2::insb(1) = 0;
  branches::nsw(1) = 0;
  e_s0::ggin(6, 1) = 0.0;
  // A chain 1 - 2 - ... - 9 grounded at both ends: positions such as
  // (3, 4) that the grid lacks, and none of the grid's fill-in.
  for (integer i = 1; i < 9; ++i) add_branch(1, Branch{.from = i, .to = i + 1, .r = 1.0 + 0.25 * i});
  add_branch(1, Branch{.from = 1, .to = 0, .r = 3.0});
  add_branch(1, Branch{.from = 9, .to = 0, .r = 7.0});
  FView<real, 2> gm;
  e_s0::assign_gm_ptr(1, gm);
  for (integer c = 1; c <= 9; ++c) {
    real sum = 0.0;
    for (integer r = 1; r <= 9; ++r) sum += gm(r, c);
    gm(c, c) = sum;
  }
  ASSERT_TRUE(e_s0::factors_clear(1));
  ctrl::iii = 0;
  itriang(1);
  for (integer r = 1; r <= 9; ++r)
    for (integer c = 1; c <= 9; ++c) EXPECT_EQ(in_pattern(1, r, c), r == c || std::abs(r - c) == 1) << r << "," << c;
  EXPECT_TRUE(factor_lists::of(1).tridiagonal);
  expect_factors_match(reference_factors(working_matrix(1)));
}

TEST_F(Triangularization, SwitchBranchesTouchOnlyRowsFromTheStartRow) {
  ASSERT_TRUE(allocate(Dims{.nodes = 10, .branches = 20}, 50e-6));
  set_nodes(1, 10);
  for (integer i = 1; i < 10; ++i) add_branch(1, Branch{.from = i, .to = i + 1, .r = 1.0 + 0.1 * i});
  add_branch(1, Branch{.from = 1, .to = 0, .r = 2.0});
  const integer to_ground = add_branch(1, Branch{.from = 5, .to = 0, .sw = true});
  const integer across = add_branch(1, Branch{.from = 3, .to = 8, .sw = true});
  branches::geq(to_ground, 1) = 0.1;
  branches::geq(across, 1) = 0.2;
  karvo_buildgm();
  ctrl::iii = 1;
  itriang(1);
  const Dense before = factors_of(1);
  const Dense old_matrix = working_matrix(1);

  // A switch at node 5 changed with the start row at 7: neither end is 7
  // or higher, so the refactorized rows do not see it.
  branches::geq(to_ground, 1) = 4.0;
  e_s8::mxinv(1) = 7;
  itriang(1);
  const Dense after = factors_of(1);
  EXPECT_EQ(after.a, before.a);

  // The branch from 3 to 8 with the start row at 6: only row 8 gets the new
  // conductance (on its diagonal and at column 3); rows 1 .. 5 keep the
  // factors of the old matrix.
  branches::geq(across, 1) = 0.7;
  e_s8::mxinv(1) = 6;
  itriang(1);
  Dense hybrid = working_matrix(1);
  for (integer c = 1; c <= 10; ++c)
    for (integer r = 1; r <= 5; ++r) hybrid(r, c) = old_matrix(r, c);
  const Dense reference = reference_factors(hybrid);
  const Dense f = factors_of(1);
  for (integer r = 1; r <= 5; ++r)
    for (integer c = 1; c <= 10; ++c) EXPECT_EQ(f(r, c), before(r, c)) << r << "," << c;
  for (integer r = 6; r <= 10; ++r)
    for (integer c = 1; c <= 10; ++c)
      if (in_pattern(1, r, c)) {
        EXPECT_NEAR(f(r, c), reference(r, c), 1e-12) << r << "," << c;
      }
}

TEST_F(Triangularization, OneNodeSubsystem) {
  ASSERT_TRUE(allocate(Dims{.nodes = 1}, 50e-6));
  set_nodes(1, 1);
  add_branch(1, Branch{.from = 1, .to = 0, .r = 4.0});
  karvo_buildgm();
  ctrl::iii = 0;
  itriang(1);
  EXPECT_DOUBLE_EQ(e_s0::rdc(1, 1, 1), 4.0);
  EXPECT_EQ(sparse::ubegin(1, 1), sparse::uend(1, 1) + 1);
  EXPECT_EQ(sparse::lbegin(1, 1), sparse::lend(1, 1) + 1);
  EXPECT_EQ(e_s8::mxinv(1), 2);
}

// The only path to ground is an open switch of conductance g: in step 0 the
// subsystem is refused when g is at most 1e-8 S.
class UngroundedSubsystem : public Triangularization, public ::testing::WithParamInterface<real> {};

TEST_P(UngroundedSubsystem, StopsInStepZeroOnlyWithoutAPathToGround) {
  const real g = GetParam();
  ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
  set_nodes(1, 2);
  add_branch(1, Branch{.from = 1, .to = 2, .r = 1.0});
  const integer sw = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
  branches::geq(sw, 1) = g;
  branches::geqd(sw, 1) = g;
  if (g < 1e-8) {
    EXPECT_THROW(run_step(0, 10), AbnormalStop);
    const std::string out = console();
    EXPECT_NE(out.find(free_line({std::string_view("ERROR: Ungrounded subsystem: "), integer{1}}) + "\n" +
                       free_line({std::string_view("Check for open switch in ground path")}) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KARVO by ITRIANG"), std::string::npos);
  } else {
    EXPECT_NO_THROW(run_step(0, 10));
    EXPECT_EQ(console(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(OpenSwitch, UngroundedSubsystem, ::testing::Values(1e-9, 1e-6));

TEST_F(Triangularization, ZeroPivotStopsWithTheSingularityReport) {
  // Nodes 1 and 2 joined only to each other: row 2 reduces to exactly 0.
  ASSERT_TRUE(allocate(Dims{.nodes = 3}, 50e-6));
  set_nodes(1, 3);
  add_branch(1, Branch{.from = 1, .to = 2, .r = 1.0});
  add_branch(1, Branch{.from = 3, .to = 0, .r = 1.0});
  karvo_buildgm();
  ctrl::iii = 0;
  EXPECT_THROW(itriang(1), AbnormalStop);
  const std::string stars(52, '*');
  const std::vector<std::string> expected = {
      free_line({std::string_view(stars)}),
      free_line({std::string_view("ERROR: Singularity (a zero diagonal) encountered")}),
      free_line({std::string_view("       during the triangularization of the circuit")}),
      free_line({std::string_view("       conductance matrix!")}),
      free_line({std::string_view("This occurred at node: "), integer{2}, std::string_view(" in subsystem: "),
                 integer{1}, std::string_view(".")}),
      free_line({std::string_view("The simulation cannot be completed due to")}),
      free_line({std::string_view("numerically ill-conditioned matrices!")}),
      free_line({std::string_view("Look for:")}),
      free_line({std::string_view(" - Isolated nodes or branches in the circuit.")}),
      free_line({std::string_view(" - Nodes connected to nothing but open switches.")}),
      free_line({std::string_view(" - A transformer sub-circuit which is ungrounded.")}),
      free_line({std::string_view(" - Non-ideal transformers where the magnetizing currents")}),
      free_line({std::string_view("   for each winding are different.")}),
      free_line({std::string_view(" - Ideal (R=0) switches or ammeters near the terminals")}),
      free_line({std::string_view("   of non-ideal transformers.")}),
      free_line({std::string_view("Try:")}),
      free_line({std::string_view(" - Grounding a transformer sub-circuit (either by a")}),
      free_line({std::string_view("   direct ground connection or by elements to ground).")}),
      free_line({std::string_view(" - Changing transformers to ideal type.")}),
  };
  const std::vector<std::string> got = lines();
  ASSERT_GE(got.size(), expected.size() + 4);
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(got[k], expected[k]) << k;
  EXPECT_EQ(got[expected.size() + 3], free_line({std::string_view(stars)}));
  EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by ITRIANG"), std::string::npos);
  EXPECT_TRUE(int2::nilltr(2, 1));
}

// A conductance that is not a number (a model's switch conductance or
// ground conductance) makes its row's pivot NaN: the factorization stops
// at that row instead of carrying NaN into every node voltage.
TEST_F(Triangularization, PivotThatIsNotANumberStopsWithTheSingularityReport) {
  for (bool through_ggin : {false, true}) {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    ASSERT_TRUE(allocate(Dims{.nodes = 3}, 50e-6));
    set_nodes(1, 3);
    add_branch(1, Branch{.from = 1, .to = 2, .r = 1.0});
    add_branch(1, Branch{.from = 2, .to = 3, .r = 1.0});
    add_branch(1, Branch{.from = 3, .to = 0, .r = 1.0});
    const integer sw = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
    run_step(0, 10);
    if (through_ggin) {
      e_s0::ggin(2, 1) = std::nan("");
      e_s8::mxinv(1) = 2;
    } else {
      set_switch(1, sw, std::nan(""));
    }
    ctrl::iii = 1;
    e_s1::timezero = false;
    e_s1::firststep = false;
    EXPECT_THROW(itriang(1), AbnormalStop) << through_ggin;
    EXPECT_NE(console().find(free_line({std::string_view("This occurred at node: "), integer{2},
                                        std::string_view(" in subsystem: "), integer{1}, std::string_view(".")})),
              std::string::npos)
        << console();
  }
}

TEST_F(Triangularization, TinyPivotIsFlaggedAndReportedInTheLastStep) {
  // Node 2 hangs on node 1 through 1 S and has 1e-15 S of its own to
  // ground: its diagonal falls from about 1 to about 1e-15.
  ASSERT_TRUE(allocate(Dims{.nodes = 3}, 50e-6));
  set_nodes(1, 3);
  add_branch(1, Branch{.from = 1, .to = 2, .r = 1.0});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 1e15});
  add_branch(1, Branch{.from = 3, .to = 0, .r = 1.0});
  karvo_buildgm();
  e_s1::firststep = true;
  ctrl::iii = 0;
  itriang(1);
  EXPECT_FALSE(int2::nilltr(1, 1));
  EXPECT_TRUE(int2::nilltr(2, 1));
  EXPECT_EQ(console(), "");

  // In the last step every call reports, with or without work.
  e_s1::firststep = false;
  e_s1::laststep = true;
  itriang(1);
  itriang(1);
  const std::vector<std::string> got = lines();
  const std::string stars = free_line({std::string_view(std::string(52, '*'))});
  const std::vector<std::string> head = {
      free_line({std::string_view("Check Non-Standard Messages"), std::string_view("["), integer{0},
                 std::string_view(":"), integer{0}, std::string_view("]")}),
      stars,
      free_line({std::string_view("WARNING: A very small diagonal was encountered")}),
      free_line({std::string_view("         during the triangularization of the circuit")}),
      free_line({std::string_view("         conductance matrix!")}),
      free_line({std::string_view("For subsystem "), integer{1}, std::string_view(", this occurred at nodes:")}),
      free_line({integer{2}}),
      free_line({std::string_view("The simulation results can be incorrect due to")}),
      free_line({std::string_view("numerically ill-conditioned matrices!")}),
      free_line({std::string_view("Look for:")}),
  };
  ASSERT_GE(got.size(), 2 * head.size());
  for (std::size_t k = 0; k < head.size(); ++k) EXPECT_EQ(got[k], head[k]) << k;
  const std::size_t per_report = got.size() / 2;
  EXPECT_EQ(got[per_report], head[0]);
  EXPECT_EQ(got[per_report - 1], stars);

  // The first step of the next run clears the flags.
  e_s1::laststep = false;
  e_s1::firststep = true;
  itriang(1);
  EXPECT_FALSE(int2::nilltr(2, 1));
}

// With the sparsity limit equal to the largest list count the run stops:
// the limit must exceed the count by at least one.
class SparsityLimit : public Triangularization, public ::testing::WithParamInterface<integer> {};

TEST_P(SparsityLimit, MustExceedTheLargestListCount) {
  const integer nd19 = GetParam();
  ASSERT_TRUE(allocate(Dims{.nodes = 3, .sparsity = nd19}, 50e-6));
  set_nodes(1, 3);
  add_branch(1, Branch{.from = 1, .to = 2, .r = 1.0});
  add_branch(1, Branch{.from = 2, .to = 3, .r = 1.0});
  add_branch(1, Branch{.from = 3, .to = 0, .r = 1.0});
  karvo_buildgm();
  ctrl::iii = 0;
  // Two upper and two lower entries: the required count is 3.
  if (nd19 <= 2) {
    EXPECT_THROW(itriang(1), AbnormalStop);
    EXPECT_EQ(ndde::e_ndim(19), 3);
    const std::vector<std::string> got = lines();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], free_line({std::string_view("Sparsity dimension ND19 ="), nd19, std::string_view(" exceeded")}));
    EXPECT_EQ(got[1], free_line({std::string_view("ND19 should be greater than "), integer{3}}));
    EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by ITRIANG"), std::string::npos);
  } else {
    EXPECT_NO_THROW(itriang(1));
    EXPECT_EQ(ndde::e_ndim(19), nd19);
    EXPECT_EQ(sparse::uend(2, 1), 2);
    EXPECT_EQ(sparse::ucol(2, 1), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, SparsityLimit, ::testing::Values(1, 2, 3));

TEST_F(Triangularization, StartRowBelowOneIsRepairedWithAWarning) {
  grid();
  ctrl::iii = 1;
  itriang(1);
  e_s8::mxinv(1) = 0;
  itriang(1);
  const std::vector<std::string> expected = {
      free_line({std::string_view("Possible error in a user model, check Non-std messages"), std::string_view("["),
                 integer{0}, std::string_view(":"), integer{0}, std::string_view("]")}),
      free_line({std::string_view("WARNING: Zero or negative MXINV by a user model")}),
      free_line({std::string_view("Model is used in subsystem:"), integer{1}}),
      free_line({std::string_view("Correct this problem to increase simulation speed!")}),
  };
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(e_s8::mxinv(1), 10);
  EXPECT_EQ(int2::ntriang(1), 2);
  expect_factors_match(reference_factors(working_matrix(1)));
}

TEST(SetMxinv, LowersToTheSmallerNonZeroEnd) {
  reset_process_state();
  ASSERT_TRUE(allocate(Dims{.nodes = 10}, 50e-6));
  struct Case {
    integer start, a, b, expected;
  };
  for (const Case& c : {Case{11, 0, 7, 7}, Case{11, 5, 3, 3}, Case{4, 5, 3, 3}, Case{2, 5, 3, 2}, Case{11, 0, 0, 0},
                        Case{4, 9, 0, 4}}) {
    e_s8::mxinv(1) = c.start;
    setmxinv(1, c.a, c.b);
    EXPECT_EQ(e_s8::mxinv(1), c.expected) << c.start << " " << c.a << " " << c.b;
  }
  reset_process_state();
}

}  // namespace
}  // namespace karvo::nettest
