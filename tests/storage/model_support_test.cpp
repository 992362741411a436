/*
 * Exercises the model support routines through process-wide state: argument checks, node and
 * branch quantities, conversions, matrix algebra and data block reading. Each test starts from
 * reset state with the console bound to string streams, fills the global tables it needs, calls a
 * routine and compares the returned values or the console text. Routines that refuse their input
 * throw AbnormalStop, after which the text already written is checked. The tables must be
 * allocated before they are filled, so the network tests call network() first. The data block
 * tests also work inside a temporary directory, because the reader opens its file by a relative
 * name.
 */
#include "engine/storage/model_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/format.h"
#include "engine/base/fstr.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

class ModelSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the binding, so the console ends up attached to this test's own
    // streams.
    reset_process_state();
    bind_console(in_, out_);
  }
  void TearDown() override { reset_process_state(); }

  // A network of two subsystems: subsystem 1 has four nodes and three
  // branches, branch 2 a switch.
  void network() {
    // The limits must be in place before allocate_nd, which sizes the tables from them. Limit 28
    // has to reach at least 7, since one test writes stori(7).
    ndde::e_ndim(1) = 6;
    ndde::e_ndim(2) = 2;
    ndde::e_ndim(15) = 5;
    ndde::e_ndim(28) = 8;  // STORI
    integer status = 0;
    allocate_nd(status);
    // A failed ASSERT here only returns from network(); the calling test carries on, so later
    // failures in the same test may be a consequence of this one.
    ASSERT_EQ(status, 0);
    int2::nmat = 2;
    e_s0::mbus(1) = 4;
    int2::insb(1) = 3;
    // From and to node of branches 1 to 3; node 0 stands for ground. Tests rely on the pairs and
    // on the currents 10, 20 and 30 set from them.
    const integer ends[][2] = {{1, 2}, {3, 4}, {2, 0}};
    for (integer b = 1; b <= 3; ++b) {
      branches::ief(b, 1) = ends[b - 1][0];
      branches::iet(b, 1) = ends[b - 1][1];
      branches::cbr(b, 1) = 10.0 * b;
    }
    branches::switch_(2, 1) = true;
  }

  std::string out() const { return out_.str(); }
  static std::string line(std::initializer_list<FValue> v) { return free_format(v); }
  // Keeps the first line only, so a format passed here should produce a single line.
  static std::string formatted(std::string_view fmt, std::initializer_list<FValue> v) {
    return fformat(fmt, v).at(0);
  }
  // Compares whole lines, trailing blanks included, which is why the expected stop messages carry
  // the padding of the routine name.
  bool has_line(const std::string& l) const {
    std::istringstream s(out_.str());
    std::string x;
    while (std::getline(s, x))
      if (x == l) return true;
    return false;
  }

  std::istringstream in_;
  std::ostringstream out_;
};

struct CheckCase {
  std::function<void()> call;
  // Compared from the first line on; further output after these lines is accepted.
  std::vector<std::string> lines;  // in this order, first line of the output
};

TEST_F(ModelSupportTest, ArgumentChecksStopWithTheCallersName) {
  network();
  // The values sit just outside the network's limits: subsystem 3 of 2, node 5 of 4, branch 4 of
  // 3. The subsystem is judged first: node 1 in subsystem 3 gives the subsystem message, and so
  // does branch 0 in subsystem 0. For branch 99 only the switch message is compared.
  const std::vector<CheckCase> cases = {
      {[] { karvo_testssn("MYCOMP", -1); }, {formatted("('Negative Subsystem Number:',I3)", {-1})}},
      {[] { karvo_testssn("MYCOMP", 0); }, {line({"Zero Subsystem Number"})}},
      {[] { karvo_testssn("MYCOMP", 3); },
       {formatted("('Current SS# (',I3,' ) is greater than max SS# ',I3)", {3, 2})}},
      {[] { karvo_testnn("MYCOMP", 1, 3); },
       {formatted("('Current SS# (',I3,' ) is greater than max SS# ',I3)", {3, 2})}},
      {[] { karvo_testnn("MYCOMP", -2, 1); }, {formatted("('Negative Node Number:',I5)", {-2})}},
      {[] { karvo_testnn("MYCOMP", 0, 1); }, {line({"Zero Node Number"})}},
      {[] { karvo_testnn("MYCOMP", 5, 1); },
       {formatted("('Current Node# (',I5,' ) > max Node#',I5,' in SS',I3)", {5, 4, 1})}},
      {[] { karvo_testbrn("MYCOMP", 0, 0); }, {line({"Zero Subsystem Number"})}},
      {[] { karvo_testbrn("MYCOMP", 0, 1); }, {line({"Zero Branch Number"})}},
      {[] { karvo_testbrn("MYCOMP", 4, 1); },
       {formatted("('Current Branch# (',I5,' ) > max Br#',I5,' in SS',I3)", {4, 3, 1})}},
      {[] { karvo_testbrn("MYCOMP", -1, 1); }, {formatted("('Negative Branch #',I5,' in SS',I3)", {-1, 1})}},
      {[] { karvo_testswa("MYCOMP", 1, 1); },
       {formatted("('Branch#',I5,' does not have a switch attribute.')", {1}),
        formatted("('FROM and TO Nodes: ',I5,1X,I5)", {1, 2})}},
      {[] { karvo_testswa("MYCOMP", 99, 1); },
       {formatted("('Branch#',I5,' does not have a switch attribute.')", {99})}},
  };
  for (const CheckCase& c : cases) {
    // Without clearing, the first line read below would belong to the previous case.
    out_.str("");
    EXPECT_THROW(c.call(), AbnormalStop);
    std::istringstream s(out());
    for (const std::string& want : c.lines) {
      std::string got;
      std::getline(s, got);
      EXPECT_EQ(got, want);
    }
    // The name fills a 12-character field, so the six letters of MYCOMP are followed by six
    // blanks.
    EXPECT_TRUE(has_line(" ERROR: Abnormal termination of KARVO by MYCOMP      ")) << out();
  }
  out_.str("");
  // The largest accepted values: subsystem 2, node 4 and branch 3, then branch 2, the one with a
  // switch. An accepted argument prints nothing.
  EXPECT_NO_THROW(karvo_testssn("MYCOMP", 2));
  EXPECT_NO_THROW(karvo_testnn("MYCOMP", 4, 1));
  EXPECT_NO_THROW(karvo_testbrn("MYCOMP", 3, 1));
  EXPECT_NO_THROW(karvo_testswa("MYCOMP", 2, 1));
  EXPECT_EQ(out(), "");
}

TEST_F(ModelSupportTest, VoltageAndCurrentAccessors) {
  network();
  e_s0::vdc(1, 1) = 5.0;
  e_s0::vdc(2, 1) = 3.0;
  e_s0::vdc(2, 2) = -7.0;
  spcial::vdcnew(1) = 1.5;
  spcial::vdcnew(3) = 0.5;
  // The accessor takes subsystem then node, while vdc is indexed by node then subsystem; -7 in
  // subsystem 2 tells the two orders apart.
  EXPECT_EQ(karvo_vnode(1, 2), 3.0);
  EXPECT_EQ(karvo_vnode(2, 2), -7.0);
  // Node 0 is ground and reads as zero without a table entry, so a difference from ground to node
  // 2 is 0 - 3 = -3.
  EXPECT_EQ(karvo_vnode(1, 0), 0.0);
  EXPECT_EQ(karvo_vvdc(1, 1, 2), 2.0);
  EXPECT_EQ(karvo_vvdc(1, 0, 2), -3.0);
  EXPECT_EQ(karvo_vvdc(1, 0, 0), 0.0);
  // vdcnew has a single index, so these calls take node numbers without a subsystem.
  EXPECT_EQ(karvo_vnewnode(3), 0.5);
  EXPECT_EQ(karvo_vvdcnew(1, 3), 1.0);
  EXPECT_EQ(karvo_vvdcnew(1, 0), 1.5);
  EXPECT_EQ(vbranch(1, 1), 2.0);  // 1 -> 2
  EXPECT_EQ(vbranch(1, 3), 3.0);  // 2 -> ground
  EXPECT_EQ(cbranch(1, 2), 20.0);
}

TEST_F(ModelSupportTest, BranchCurrentFromTheLatestSolution) {
  network();
  using namespace branches;
  // Branch 1 (1 -> 2) with a series source, driven by the component at
  // storage index 7.
  geq(1, 1) = 0.5;
  ebr(1, 1) = 4.0;
  // ebrd and ccbrd act as the values one step earlier: the expected results below follow from
  // present + fraction * (present - earlier).
  ebrd(1, 1) = 2.0;
  ccbr(1, 1) = 0.1;
  ccbrd(1, 1) = 0.3;
  thisbr(1, 1) = 7;
  spcial::vdcnew(1) = 3.0;
  spcial::vdcnew(2) = 1.0;
  // The branch voltage from the latest solution, vdcnew(1) - vdcnew(2) = 3 - 1.
  const real v = 2.0;
  // Not a source branch: only the voltage and the current source count.
  storage::this_ = 0;
  EXPECT_DOUBLE_EQ(karvo_ivdcnew(1, 1, 0.25, 0, 0), 0.5 * v + 0.1);
  // The call itself points this_ at the branch's component, taken from thisbr; it was set to 0
  // beforehand to show that. The source type is then looked up at that index.
  EXPECT_EQ(storage::this_, 7);
  // The EMF interpolated at a quarter of the step.
  source(1, 1) = true;
  // The EMF is 4 + 0.25 * (4 - 2) = 4.5, giving 0.5 * 6.5 + 0.1 = 3.35. With the last argument 1
  // the base is the earlier value: 2 + 0.25 * (4 - 2) = 2.5.
  EXPECT_DOUBLE_EQ(karvo_ivdcnew(1, 1, 0.25, 0, 0), 0.5 * (v + 4.5) + 0.1);
  // From the previous step.
  EXPECT_DOUBLE_EQ(karvo_ivdcnew(1, 1, 0.25, 0, 1), 0.5 * (v + 2.5) + 0.1);
  // An AC source with source extrapolation takes its present EMF, not
  // re-evaluated here.
  storage::stori(7) = 101;
  // Both the type stored in stori and this option are needed for the EMF to stay at 4.0 here;
  // clearing the type below brings 4.5 back although the option stays on.
  options::xterpsrc(1) = true;
  EXPECT_DOUBLE_EQ(karvo_ivdcnew(1, 1, 0.25, 0, 0), 0.5 * (v + 4.0) + 0.1);
  // A model-defined current source is interpolated too.
  storage::stori(7) = 0;
  // The current source now follows the same rule as the EMF: 0.1 + 0.25 * (0.1 - 0.3) = 0.05.
  defrdbr(1, 1) = true;
  EXPECT_DOUBLE_EQ(karvo_ivdcnew(1, 1, 0.25, 0, 0), 0.5 * (v + 4.5) + 0.05);
}

TEST_F(ModelSupportTest, ObsoleteCurrentBetweenNodes) {
  network();
  // Current from node 2 into node 1 flows against branch 1 (1 -> 2).
  EXPECT_EQ(cdc(2, 1, 1), 10.0);
  // The sign depends on the order of the nodes: naming the to node first gives cbr as stored,
  // naming the from node first gives it negated.
  EXPECT_EQ(cdc(1, 2, 1), -10.0);
  // Equal nodes: the branch between the node and ground.
  EXPECT_EQ(cdc(2, 2, 1), 30.0);
  EXPECT_EQ(out(), "");
  // Parallel branches are noticed at time zero; the first one counts.
  branches::ief(2, 1) = 2;
  // Branch 2 now joins the same two nodes in the opposite direction and carries 20, so a result of
  // 10 can only come from branch 1.
  branches::iet(2, 1) = 1;
  e_s1::timezero = true;
  EXPECT_EQ(cdc(2, 1, 1), 10.0);
  EXPECT_TRUE(has_line(line({"Inappropriate use of obsolete function CDC"})));
  EXPECT_TRUE(has_line(line({"between nodes: ", 2, 1})));
  out_.str("");
  EXPECT_THROW(cdc(3, 1, 1), AbnormalStop);
  EXPECT_TRUE(has_line(line({"No branch between nodes", 3, 1})));
  EXPECT_TRUE(has_line(" ERROR: Abnormal termination of KARVO by CDC         "));
}

TEST_F(ModelSupportTest, Conversions) {
  struct RtoB {
    real x;
    bool b;
  };
  // The threshold is a magnitude of 0.5, inclusive, for either sign.
  for (RtoB c : {RtoB{0.49, false}, {-0.49, false}, {0.5, true}, {-0.5, true}, {0.0, false}, {3.0, true}})
    EXPECT_EQ(e_rtob(c.x), c.b) << c.x;
  EXPECT_EQ(e_btor(true), 1.0);
  EXPECT_EQ(e_btor(false), 0.0);
  EXPECT_EQ(e_btoi(true), 1);
  EXPECT_EQ(e_btoi(false), 0);
  EXPECT_TRUE(e_itob(-3));
  EXPECT_FALSE(e_itob(0));

  struct ItoI2 {
    integer i;
    bool flag;
    std::int16_t v;
  };
  // Without the flag the low 16 bits are kept as a signed value: 70000 - 65536 = 4464, and 65535
  // becomes -1. With the flag the sign bit is cleared as well, so -1 gives 32767 and -32768 gives
  // 0, which is not a clamp to the range.
  for (ItoI2 c : {ItoI2{65535, false, -1}, {65535, true, 32767}, {70000, false, 4464}, {-1, false, -1},
                  {-1, true, 32767}, {32767, true, 32767}, {-32768, false, -32768}, {-32768, true, 0},
                  {123, true, 123}})
    EXPECT_EQ(e_itoi2(c.i, c.flag), c.v) << c.i << " " << c.flag;

  EXPECT_EQ(r2pa(0.0, 0.0), 0.0);
  // Components this small count as zero; the plain arctangent would give -45 degrees.
  EXPECT_EQ(r2pa(1e-21, -1e-21), 0.0);
  EXPECT_DOUBLE_EQ(r2pa(-1.0, 0.0), 180.0);
  EXPECT_DOUBLE_EQ(r2pa(0.0, -2.0), -90.0);
  EXPECT_DOUBLE_EQ(r2pa(1.0, 1.0), 45.0);
  EXPECT_DOUBLE_EQ(r2pm(3.0, -4.0), 5.0);
  // The truncated degree factor leaves cos(90 degrees) slightly above 0.
  EXPECT_GT(p2rx(1.0, 90.0), 2.6e-14);
  // The window pins the factor: with pi to full double precision the result would be about 6e-17
  // and fail the lower bound.
  EXPECT_LT(p2rx(1.0, 90.0), 2.7e-14);
  EXPECT_NEAR(p2ry(2.0, 30.0), 1.0, 1e-13);
  EXPECT_NEAR(p2rx(2.0, 60.0), 1.0, 1e-13);

  component_id(3, 4);
  EXPECT_EQ(e_warn::comp_id1, 3);
  EXPECT_EQ(e_warn::comp_id2, 4);
  // A pair is taken only as a whole: a zero or negative number in either place leaves both stored
  // numbers unchanged.
  component_id(0, 5);
  component_id(6, -1);
  EXPECT_EQ(e_warn::comp_id1, 3);
  EXPECT_EQ(e_warn::comp_id2, 4);
}

// Matrices stored by columns.
using Matrix = std::vector<real>;

Matrix product(const Matrix& a, const Matrix& b, integer n, integer m, integer l) {
  // The fill value makes an entry the product fails to write show up in the comparison.
  Matrix c(static_cast<std::size_t>(n * l), -1.0);
  mymatmul(a.data(), b.data(), n, m, l, c.data(), 1.0);
  return c;
}

// Entry (i, j) lies at j * n + i, counted from zero.
void expect_identity(const Matrix& m, integer n) {
  for (integer i = 0; i < n; ++i)
    for (integer j = 0; j < n; ++j)
      EXPECT_NEAR(m[static_cast<std::size_t>(j * n + i)], i == j ? 1.0 : 0.0, 1e-13) << i << "," << j;
}

TEST_F(ModelSupportTest, MatrixProduct) {
  // A = [1 2 3; 4 5 6] (2 x 3), B = [1 0; 0 1; 2 -1] (3 x 2).
  const Matrix a = {1, 4, 2, 5, 3, 6};
  const Matrix b = {1, 0, 2, 0, 1, -1};
  Matrix c(4, 99.0);
  mymatmul(a.data(), b.data(), 2, 3, 2, c.data(), 2.0);
  // First entry: 2 * (1*1 + 2*0 + 3*2) = 14; last entry: 2 * (4*0 + 5*1 + 6*(-1)) = -2. The old
  // 99s must be overwritten, not added to.
  EXPECT_EQ(c, (Matrix{14, 32, -2, -2}));
  // s times the identity times B is sB.
  const Matrix id = {1, 0, 0, 1};
  const Matrix b2 = {1.5, -2, 3, 4};
  mymatmul(id.data(), b2.data(), 2, 2, 2, c.data(), 2.0);
  EXPECT_EQ(c, (Matrix{3, -4, 6, 8}));
}

TEST_F(ModelSupportTest, DenseInverse) {
  integer l[3];
  integer m[3];
  real d = 0.0;
  // The exchange matrix pivots on its (2, 1) entry.
  Matrix x = {0, 1, 1, 0};
  // minv works in place, so x holds the inverse afterwards; this matrix is its own inverse. The
  // determinant is -1, and l and m record the 1-based row and column of each pivot.
  EXPECT_EQ(minv(x.data(), 0, 2, d, l, m), kMatrixInverted);
  EXPECT_EQ(x, (Matrix{0, 1, 1, 0}));
  EXPECT_EQ(d, -1.0);
  EXPECT_EQ(l[0], 2);
  EXPECT_EQ(m[0], 1);

  const Matrix a = {4, 3, 2, 7, 6, 5, 2, 1, 3};  // [4 7 2; 3 6 1; 2 5 3], det 9
  Matrix inv = a;
  EXPECT_EQ(minv(inv.data(), 0, 3, d, l, m), kMatrixInverted);
  EXPECT_NEAR(d, 9.0, 1e-12);
  // Checked from both sides, with the untouched copy a, since inv was overwritten.
  expect_identity(product(a, inv, 3, 3, 3), 3);
  expect_identity(product(inv, a, 3, 3, 3), 3);

  // Ill-conditioned but regular: inverted, not taken for singular.
  const Matrix near = {1, 1, 1, 1 + 1e-10};
  Matrix near_inv = near;
  EXPECT_EQ(minv(near_inv.data(), 0, 2, d, l, m), kMatrixInverted);
  // The exact first entry is about 1e10. Rounding in 1 + 1e-10 already costs a relative error near
  // 1e-6, hence the loose tolerance.
  EXPECT_NEAR(near_inv[0] * 1e-10, 1.0, 1e-5);
  EXPECT_NEAR(near_inv[1] * 1e-10, -1.0, 1e-5);

  // matinv leaves A as it is.
  Matrix ainv(9, 0.0);
  Matrix work(9, 0.0);
  const Matrix keep = a;
  EXPECT_EQ(matinv(a.data(), ainv.data(), 3, 0, work.data(), l, m), kMatrixInverted);
  EXPECT_EQ(a, keep);
  expect_identity(product(a, ainv, 3, 3, 3), 3);
  EXPECT_EQ(out(), "");
}

TEST_F(ModelSupportTest, SingularMatrixIsReportedNotInverted) {
  integer l[3];
  integer m[3];
  // Starts away from zero, so the 0 expected below must have been written by minv.
  real d = 5.0;
  // These two numbers reappear as [7:9] in the messages of both routines.
  component_id(7, 9);
  const Matrix s = {1, 4, 7, 2, 5, 8, 3, 6, 9};  // rank 2
  Matrix x = s;
  EXPECT_EQ(minv(x.data(), 0, 3, d, l, m), kMatrixSingular);
  EXPECT_EQ(d, 0.0);
  EXPECT_TRUE(has_line(line({"MINV: Matrix is singular and cannot be inverted", "[", 7, ":", 9, "]"}))) << out();

  out_.str("");
  // The 42s show that a failed matinv clears the result instead of leaving it as it was.
  Matrix ainv(9, 42.0);
  Matrix work(9, 0.0);
  EXPECT_EQ(matinv(s.data(), ainv.data(), 3, 0, work.data(), l, m), kMatrixSingular);
  EXPECT_EQ(ainv, Matrix(9, 0.0));
  EXPECT_TRUE(has_line(line({"MATINV: Matrix is singular and cannot be inverted", "[", 7, ":", 9, "]"}))) << out();

  // A zero column.
  Matrix z = {1, 2, 0, 0};
  EXPECT_EQ(minv(z.data(), 0, 2, d, l, m), kMatrixSingular);
  EXPECT_EQ(d, 0.0);
}

class DataBlockTest : public ModelSupportTest {
 protected:
  void SetUp() override {
    ModelSupportTest::SetUp();
    // Entered after the base set-up, so that the bare name comp.dta resolves inside the temporary
    // directory.
    cwd_ = std::make_unique<ScopedCwd>(dir_.dir());
  }
  void TearDown() override {
    // The working directory is restored while dir_ still exists. The member order gives the same
    // sequence on destruction: cwd_ is declared last and so goes first.
    cwd_.reset();
    ModelSupportTest::TearDown();
  }
  void open(const std::string& contents) {
    dir_.file("comp.dta", contents);
    fnames::filename = "comp.dta";
    karvo_openfile();
  }
  // Expects the stop, the given lines anywhere in the output, and the closing report with the
  // routine name padded to 12 characters and the first 34 characters of the file name.
  void expect_stop(const std::function<void()>& f, const std::vector<std::string>& lines, const char* routine) {
    EXPECT_THROW(f(), AbnormalStop);
    for (const std::string& l : lines) EXPECT_TRUE(has_line(l)) << "missing [" << l << "] in\n" << out();
    EXPECT_TRUE(has_line(" ERROR: Abnormal termination of KARVO by " + FStr<12>(routine).str())) << out();
    EXPECT_TRUE(has_line(" Data file name: " + std::string(fnames::filename.sub(1, 34)) + "...")) << out();
  }
  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
};

TEST_F(DataBlockTest, PairsBetweenBrackets) {
  open("! curve\n{\n1 2\n3, 4\n}\nNEXT:\n");
  // The third element lies beyond the two pairs asked for and must keep its -1.
  real x[3] = {-1, -1, -1};
  real y[3] = {-1, -1, -1};
  karvo_readxy(2, x, y);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(y[0], 2);
  EXPECT_EQ(x[1], 3);
  EXPECT_EQ(y[1], 4);
  EXPECT_EQ(x[2], -1);
  EXPECT_EQ(fnames::section, "}");
}

TEST_F(DataBlockTest, FewerPairsSkipTheRestAndSlashLeavesYZero) {
  open("{\n1 /\n3 4\n}\n");
  real x[2] = {-1, -1};
  real y[2] = {-1, -1};
  // One pair is requested of the two present; reading still runs on to the closing bracket. The
  // slash ends the first line's values, and y becomes 0 rather than keeping its -1.
  karvo_readxy(1, x, y);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(x[1], -1);
  EXPECT_EQ(fnames::section, "}");
}

TEST_F(DataBlockTest, MatrixRowsIntoATableOfHundredRows) {
  open("{\n1 2 3\n4 5\n  6\n}\n");
  // Three columns of 100 rows each: entry (r, c) lies at (c - 1) * 100 + r - 1, so (2, 3) is
  // element 201.
  std::vector<real> a(300, -1.0);
  karvo_readmatx(2, 3, a.data());
  EXPECT_EQ(a[0], 1);    // (1, 1)
  EXPECT_EQ(a[100], 2);  // (1, 2)
  EXPECT_EQ(a[200], 3);  // (1, 3)
  EXPECT_EQ(a[1], 4);    // (2, 1)
  EXPECT_EQ(a[101], 5);
  EXPECT_EQ(a[201], 6);  // the row goes on in the next line
  EXPECT_EQ(a[2], -1);
}

TEST_F(DataBlockTest, MalformedBlocksStop) {
  real x[3];
  real y[3];
  open("{\n1 2\n3 4\n}\n");
  expect_stop([&] { karvo_readxy(3, x, y); },
              {line({"Unexpected end of data encountered by READXY"}),
               line({"Expecting ", 3, " pairs but found only ", 2})},
              "READXY");

  out_.str("");
  // The stopped read leaves its units behind, so they are reset before the next file. The console
  // has to be bound again after that, and the unit number is put back to the same start for every
  // block.
  reset_units();
  bind_console(in_, out_);
  fnames::iunit = 49;
  open("1 2\n{\n");
  expect_stop([&] { karvo_readxy(1, x, y); }, {line({"Model data is missing begin bracket, {"})}, "READXY");

  out_.str("");
  reset_units();
  bind_console(in_, out_);
  fnames::iunit = 49;
  // A section heading where the closing bracket should be ends the block with its own message,
  // although the one pair requested was found.
  open("{\n1 2\nNEXT:\n");
  expect_stop([&] { karvo_readxy(1, x, y); }, {line({"Model data is missing end bracket, }"})}, "READXY");

  out_.str("");
  reset_units();
  bind_console(in_, out_);
  fnames::iunit = 49;
  open("{\n1 x\n}\n");
  expect_stop([&] { karvo_readxy(1, x, y); }, {line({"Error while reading data"})}, "READXY");

  out_.str("");
  reset_units();
  bind_console(in_, out_);
  fnames::iunit = 49;
  open("{\n1 2 3\n}\n");
  std::vector<real> a(300);
  expect_stop([&] { karvo_readmatx(2, 3, a.data()); },
              {line({"Unexpected end of data encountered by READXY"}),
               line({"Expecting ", 2, " rows but found only ", 1})},
              "READMATX");

  // More rows than the table holds are refused before anything is read.
  out_.str("");
  // 101 is the first count over the 100-row table. No new file is opened for this case because the
  // refusal comes before any reading.
  expect_stop([&] { karvo_readmatx(101, 1, a.data()); },
              {line({"READMATX: ", 101, " rows requested but at most", 100, " can be read"})}, "READMATX");
}

TEST_F(ModelSupportTest, DiscontinuedRoutine) {
  EXPECT_THROW(karvo_migrate("OLDSRC"), AbnormalStop);
  // The routine name appears in its 12-character padded form in this message too.
  EXPECT_TRUE(has_line(line({"OLDSRC      ", " has been discontinued and cannot be supported"})));
  EXPECT_TRUE(has_line(line({"See Migrating to KARVO 3.1 section in on-line help"})));
  EXPECT_TRUE(has_line(" ERROR: Abnormal termination of KARVO by OLDSRC      "));
}

}  // namespace
}  // namespace karvo
