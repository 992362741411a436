// The "TRANSFORMERS:" reader: the companion matrices of every form, their
// stamp into the subsystem matrix, the repeat marker, the data errors and
// the B-H clean-up of saturable cores, and a winding matrix replaced
// during a run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/transformers/dsmint.h"
#include "tests/input/case_input_fixture.h"
#include "tests/transformers/xfmr_fixture.h"

namespace karvo {
namespace {

using DsmintTest = TransformerTest;

// At this step the factor 2/dt is 40000 and dt/2 is 2.5e-5. Some inputs below are chosen around
// these values, so changing the step also changes what they exercise.
constexpr real kDt = 50e-6;

// The header selects the form. A positive winding count gives R and L pairs, a negative count with
// flag 0 gives G alone, and a negative count with flag -1 gives R and G pairs.
enum class Kind { kRL, kLossless, kRG };

struct FormCase {
  const char* name;
  std::string body;
  Kind kind;
  Mat r;  // R (ohm); unused in the lossless form
  Mat x;  // L (H) in the R-L form, G (1/H) otherwise
  // From-node and to-node of each winding in row order, with 0 for ground.
  std::vector<std::pair<integer, integer>> nodes;
};

// Each body gives the lower triangle only: row k holds its two nodes and then k entries, so " 3 0
// 0.2 0.05 0.7 0.3" means R21 = 0.2, L21 = 0.05, R22 = 0.7, L22 = 0.3. The expected matrices are
// written out in full, so the reader has to mirror the upper triangle itself.
const std::vector<FormCase> kForms = {
    // Two windings, the second from node 3 to ground.
    {"RLSecondToGround", "2 0\n 1 2 0.5 0.1\n 3 0 0.2 0.05 0.7 0.3\n", Kind::kRL, {{0.5, 0.2}, {0.2, 0.7}},
     {{0.1, 0.05}, {0.05, 0.3}}, {{1, 2}, {3, 0}}},
    {"Lossless", "-2 0\n 1 2 40.0\n 3 0 -10.0 30.0\n", Kind::kLossless, {}, {{40.0, -10.0}, {-10.0, 30.0}},
     {{1, 2}, {3, 0}}},
    {"RWithInverseL", "-2 -1\n 1 2 0.5 40.0\n 3 0 0.2 -10.0 0.7 30.0\n", Kind::kRG, {{0.5, 0.2}, {0.2, 0.7}},
     {{40.0, -10.0}, {-10.0, 30.0}}, {{1, 2}, {3, 0}}},
    // A header ended by "/" (FLAG 0), the last row going on in the next
    // line, and every winding to ground.
    {"RLThreeRowsOverTwoLines", "3 /\n 1 0 1.0 0.2\n 2 0 0.1 0.1 1.0 0.2\n 3 0 0.1 0.1 0.1 0.1\n 1.0 0.2\n",
     Kind::kRL, {{1.0, 0.1, 0.1}, {0.1, 1.0, 0.1}, {0.1, 0.1, 1.0}},
     {{0.2, 0.1, 0.1}, {0.1, 0.2, 0.1}, {0.1, 0.1, 0.2}}, {{1, 0}, {2, 0}, {3, 0}}},
    // Two windings sharing their from-node, and a winding from ground.
    {"SharedFromNode", "2 0\n 1 2 0.5 0.1\n 1 3 0.2 0.05 0.7 0.3\n", Kind::kRL, {{0.5, 0.2}, {0.2, 0.7}},
     {{0.1, 0.05}, {0.05, 0.3}}, {{1, 2}, {1, 3}}},
    {"FromGround", "2 0\n 0 1 0.5 0.1\n 2 3 0.2 0.05 0.7 0.3\n", Kind::kRL, {{0.5, 0.2}, {0.2, 0.7}},
     {{0.1, 0.05}, {0.05, 0.3}}, {{0, 1}, {2, 3}}},
};

class FormsTest : public DsmintTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormsTest, CompanionMatricesAndStampFollowTheClosedForms) {
  const FormCase& c = GetParam();
  allocate(1, 3, kDt);
  ASSERT_TRUE(read(c.body)) << console();
  const std::size_t n = c.nodes.size();
  const integer ni = static_cast<integer>(n);
  EXPECT_EQ(e_s5::jset, 1);
  EXPECT_EQ(e_s5::msiz(1), ni);
  EXPECT_EQ(e_s5::numt(1), 1);
  // The magnitude is the subsystem number and the sign tells the form: positive for R and L data,
  // negative for the forms with a negative winding count.
  EXPECT_EQ(e_s5tap::tss(1), c.kind == Kind::kRL ? 1 : -1);

  const Mat eye = identity(n);
  const Mat r = c.kind == Kind::kLossless ? zeros(n) : c.r;
  Mat y, lorig;
  // Both branches give the trapezoidal conductance, the inverse of R + 2L/dt. With G = 1/L this
  // becomes H (I + R H)^-1 where H = (dt/2) G, which never inverts G and shrinks to H itself when
  // R is zero: G = 40 gives 1e-3.
  if (c.kind == Kind::kRL) {
    lorig = scale(c.x, 2.0 / kDt);
    y = inverse(add(r, lorig));
  } else {
    lorig = scale(c.x, kDt / 2.0);
    y = mul(lorig, inverse(add(eye, mul(r, lorig))));
  }
  // The history matrix is I - 2 Y R. For one winding of 1 ohm and 0.1 H, Y is 1/4001 and S is
  // 3999/4001; without resistance S is the identity and the current carries on undamped.
  const Mat s = add(eye, mul(y, r), -2.0);
  expect_near(block(e_s5::hm, 1, ni), y, 1e-12, "hm");
  expect_near(block(e_s5::sm, 1, ni), s, 1e-12, "sm");
  expect_near(block(e_s5tap::lorig, 1, ni), lorig, 1e-12, "lorig");
  expect_near(block(e_s5tap::rorig, 1, ni), r, 1e-12, "rorig");
  for (std::size_t w = 0; w < n; ++w) {
    EXPECT_EQ(e_s5::mcb(static_cast<integer>(w) + 1, 1), c.nodes[w].first);
    EXPECT_EQ(e_s5::ncb(static_cast<integer>(w) + 1, 1), c.nodes[w].second);
  }

  // After the completion of the diagonal the matrix is A^T Y A, A the
  // winding-to-node incidence (+1 at the from-node, -1 at the to-node), with
  // the off-diagonal entries negated.
  Mat a(n, std::vector<real>(3, 0.0));
  // A winding end at ground adds no entry, since ground has no row or column in the nodal matrix.
  for (std::size_t w = 0; w < n; ++w) {
    if (c.nodes[w].first != 0) a[w][static_cast<std::size_t>(c.nodes[w].first) - 1] += 1.0;
    if (c.nodes[w].second != 0) a[w][static_cast<std::size_t>(c.nodes[w].second) - 1] -= 1.0;
  }
  // Reading the data already places the off-diagonal terms, but the diagonal is complete only
  // after this call, so it has to come before the comparison.
  karvo_buildgm();
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      real yn = 0.0;
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t l = 0; l < n; ++l) yn += a[k][i] * y[k][l] * a[l][j];
      const integer ii = static_cast<integer>(i) + 1;
      const integer jj = static_cast<integer>(j) + 1;
      // A single winding between nodes 1 and 2 gives yn = -Y off the diagonal, which the matrix
      // holds as +Y. The tolerance grows with the entry, so large and small conductances are held
      // to similar accuracy.
      EXPECT_NEAR(gm(1, ii, jj), i == j ? yn : -yn, 1e-12 * (1.0 + std::abs(yn))) << ii << "," << jj;
      // Couplings that cancel can leave a rounding residue, so only entries above the threshold
      // must be marked as filled. The reverse, a mark on a zero entry, is not tested.
      if (i != j && std::abs(yn) > 1e-15) {
        EXPECT_TRUE(filled(1, ii, jj)) << ii << "," << jj;
      }
    }
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Forms, FormsTest, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A winding matrix replaced during a run (a saturable core changing its
// segment) leaves the completed conductance matrix, its ground parts and
// hm as a set read with the new matrix from the start would, and lowers
// the start row of the refactorization to the set's first node.
TEST_F(DsmintTest, ReplacingTheWindingMatrixLeavesWhatTheNewMatrixWouldHaveStamped) {
  // The node pairs of the two windings as text, and the lowest node other than ground among them.
  // The layouts cover reversed windings, a shared node, and ground on either side.
  struct Layout {
    const char* w1;
    const char* w2;
    integer first;
  };
  const Layout layouts[] = {{"1 2", "3 0", 1}, {"2 1", "2 3", 1}, {"0 2", "3 2", 2}, {"3 0", "2 0", 2}};
  const std::string g_old = "40.0\n", g_new_1 = "25.0\n", g_new_2 = "-20.0 35.0\n";
  for (const Layout& l : layouts) {
    SCOPED_TRACE(std::string(l.w1) + ", " + l.w2);
    // Builds a lossless set of two windings, so hm is simply (dt/2) G: the new 25.0 becomes
    // 6.25e-4 and the new -20.0 becomes -5e-4.
    auto body = [&](const std::string& row1, const std::string& row2) {
      return "-2 0\n " + std::string(l.w1) + " " + row1 + " " + l.w2 + " " + row2;
    };
    // What the new matrix stamps from the start.
    reset_process_state();
    bind_console(in_, out_);
    allocate(1, 3, kDt);
    ASSERT_TRUE(read(body(g_new_1, g_new_2))) << console();
    karvo_buildgm();
    Mat want(3, std::vector<real>(3)), want_ground(1, std::vector<real>(3));
    for (integer i = 1; i <= 3; ++i) {
      want_ground[0][i - 1] = ideal::gms(i, 1);
      for (integer j = 1; j <= 3; ++j) want[i - 1][j - 1] = gm(1, i, j);
    }
    // Taken before the state is reset, since it serves both as the replacement matrix and as the
    // expected hm of the second run.
    const Mat y_new = block(e_s5::hm, 1, 2);

    reset_process_state();
    bind_console(in_, out_);
    allocate(1, 3, kDt);
    ASSERT_TRUE(read(body(g_old, "-10.0 30.0\n"))) << console();
    // The diagonal is completed first because the replacement is meant to act on a finished
    // matrix, as it would in the middle of a run.
    karvo_buildgm();
    // A start row beyond the three nodes, so that lowering it to 1 or 2 is visible in every
    // layout.
    e_s8::mxinv(1) = 4;
    // Laid out column by column: Y11, Y21, Y12, Y22.
    real y[4] = {y_new[0][0], y_new[1][0], y_new[0][1], y_new[1][1]};
    replace_winding_matrix(1, 1, y, 2);
    Mat got(3, std::vector<real>(3));
    for (integer i = 1; i <= 3; ++i) {
      EXPECT_NEAR(ideal::gms(i, 1), want_ground[0][i - 1], 1e-15) << i;
      for (integer j = 1; j <= 3; ++j) got[i - 1][j - 1] = gm(1, i, j);
    }
    expect_near(got, want, 1e-13, "gm");
    // Zero tolerance: hm must hold exactly the values handed over, while the stamped sums above
    // may differ by rounding.
    expect_near(block(e_s5::hm, 1, 2), y_new, 0.0, "hm");
    EXPECT_EQ(e_s8::mxinv(1), l.first);
  }
}

// A repeat copies the set read just before it and takes only new node pairs, one line per winding.
// Set 2 therefore comes from set 1, and set 4 from the lossless set 3, not from the first set of
// the section. Each repeat counts as a set of its own, and the marker is accepted with either "/"
// or 0 after it.
TEST_F(DsmintTest, RepeatMarkerCopiesTheMatricesOntoNewNodes) {
  allocate(1, 4, kDt);
  ASSERT_TRUE(read("2 0\n 1 2 0.5 0.1\n 3 0 0.2 0.05 0.7 0.3\n"
                   "C a comment between the sets\n"
                   "888 /\n 2 4\n 1 0\n"
                   "-2 0\n 1 2 40.0\n 3 0 -10.0 30.0\n"
                   "888 0\n 4 0\n 3 1\n"))
      << console();
  EXPECT_EQ(e_s5::jset, 4);
  EXPECT_EQ(e_s5::numt(1), 4);
  for (integer rep : {2, 4}) {
    const integer orig = rep - 1;
    expect_near(block(e_s5::hm, rep, 2), block(e_s5::hm, orig, 2), 1e-14, "hm");
    expect_near(block(e_s5::sm, rep, 2), block(e_s5::sm, orig, 2), 1e-14, "sm");
    expect_near(block(e_s5tap::lorig, rep, 2), block(e_s5tap::lorig, orig, 2), 0.0, "lorig");
    expect_near(block(e_s5tap::rorig, rep, 2), block(e_s5tap::rorig, orig, 2), 0.0, "rorig");
    EXPECT_EQ(e_s5::msiz(rep), 2);
    EXPECT_EQ(e_s5::nummag(rep), e_s5::nummag(orig));
  }
  // The sign of the form is copied along with the matrices.
  EXPECT_EQ(e_s5tap::tss(2), 1);
  EXPECT_EQ(e_s5tap::tss(4), -1);
  EXPECT_EQ(e_s5::mcb(1, 2), 2);
  EXPECT_EQ(e_s5::ncb(1, 2), 4);
  EXPECT_EQ(e_s5::mcb(2, 2), 1);
  EXPECT_EQ(e_s5::ncb(2, 2), 0);
  EXPECT_EQ(e_s5::mcb(2, 4), 3);
  EXPECT_EQ(e_s5::ncb(2, 4), 1);
}

// The first read stops at "BRANCHES:", so the repeat in its tail is left unread and the count
// stays at 1. The second file then opens with a repeat, which must find the set of the earlier
// section as its source.
TEST_F(DsmintTest, SectionsAddUpAndARepeatMayOpenTheNextSection) {
  allocate(1, 3, kDt);
  ASSERT_TRUE(read("1 0\n 1 0 1.0 0.1\n", "BRANCHES:\nTRANSFORMERS:\n888 /\n 2 0\nENDFILE:\n")) << console();
  EXPECT_EQ(fnames::section.trim(), "BRANCHES:");
  EXPECT_EQ(e_s5::jset, 1);
  dir_.file("second.dta", "TRANSFORMERS:\n888 /\n 2 0\n-1 0\n 3 0 1.0\nENDFILE:\n");
  fnames::filename = "second.dta";
  karvo_openfile();
  rdcmnt();
  dsmint(0);
  karvo_closefile();
  EXPECT_EQ(e_s5::jset, 3);
  EXPECT_EQ(e_s5::numt(1), 3);
  EXPECT_EQ(e_s5tap::tss(2), 1);
  // The repeated winding of 1 ohm and 0.1 H gives 1/4001, while the lossless one after it gives
  // (dt/2) times G = 1, or 2.5e-5.
  EXPECT_NEAR(e_s5::hm(1, 1, 2), 1.0 / (1.0 + 2.0 * 0.1 / kDt), 1e-15);
  EXPECT_NEAR(e_s5::hm(1, 1, 3), kDt / 2.0, 1e-18);
  EXPECT_EQ(e_s5tap::tss(3), -1);
}

// A repeated set checks its nodes against the nodes the node map knows
// when it is read: before the page's branches its new nodes 3 and 4 are
// known only from its own winding lines, and the repeat is as valid there as
// after "BRANCHES:". Read through the case input, whose node map counts the
// nodes as the sections name them.
using DsmintCaseTest = CaseInputTest;

TEST_F(DsmintCaseTest, ARepeatTakesItsNewNodesBeforeAndAfterTheBranches) {
  // Node 4 is named by the repeat alone, even when the branches come first; node 3 is also named
  // by a branch.
  const std::string xfmr =
      "TRANSFORMERS:\n2 0\n 1 0 0.0 0.1 /\n 2 0 0.0 0.03 0.0 0.1 /\n888 /\n 3 0\n 4 0\n";
  const std::string branches = "BRANCHES:\n 1 0 R 1.0 /\n 3 0 R 1.0 /\n";
  for (const bool first : {true, false}) {
    SetUp();  // a fresh engine for each order
    map(
        "DIMENSIONS:\n NODES = 4\n SUBSYS = 1\n BRANCHES = 2\n WINDINGS = 2\n TRAFOS = 2\n NNODES = 6\n"
        " NPAGES = 1\nPARAMETERS:\n TIME_STEP = 50E-6\n FINISH_TIME = 0.001\n PRINT_STEP = 50E-6\n"
        "SUBSYSDIM:\n 1 4\nMAP: 'page.dta'\n 1 4 1 2 3 4\nENDCASE:\n");
    dir_.file("page.dta", (first ? xfmr + branches : branches + xfmr) + "ENDPAGE:\n");
    ASSERT_TRUE(read_case()) << (first ? "transformers first\n" : "branches first\n") << console();
    // The original and its repeat are both counted, which exactly fills the two sets the map
    // allows.
    EXPECT_EQ(e_s5::jset, 2);
    EXPECT_EQ(e_s5::mcb(1, 2), 3);
    EXPECT_EQ(e_s5::mcb(2, 2), 4);
    EXPECT_EQ(e_s5::ncb(2, 2), 0);
  }
}

// The body is the faulty data and the tail is what follows it, where an empty tail ends the file
// in the middle of a list. The text is a fragment that must appear in the message.
struct ErrorCase {
  const char* name;
  std::string body;
  std::string tail;
  std::string text;
  // Capacities handed to the allocation. The default of 4 is roomy enough that only the cases
  // lowering it run into a limit.
  integer windings = 4;
  integer sets = 4;
};

// Several inputs are chosen to cancel exactly. ZeroFirstPivot has neither R nor L in winding 1.
// ZeroLaterPivot makes every entry 1, so the second pivot is 1 - 1 = 0. SingularRWithInverseL has
// H = 2.5e-5 * -40000 = -1, so 1 + R H = 0. TooManySets fails at its second header, before any
// winding of that set is read.
const std::vector<ErrorCase> kErrors = {
    {"HeaderReadError", "2 x\n", "ENDFILE:\n", "CHECK MUTUAL DATA IN SS"},
    {"WindingReadError", "1 0\n 1 0 0.5 y\n", "ENDFILE:\n", "CHECK MUTUAL DATA IN SS"},
    {"ZeroFirstPivot", "2 0\n 1 0 0 0\n 2 0 1.0 0 0 0\n", "ENDFILE:\n", "CHECK MUTUAL DATA IN SS    1"},
    {"ZeroLaterPivot", "2 0\n 1 0 1.0 0\n 2 0 1.0 0 1.0 0\n", "ENDFILE:\n", "CHECK MUTUAL DATA IN SS"},
    {"SingularRWithInverseL", "-1 -1\n 1 0 1.0 -40000.0\n", "ENDFILE:\n", "CHECK MUTUAL DATA IN SS"},
    {"RepeatFirst", "888\n 1 2\n", "ENDFILE:\n", "CHECK MUTUAL DATA IN SS"},
    {"UndefinedInverseFlag", "-1 2\n 1 0 1.0 40.0\n", "ENDFILE:\n", "CHECK MUTUAL DATA IN SS"},
    {"TooManyWindings", "3 0\n 1 0 1.0 0.1\n", "ENDFILE:\n", "YOU HAVE OVER    2 PHASES IN A TRANSFORMER", 2},
    {"NoWindings", "0 0\n", "ENDFILE:\n", "INVALID NUMBER OF TRANSFORMER WINDINGS"},
    {"TooManySets", "1 0\n 1 0 1.0 0.1\n1 0\n", "ENDFILE:\n", "YOU HAVE OVER    1 SETS OF MUTUALLY", 4, 1},
    {"NodeAboveCount", "1 0\n 1 3 1.0 0.1\n", "ENDFILE:\n", "EXCEED THE NUMBER OF NODES IN SUBSYSTEM #   1"},
    {"RepeatNodeAboveCount", "1 0\n 1 0 1.0 0.1\n888 /\n 3 0\n", "ENDFILE:\n", "EXCEED THE NUMBER OF NODES"},
    {"OneNode", "1 0\n 2 2 1.0 0.1\n", "ENDFILE:\n", "NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM #   1"},
    {"BothGround", "1 0\n 0 0 1.0 0.1\n", "ENDFILE:\n", "SS for the Xfmr Nodes are not defined."},
    {"AbruptEnd", "3 0\n 1 0 1.0 0.1\n 2 0 0.1 0.1 1.0 0.1\n", "BRANCHES:\n", "Abrupt end of data in trafo section"},
    {"EndOfFileInList", "2 0\n 1 0 1.0", "", "END OF FILE REACHED"},
    {"CoreTypeOutOfRange", "2 1\n 1 0 100 0.1\n 2 0 200 0.1\n 1 1 1 1 1 1 0\n 0.0 0\n 1 1 2 2 /\n 2 5 6\n",
     "ENDFILE:\n", "CHECK MUTUAL DATA IN SS"},
    {"CoreShapeOfAnotherType", "2 1\n 1 0 100 0.1\n 2 0 200 0.1\n 1 1 1 1 1 1 0\n 0.0 0\n 1 1 2 2 /\n 2 7 3\n",
     "ENDFILE:\n", "CHECK MUTUAL DATA IN SS"},
    {"ZeroTurns", "2 1\n 1 0 100 0.1\n 2 0 0 0.1\n", "ENDFILE:\n", "CHECK MUTUAL DATA IN SS"},
    {"SingularCore", "-2 1\n 1 0 100 0.1\n 2 0 200 0.1\n 1 1 1 1 1 1 0\n 0.0 0\n 1 1 2 2 /\n 2 5 3\n",
     "ENDFILE:\n", "transformer set 1 has a permeance network that cannot be inverted"},
};

class ErrorsTest : public DsmintTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorsTest, StopsWithItsMessage) {
  const ErrorCase& c = GetParam();
  allocate(1, 3, kDt, c.windings, c.sets);
  e_s0::mbus(1) = 2;  // node 3 exists but is beyond the subsystem's count
  // The reader must stop the run rather than carry on with a partly read set, and the closing
  // message must follow the specific one.
  EXPECT_FALSE(read(c.body, c.tail));
  EXPECT_TRUE(said(c.text)) << console();
  EXPECT_TRUE(said("Abnormal termination")) << console();
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorsTest, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DsmintTest, EveryWindingOfASetLiesInOneSubsystem) {
  struct Case {
    std::string body;
    std::string text;
  };
  // Three ways to straddle subsystems: one winding with its ends in both, two windings lying in
  // different ones, and a repeat whose new node is in another subsystem than the set it copies.
  const std::vector<Case> cases = {
      {"1 0\n 1 3 1.0 0.1\n", "Xfmr Nodes are in different SS:           1 :           2"},
      {"2 0\n 1 0 1.0 0.1\n 3 0 0.1 0.1 1.0 0.1\n", "Xfmr Nodes are in different SS:"},
      {"1 0\n 1 0 1.0 0.1\n888 /\n 4 0\n", "Xfmr Nodes are in different SS:"},
  };
  for (const Case& c : cases) {
    reset_process_state();
    // The output is emptied for each case, or a message left by an earlier one would satisfy the
    // check below.
    out_.str("");
    bind_console(in_, out_);
    allocate(2, 4, kDt);
    // Entry k is the subsystem of node k: nodes 1 and 2 belong to the first, 3 and 4 to the
    // second.
    map_subsystems({1, 1, 2, 2});
    EXPECT_FALSE(read(c.body)) << c.body;
    EXPECT_TRUE(said(c.text)) << console();
  }
  // Windings in the second subsystem alone count and stamp there.
  reset_process_state();
  bind_console(in_, out_);
  allocate(2, 4, kDt);
  map_subsystems({1, 1, 2, 2});
  ASSERT_TRUE(read("1 0\n 3 4 1.0 0.1\n")) << console();
  EXPECT_EQ(e_s5::numt(1), 0);
  EXPECT_EQ(e_s5::numt(2), 1);
  EXPECT_EQ(e_s5tap::tss(1), 2);
  // The off-diagonal entry equals +Y as soon as the data is read, without completing the diagonal.
  // It goes into the matrix of subsystem 2 under the same node numbers, leaving that of subsystem
  // 1 at zero.
  EXPECT_NEAR(gm(2, 3, 4), e_s5::hm(1, 1, 1), 1e-15);
  EXPECT_EQ(gm(1, 3, 4), 0.0);
}

TEST_F(DsmintTest, GaussJordanInvertsWithoutPivoting) {
  // A non-symmetric matrix with every pivot in place.
  const Mat want_inv = inverse({{4.0, 1.0, 0.5}, {2.0, 5.0, 1.0}, {0.5, 1.5, 3.0}});
  // The inverse replaces the input in place, in the same column order, so row i and column j are
  // found at j * 3 + i.
  real a[9] = {4.0, 2.0, 0.5, 1.0, 5.0, 1.5, 0.5, 1.0, 3.0};  // column by column
  ASSERT_TRUE(gauss_jordan_invert(a, 3, 3));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[j * 3 + i], want_inv[i][j], 1e-14) << i << j;
  // Invertible, but the first pivot is zero and rows are never exchanged.
  real b[4] = {0.0, 1.0, 1.0, 0.0};
  EXPECT_FALSE(gauss_jordan_invert(b, 2, 2));
}

// The values on each line are mostly distinct, so one stored in the wrong field shows up.
// Saturation is enabled here, which is what makes the clean-up of the curve run as part of the
// reading.
TEST_F(DsmintTest, SaturableCoreLinesAreReadIntoItsTables) {
  allocate(1, 3, kDt);
  ASSERT_TRUE(read("-2 1\n 1 0 100 0.1\n 2 0 200 0.2\n 1 2 3 4 5 6 7\n 0.5 1\n 0 0 1 1.5 2 1.9 /\n 9 5 3\n"))
      << console();
  EXPECT_EQ(e_s5::msiz(1), 2);
  EXPECT_EQ(e_s5::nummag(1), 1);
  EXPECT_EQ(e_s5tap::tss(1), -1);
  EXPECT_EQ(umec::nturn(2, 1), 200.0);
  EXPECT_EQ(umec::ai(2, 1), 0.2);
  EXPECT_EQ(umec::lwlm(1), 2.0);
  EXPECT_EQ(umec::zes(1), 7.0);
  EXPECT_EQ(umec::wn(1), 9);
  EXPECT_EQ(umec::bn(1), 5);
  EXPECT_EQ(umec::cor(1), 3);
  // The clean-up ran: the point without a positive H is gone.
  EXPECT_EQ(umec::msl1(1), 1.5);
  // The surviving points move up by one place and the slot they free is zeroed. The initial slope
  // comes from the new first point, 1.5 / 1.
  EXPECT_EQ(umec::xt(1, 1), 1.0);
  EXPECT_EQ(umec::xt(2, 1), 2.0);
  EXPECT_EQ(umec::xt(3, 1), 0.0);
}

// The curve before and after the clean-up, with x as H. The initial slope, the enabling flag and
// the presence of a warning are checked as well, since a curve can be refused without its points
// changing.
struct BhCase {
  const char* name;
  std::vector<real> points;  // x1 y1 x2 y2 ...
  integer satenab;
  std::vector<real> after;
  real msl1;
  integer satenab_after;
  bool warned;
};

// Slopes must fall from point to point, counted from the origin. In EqualSlopeDroppedQuietly the
// slopes are 1 and 1, so (2, 2) goes, and (3, 2.5) then follows (1, 1) at 0.75 and stays. In
// RisingSlopeDroppedWithWarning they are 1, 0.5 and 1, so the last point goes. With no positive H
// at all, saturation is switched off and the points remain as they were.
const std::vector<BhCase> kBh = {
    {"LeadingZeroPointDropped", {0, 0, 1, 1.5, 2, 1.9}, 1, {1, 1.5, 2, 1.9}, 1.5, 1, false},
    {"EqualSlopeDroppedQuietly", {1, 1, 2, 2, 3, 2.5}, 1, {1, 1, 3, 2.5}, 1.0, 1, false},
    {"RisingSlopeDroppedWithWarning", {1, 1, 2, 1.5, 3, 2.5}, 1, {1, 1, 2, 1.5}, 1.0, 1, true},
    {"TwoLeadingPointsLeaveNoCopy", {0, 0, -1, 0, 1, 2, 2, 3}, 1, {1, 2, 2, 3}, 2.0, 1, false},
    {"NoPositiveHDisables", {0, 1, -1, 2}, 1, {0, 1, -1, 2}, 0.25, 0, true},
    {"NotEnabledUntouched", {0, 0, 1, 1, 2, 3}, 0, {0, 0, 1, 1, 2, 3}, 0.25, 0, false},
};

class BhTest : public DsmintTest, public ::testing::WithParamInterface<BhCase> {};

TEST_P(BhTest, CleanUp) {
  const BhCase& c = GetParam();
  allocate(1, 2, kDt);
  // A preset that differs from every slope the cases compute, so an untouched value can be told
  // from a calculated one.
  umec::msl1(1) = 0.25;
  umec::satenab(1) = c.satenab;
  for (std::size_t k = 0; k < c.points.size() / 2; ++k) {
    umec::xt(static_cast<integer>(k) + 1, 1) = c.points[2 * k];
    umec::yt(static_cast<integer>(k) + 1, 1) = c.points[2 * k + 1];
  }
  umec_bh_cleanup(1);
  // All ten slots are compared, not just the surviving points: those past the end must read zero,
  // which catches stale copies left behind when points move up.
  for (integer p = 1; p <= 10; ++p) {
    const std::size_t k = static_cast<std::size_t>(p - 1);
    EXPECT_EQ(umec::xt(p, 1), 2 * k < c.after.size() ? c.after[2 * k] : 0.0) << p;
    EXPECT_EQ(umec::yt(p, 1), 2 * k < c.after.size() ? c.after[2 * k + 1] : 0.0) << p;
  }
  EXPECT_EQ(umec::msl1(1), c.msl1);
  EXPECT_EQ(umec::satenab(1), c.satenab_after);
  // Checked in both directions: dropping a leading point or one of equal slope must stay silent.
  EXPECT_EQ(said("WARNING"), c.warned) << console();
}

INSTANTIATE_TEST_SUITE_P(Bh, BhTest, ::testing::ValuesIn(kBh),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvo
