// The configured-cores case run standalone as a child process: five
// coupled-winding sets formed at run time by their configuration routines
// (three saturable cores, an auto-transformer, a coupled PI section of two
// circuits), each stepped by 1 kV behind 40 ohm into its first winding with
// the other windings open, all on their linear segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kDt = 50e-6;

// The time and the 25 channels of every output instant.
std::vector<std::vector<double>> run_cores(TempDir& dir) {
  copy_case_files("cores", {"cores.map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("cores", dir.dir(), "cores.map", "cores");
  EXPECT_TRUE(r.exited) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::vector<std::vector<double>> rows;
  const std::vector<std::vector<double>> files[3] = {output_rows(dir.read("cores_01.out")),
                                                     output_rows(dir.read("cores_02.out")),
                                                     output_rows(dir.read("cores_03.out"))};
  for (std::size_t k = 0; k < files[0].size(); ++k) {
    std::vector<double> row = files[0][k];
    for (const auto& f : {files[1], files[2]})
      if (k < f.size()) row.insert(row.end(), f[k].begin() + 1, f[k].end());
    if (row.size() == 26) rows.push_back(row);
  }
  return rows;
}

TEST(CoresCase, ConfiguredSetsShowTheirNoLoadRatiosAndMagnetisingInductance) {
  TempDir dir;
  const auto rows = run_cores(dir);
  ASSERT_EQ(rows.size(), 101u);
  auto ch = [&rows](std::size_t k, int c) { return rows[k][static_cast<std::size_t>(c)]; };

  // The single-phase cores of 1 MVA at 1 kV, 1 % magnetising current: the
  // limb reluctance is 1/msl1 with msl1 = (yoke length / area + 2) /
  // (V1 w m I1), every winding has the leakage permeance a = X Z1 / (2 w V1^2)
  // beside its limb, and the windings' limbs and the yoke close one loop.
  // With winding 1 driven, each open winding's limb carries the loop flux
  // less its share in its own leakage, and winding 1's leakage takes
  // a times the potential across the rest of the loop: an open winding k
  // shows (Nk / N1) / ((1 + a Rl) (1 + a r)), r the reluctance of the rest.
  const double w = 2.0 * std::numbers::pi * 60.0, m = 0.01, a = 0.1 / (2.0 * w);
  struct Single {
    const char* what;
    int first;                   // channel of winding 1's voltage
    std::vector<double> turns;   // the rated voltages
    double yoke;                 // yoke length over area
  };
  for (const Single& s : {Single{"three windings", 1, {1.0, 0.5, 0.25}, 1.0},
                          Single{"four windings", 6, {1.0, 0.5, 0.25, 2.0}, 2.0}}) {
    SCOPED_TRACE(s.what);
    const double rl = 1.0 / ((s.yoke + 2.0) / (w * m));
    const double passive = static_cast<double>(s.turns.size() - 1);
    const double r = s.yoke * rl + passive * rl / (1.0 + a * rl);
    const double share = 1.0 / ((1.0 + a * rl) * (1.0 + a * r));
    for (std::size_t k = 0; k < rows.size(); ++k)
      for (std::size_t j = 1; j < s.turns.size(); ++j)
        EXPECT_NEAR(ch(k, s.first + static_cast<int>(j)), s.turns[j] * share * ch(k, s.first), 1e-11) << k << j;
    if (s.first != 1) continue;
    // Winding 1 sees the inductance N1^2 / (Rl + r / (1 + a r)); its current
    // grows by the trapezoidal integral of its voltage over it.
    const double l1 = 1.0 / (rl + r / (1.0 + a * r));
    for (std::size_t k = 1; k < rows.size(); ++k) {
      const double di = 0.5 * kDt * (ch(k, 1) + ch(k - 1, 1)) / l1;
      EXPECT_NEAR(ch(k, 4) - ch(k - 1, 4), di, 1e-9 * di) << k;
    }
    // The yoke carries the loop flux, the limb flux of winding 1 (Faraday:
    // 1000 v / N1 in Wb per second) less its leakage share 1 / (1 + a r).
    // The page copies the fluxes of the instant two output rows back.
    for (std::size_t k = 3; k < rows.size(); ++k) {
      const double dphi = 0.5 * kDt * 1000.0 * (ch(k - 2, 1) + ch(k - 3, 1)) / (1.0 + a * r);
      EXPECT_NEAR(ch(k, 5) - ch(k - 1, 5), dphi, 1e-9 * dphi) << k;
    }
    EXPECT_LT(ch(100, 5), 1414.2135623730949 / w);  // below the knee at the rated peak flux
  }

  // The five-limb core, 1 / 0.5 kV on each phase, driven on its first
  // phase: the undriven phases carry the flux returning through their
  // limbs, and their two open windings share it at the turns ratio; the
  // driven phase's open winding shows the turns ratio less the leakage share.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_NEAR(ch(k, 13), 0.5 * ch(k, 12), 1e-12) << k;
    EXPECT_NEAR(ch(k, 15), 0.5 * ch(k, 14), 1e-12) << k;
    EXPECT_NEAR(ch(k, 11), 0.5 * ch(k, 10), 1e-3 * ch(k, 10)) << k;
    EXPECT_LT(ch(k, 11), 0.5 * ch(k, 10));
    EXPECT_LT(ch(k, 12), 0.0);  // the return flux runs against the driven phase
    EXPECT_LT(ch(k, 14), 0.0);
  }

  // The auto-transformer 2 / 1 kV with a 0.5 kV tertiary, magnetising
  // branch form: series and common windings have equal ratings, so the LV
  // node stands at half the HV node; with XHT = XHL the tertiary's mutual
  // inductances to the two lose together the leakage share that the pair's
  // own mutual inductance loses, so the tertiary shows VT / VH exactly.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_NEAR(ch(k, 18), 0.5 * ch(k, 17), 1e-12) << k;
    EXPECT_NEAR(ch(k, 16), 0.25 * ch(k, 17), 1e-12) << k;
  }

  // The coupled PI section: its open windings show the mutual over the self
  // inductance of winding 1 (0.03 / 0.1 in its own circuit, 0.02 / 0.1 in
  // the other), and winding 1's current follows L di/dt = v with 0.1 H.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    for (int c : {20, 21}) EXPECT_NEAR(ch(k, c), 0.3 * ch(k, 19), 1e-12) << k << c;
    for (int c : {22, 23, 24}) EXPECT_NEAR(ch(k, c), 0.2 * ch(k, 19), 1e-12) << k << c;
    if (k > 0) {
      const double di = 0.5 * kDt * (ch(k, 19) + ch(k - 1, 19)) / 0.1;
      EXPECT_NEAR(ch(k, 25) - ch(k - 1, 25), di, 1e-9 * di) << k;
    }
  }
}

}  // namespace
}  // namespace karvo
