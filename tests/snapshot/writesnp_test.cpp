// The snapshot writer: the exact text of a controls-only case's snapshot,
// the next snapshot time, and the failure of a write at any record.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include "tests/snapshot/snapshot_fixture.h"

namespace karvo {
namespace {

// A C++ locale whose decimal point is a comma, for the length of a test;
// the C locale of the same kind too, where the system has one.
struct Comma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};
class DecimalComma {
 public:
  DecimalComma() : old_(std::locale::global(std::locale(std::locale::classic(), new Comma))) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
      if (std::setlocale(LC_ALL, name) != nullptr) break;
  }
  ~DecimalComma() {
    std::locale::global(old_);
    std::setlocale(LC_ALL, "C");
  }

 private:
  std::locale old_;
};

std::string pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }
std::string right(integer v, std::size_t w) {
  const std::string s = std::to_string(v);
  return std::string(w - s.size(), ' ') + s;
}

// The number fields of the case, as ES24.16E3 gives them: one digit, the
// point and 16 digits (17 significant digits, what a double needs to read
// back the same), a three-digit exponent.
std::string g(double x) {
  if (x == 4.5) return " 4.5000000000000000E+000";
  if (x == 5e-5) return " 5.0000000000000002E-005";  // the double nearest 5e-5
  if (x == -5e-5) return "-5.0000000000000002E-005";
  if (x == 0.0) return " 0.0000000000000000E+000";
  if (x == 0.25) return " 2.5000000000000000E-001";
  if (x == -1.25) return "-1.2500000000000000E+000";
  if (x == 2.0) return " 2.0000000000000000E+000";
  if (x == -2.0) return "-2.0000000000000000E+000";
  if (x == 0.02) return " 2.0000000000000000E-002";
  if (x == 2.5e-4) return " 2.5000000000000001E-004";
  ADD_FAILURE() << "no field for " << x;
  return "";
}
std::string reals(std::initializer_list<double> v) {
  std::string s;
  for (double x : v) s += g(x) + " ";
  return s;
}
std::string ints(std::initializer_list<integer> v) {
  std::string s;
  for (integer x : v) s += right(x, 11) + " ";
  return s;
}
std::string cplx(double re, double im) { return " (" + g(re) + "," + g(im) + ")"; }
// Logical records: each value a blank and T or F; the format list's blank
// before the next value is written before the list finds no value left.
std::string label(const std::string& l, integer n) { return " " + l + " " + right(n, 11); }

std::vector<std::string> expected_text() {
  const std::string separator = "!" + std::string(55, '=');
  std::vector<std::string> t = {
      "! KARVO SNAP-SHOT - Version, Time, Delt",
      // ES24.16: as the other reals, with a two-digit exponent.
      "  4.5000000000000000E+00   2.0000000000000000E-02   5.0000000000000002E-05 ",
      pad("! Controls only", 62),
      separator,
      "",
      " DIMENSIONS:                Used       Available",
  };
  const std::vector<std::pair<const char*, int>> rows = {
      {"! ELECTRICAL SYSTEM DIMENSIONS", 0}, {"NODES", 1}, {"SUBSYS", 2}, {"WINDINGS", 3}, {"TRAFOS", 4},
      {"SUBSYSPAGE", 7}, {"UMEC", 9}, {"BRANCHES", 15}, {"SPARSITY", 19},
      {"! CONTROL/SIGNALS DIMENSIONS", 0}, {"STOR", 10}, {"VARS", 11}, {"CONS", 12}, {"PGBS", 13}, {"CX", 16},
      {"CXMAP", 17}, {"NNODES", 21}, {"NPAGES", 22}, {"STOL", 23}, {"STOI", 24}, {"STOF", 25}, {"STOC", 26},
      {"STORL", 27}, {"STORI", 28}, {"STORF", 29}, {"STORC", 30}, {"TX", 37}, {"TXRX", 38}, {"RTCL", 61},
      {"RTCI", 62}, {"RTCF", 63}, {"RTCC", 64}, {"STXFRL", 51}, {"STXFRI", 52}, {"STXFRF", 59}, {"STXFRC", 60},
      {"! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS", 0}, {"MAXMODES", 5}, {"TLINES", 6}, {"MAXPOLES", 8},
      {"TRAVWAVES", 31}, {"TRANSFORMS", 32}, {"TRANSPOLES", 33}, {"ATTPOLES", 34}, {"SURGEPOLES", 35},
      {"NUMMODES", 36},
      {"! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS", 0}, {"TLINES-PH", 41}, {"NUMMODES-PH", 42},
      {"MAXMODES-PH", 43}, {"TRAVWAVES-PH", 44}, {"PROP-PH", 45}, {"HSERC-PH", 46}, {"YCSERC-PH", 47},
      {"XHK-PH", 48}, {"MAXPOLES-PH", 49},
      {"! MFDTD TLINE DIMENSIONS", 0}, {"TLINES-MFDTD", 53}, {"NUMMODES-MFDTD", 54}, {"MAXMODES-MFDTD", 55},
      {"MAXPOLES-MFDTD", 56}, {"MAXINC-MFDTD", 57}, {"TLINES-TOTAL", 58}};
  for (const auto& [key, n] : rows) {
    if (n == 0) {
      t.push_back(std::string(" ") + key);
    } else {
      t.push_back(pad(std::string(" ") + key, 23) + "=" + right(ndde::e_ndim(n), 8) + std::string(8, ' ') +
                  right(ndde::nd(n), 8));
    }
  }
  const std::vector<std::string> rest = {
      "  ",
      "",
      " PARAMETERS:",
      "  TITLE          = '" + pad("Controls only", 50) + "'",
      " VERSION        = " + g(4.5),
      " TIME_STEP      = " + g(5e-5),
      " PRINT_STEP     = " + g(2.5e-4),
      " SNAP_TIME      = " + g(0.02),
      "  SNAP_IIISNP    =          400",
      " SCREEN_PMAX    = " + g(2.0),
      " SCREEN_PMIN    = " + g(-2.0),
      "  USE_SUBSYSDIM   = 'NO'",
      " END:",
      "",
      "",
      " SUBSYSDIM:",
      ints({1, 0}),
      "",
      "",
      label("!STOL:", 2), " T F ",
      label("!STOI:", 1), ints({401}),
      label("!STOF:", 2), reals({4.5, 5e-5}),
      label("!STOC:", 1), cplx(-5e-5, 0.25),
      label("!STOR:", 2), reals({0.0, -1.25}),
      label("!STORL:", 1), " T ",
      label("!STORI:", 2), ints({-7, 12}),
      label("!STORF:", 2), reals({2.0, -2.0}),
      label("!STORC:", 1), cplx(4.5, -5e-5),
      label("!RTCL:", 1), " F ",
      label("!RTCI:", 1), ints({3}),
      label("!RTCF:", 2), reals({0.25, 5e-5}),
      label("!RTCC:", 1), cplx(0.0, 2.0),
      label("!STXFRL:", 1), " T ",
      label("!STXFRI:", 1), ints({401}),
      label("!STXFRF:", 1), reals({-5e-5}),
      label("!STXFRC:", 1), cplx(2.0, 0.0),
      label("!PGB:", 3), reals({4.5, -1.25, 0.0}),
      "",
      " ! MAP ",
      ints({0, 0, 0, 0}),
      ints({1}),
      reals({0.25}),
      ints({1}),
      reals({0.25, -2.0}),
      ints({1, 2}),
      label("! MPGBS: ", 2),
      ints({2, 3, 1}),
      label("! PGBNAME: ", 3),
      "Input u",
      "C-pole output",
      "",
      "",
      " MAP_UPDATE:",
      " " + pad("case.map", 34),
      separator,
      " ! End of Snap-shot",
  };
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

TEST_F(SnapshotTest, TheFileOfACaseWithoutNetworkHasItsExactLines) {
  case_state();
  DecimalComma comma;
  snpdat::tsnap = 0.02;
  snpdat::snpinc = 0.005;
  ASSERT_TRUE(write()) << console();
  const std::vector<std::string> got = lines_of(dir_.read("snap.snp"));
  const std::vector<std::string> want = expected_text();
  for (std::size_t k = 0; k < std::max(got.size(), want.size()); ++k)
    EXPECT_EQ(k < got.size() ? got[k] : "<none>", k < want.size() ? want[k] : "<none>") << "line " << k + 1;
  EXPECT_FALSE(dir_.exists("snap.snp.tmp"));
  EXPECT_EQ(fnames::iunit, 49);
  EXPECT_TRUE(said("Snapshot: Time:  0.20000000E-01  File: " + pad("snap.snp", 34))) << console();
  EXPECT_DOUBLE_EQ(snpdat::tsnap, 0.025);
}

TEST_F(SnapshotTest, TheNextSnapshotTimeAndTheRuntimeStep) {
  case_state();
  // An interval below the time step still moves the next time beyond the
  // present step: the first whole interval past half a step ahead.
  snpdat::tsnap = 0.02;
  snpdat::snpinc = 1e-5;
  ASSERT_TRUE(write());
  EXPECT_NEAR(snpdat::tsnap, 0.02003, 1e-12);
  // A runtime snapshot leaves it, and records the step before the present.
  snpdat::rtsnap = 1;
  ASSERT_TRUE(write());
  EXPECT_NEAR(snpdat::tsnap, 0.02003, 1e-12);
  EXPECT_NE(dir_.read("runtime.snp").find("\n  SNAP_IIISNP    =          399\n"), std::string::npos);
  EXPECT_EQ(snpdat::icntsp, 1);
  EXPECT_EQ(snpdat::icntsprt, 1);
}

TEST_F(SnapshotTest, AFailedWriteKeepsTheOldFileAndTheNextTime) {
  // Record steps: 1-3 head, 4 separator, 5 dimensions, 6 parameters, 7-10
  // SUBSYSDIM:, 11-48 storage sections, 49-62 map section, 63 MAP_UPDATE:.
  const struct {
    integer record;
    const char* message;
    const char* routine;
  } cases[] = {
      {1, "Error occurred while writing snap file", "WRITESNP"},
      {4, "Error occurred while writing to UNIT=50", "WRITELINE"},
      {5, "Error occurred while writing snap file", "WRITESNP"},
      {6, "Error occurred while writing parameters to file", "WRITEPARM"},
      {8, "Error occurred while writing subsystem parameters to file", "WRITESSYSDIM"},
      {13, "Error occurred while writing STORs to file", "WRITESTORS"},
      {60, "Error occurred while writing Node Map to file", "WRITEMAP"},
      {63, "Error occurred while writing snap file", "WRITESNP"},
      {66, "Error occurred while writing snap file", "WRITESNP"},
  };
  for (const auto& c : cases) {
    fresh();
    case_state();
    dir_.file("snap.snp", "the previous snapshot\n");
    snpdat::tsnap = 0.02;
    snpdat::snpinc = 0.005;
    snpio::fail_at = c.record;
    EXPECT_FALSE(write()) << c.record;
    EXPECT_TRUE(said(std::string(" ") + c.message + "\n")) << c.record << console();
    EXPECT_TRUE(said(std::string("ERROR: Abnormal termination of KARVO by ") + c.routine)) << c.record;
    EXPECT_FALSE(said("Snapshot: Time:")) << c.record;
    EXPECT_EQ(dir_.read("snap.snp"), "the previous snapshot\n") << c.record;
    EXPECT_FALSE(dir_.exists("snap.snp.tmp")) << c.record;
    EXPECT_DOUBLE_EQ(snpdat::tsnap, 0.02);
    EXPECT_EQ(fnames::iunit, 49);
  }
}

}  // namespace
}  // namespace karvo
