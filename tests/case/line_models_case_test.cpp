// A case with one line of each model (Bergeron inline, mode-domain,
// phase-domain and FDTD from line-constants files), all joining the same
// two subsystems, and no line key in its "DIMENSIONS:": the pre-scan sizes
// the line tables, the executable runs standalone, and the open-ended
// lines charge to the source voltage.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr const char* kMap =
    "DIMENSIONS:\n NODES = 1\n SUBSYS = 2\n BRANCHES = 1\n PGBS = 2\n NNODES = 6\n NPAGES = 2\n SUBSYSPAGE = 2\n"
    "PARAMETERS:\n TITLE = 'Four line models'\n TIME_STEP = 50E-6\n PRINT_STEP = 50E-6\n FINISH_TIME = 0.05\n"
    "SUBSYSDIM:\n 2 1 1\nSUBS:\n 2 1 2\nPGBList:\nSending end\nReceiving end\n"
    "MAP: 'Station.dta'\n 0 0\nMAP: 'Main.dta'\n 0 2 1 1\n 0 2 1 2\nENDCASE:\n";

std::string block(const std::string& file) {
  return "NEBIS Line Constants\n 1 0\n 1 1\n 2 2\nTLINE-INPUT-DATA  " + file + "\nTLINE-OUTPUT-DATA " + file + ".tlo\n";
}

TEST(LineModelsCase, EveryModelRunsWithoutLineDimensions) {
  TempDir dir;
  const std::filesystem::path from = std::filesystem::path(case_executable("tline")).parent_path();
  std::filesystem::copy_file(from / "Station.dta", std::filesystem::path(dir.dir()) / "Station.dta");
  dir.file("tline.map", kMap);
  dir.file("Main.dta", "BRANCHES:\n 0 1 RE 400.0 1.0 /\nTLINES:\n 1 0 1 2 60.0 60.0 1.0 1E-8 0.0\n"
                       " 1 2 1.0 400.0 0.0 0.0 1.0\n" +
                           block("fd") + block("ph") + block("fdtd") + "DATADSD:\nDATADSO:\nENDPAGE:\n");
  dir.file("fd.tlo", "FRE-DEP 1 0 0 0\n 0 0 0.7\n 0 350 0\n 0 1 0\n 0 1 0\n");
  dir.file("ph.tlo",
           "FRE-PHASE\nYc characteristic admittance\nfitted\n 1\nYc columns\n 0\n 0.0025\n"
           "Propagation\nfitted\n 1\nDelays\n 0.0012\nPoles\n 1\n -1e16\n 0\nResidues\n 1e16\n 0\n");
  dir.file("fdtd.tlo", "MFDTD  1  0\n 3e8\n 300000\n 0\n 1e-6\n 0\n 1.1111111111111111e-11\n 0\n");
  const ChildResult r =
      run_child(case_executable("tline"), {"-startup:alone"}, dir.dir(), "0\n0\ntline.map\n1\n1\ntline\n0\n");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Number of spacial segments =     20"), std::string::npos) << r.out;
  std::istringstream s(dir.read("tline_01.out"));
  std::string line;
  std::getline(s, line);  // the title
  std::vector<std::vector<double>> rows;
  while (std::getline(s, line)) {
    std::istringstream l(line);
    std::vector<double> row;
    for (double v; l >> v;) row.push_back(v);
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 1001u);
  // Nothing reaches the far end before the shortest travel time (0.7 ms).
  for (std::size_t k = 0; k < 14; ++k) EXPECT_NEAR(rows[k][2], 0.0, 1e-9) << k;
  // Open at the far end and lossless, the lines charge towards the source
  // voltage, their reflections damped only by the source resistance.
  EXPECT_NEAR(rows.back()[1], 1.0, 1e-2);
  EXPECT_NEAR(rows.back()[2], 1.0, 1e-2);
}

}  // namespace
}  // namespace karvo
