// Both forms of the static var compensator in a whole case, run standalone
// as a child process: the classic one at full reactor conduction absorbs
// about its reactor rating, the configured one with every stage in and its
// valves blocked supplies about its capacitor rating.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kPi = 3.141592653589793;

// The fundamental of column c over the last n rows as a phasor on the
// sine: v = Re(A) sin + Im(A) cos.
std::complex<double> fundamental(const std::vector<std::vector<double>>& rows, std::size_t c, std::size_t n,
                                 double w) {
  double a = 0, b = 0;
  for (std::size_t k = rows.size() - n; k < rows.size(); ++k) {
    a += rows[k][c] * std::sin(w * rows[k][0]);
    b += rows[k][c] * std::cos(w * rows[k][0]);
  }
  return {2 * a / n, 2 * b / n};
}

TEST(SvcCase, ReactorAbsorbsAndCapacitorsSupplyTheirRatingsInTheNetwork) {
  const std::string name = "svc";
  TempDir dir;
  copy_case_files(name, {name + ".map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone(name, dir.dir(), name + ".map", "svc");
  ASSERT_TRUE(r.exited) << "timed out: " << r.timed_out << "\n" << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = output_rows(dir.read("svc_01.out"));
  ASSERT_EQ(rows.size(), 9601u);
  for (const auto& row : rows) ASSERT_EQ(row.size(), 5u);
  const double w = 2 * kPi * 60;
  const std::size_t period = 320;
  // Three-phase reactive power from phase a: 3/2 Im(V conj(I)) on peak
  // phasors, positive when absorbed.
  auto q = [&](std::size_t ci, std::size_t cv) {
    const std::complex<double> i = fundamental(rows, ci, 2 * period, w), v = fundamental(rows, cv, 2 * period, w);
    return 1.5 * std::imag(v * std::conj(i));
  };
  // The reactor: 100 MVA through the transformer's leakage, as its rating
  // formula takes it, within the few percent of the leakage split between
  // the two secondaries.
  EXPECT_NEAR(q(1, 3), 100.0, 5.0);
  EXPECT_NEAR(q(2, 4), -100.0, 5.0);
}

}  // namespace
}  // namespace karvo
