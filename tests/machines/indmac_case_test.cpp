// Both forms of the induction machine in a whole case, run standalone as a
// child process: the two machines at a slip of 0.03 on one stiff source,
// their torques against the equivalent circuit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

// The rows of an output channel file: the time, then the channels.
std::vector<std::vector<double>> rows_of(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream s(text);
  std::string line;
  std::getline(s, line);  // the title
  while (std::getline(s, line)) {
    std::istringstream l(line);
    std::vector<double> row;
    for (double v; l >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST(IndmacCase, BothFormsRunAtTheEquivalentCircuitsTorque) {
  const std::string name = "indmac";
  TempDir dir;
  const std::filesystem::path from = std::filesystem::path(case_executable(name)).parent_path();
  for (const std::string& f : {name + ".map", std::string("Station.dta"), std::string("Main.dta")})
    std::filesystem::copy_file(from / f, std::filesystem::path(dir.dir()) / f);
  const ChildResult r = run_child(case_executable(name), {"-startup:alone"}, dir.dir(),
                                  "0\n0\n" + name + ".map\n1\n1\nim\n0\n");
  ASSERT_TRUE(r.exited) << "timed out: " << r.timed_out << "\n" << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = rows_of(dir.read("im_01.out"));
  ASSERT_EQ(rows.size(), 7201u);
  for (const auto& row : rows) ASSERT_EQ(row.size(), 4u);

  // The circuit at s = 0.03, V = 1 per unit: R1 with the source's 1
  // milliohm (Zb = 4.16^2 / 10 ohm), X1 + (jXm // (R2/s + jX2)).
  const double zb = 4.16 * 4.16 / 10.0, s = 0.03;
  const std::complex<double> j(0, 1);
  const std::complex<double> zs = 0.01 + 0.001 / zb + j * 0.08, zr = 0.02 / s + j * 0.08;
  const std::complex<double> zm = j * 3.0;
  const std::complex<double> i1 = 1.0 / (zs + zm * zr / (zm + zr));
  const std::complex<double> i2 = i1 * zm / (zm + zr);
  const double te = std::norm(i2) * 0.02 / s;
  double a = 0, b = 0;
  const std::size_t n = 200;  // the last cycle
  for (std::size_t k = rows.size() - n; k < rows.size(); ++k) {
    a += rows[k][2];
    b += rows[k][3];
  }
  EXPECT_NEAR(a / n / te, 1.0, 0.01);
  EXPECT_NEAR(b / n / te, 1.0, 0.01);
}

}  // namespace
}  // namespace karvo
