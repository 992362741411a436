// The network-side sections of a snapshot: a synthetic state with three
// subsystems (one with injection nodes, branches, a switch and a coupled
// pair; one of 300 nodes; one without nodes), a Bergeron line, a
// phase-domain line and harmonic records, written, read into freshly
// allocated tables and written again; its layout; damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/line_modules.h"
#include "tests/snapshot/snapshot_fixture.h"

namespace karvo {
namespace {

real v(integer k) { return network_value(k); }

class NetworkSectionsTest : public SnapshotTest {
 protected:
  std::string snapshot() {
    network_state();
    EXPECT_TRUE(write()) << console();
    const std::string text = dir_.read("snap.snp");
    fresh();
    fnames::inam = "snap";
    return text;
  }
  bool start() {
    integer status = 0;
    real time = 0.0;
    try {
      check_snap(status, time);
    } catch (const AbnormalStop&) {
      return false;
    }
    return read();
  }
  static std::size_t index_of(const std::vector<std::string>& lines, const std::string& what, std::size_t from = 0) {
    for (std::size_t k = from; k < lines.size(); ++k)
      if (lines[k].find(what) != std::string::npos) return k;
    return lines.size();
  }
};

TEST_F(NetworkSectionsTest, EveryTableComesBackAndIsWrittenAgainTheSame) {
  const std::string text = snapshot();
  ASSERT_TRUE(start()) << console();
  EXPECT_EQ(int2::nmat, 3);
  EXPECT_EQ(e_s0::mbus(2), 300);
  EXPECT_EQ(int2::ll(2, 1), 3);
  EXPECT_DOUBLE_EQ(int4::ggind(3, 1), v(7));
  EXPECT_EQ(branches::brnsw(1, 1), 2);
  EXPECT_TRUE(branches::switch_(2, 1));
  FView<logical, 2> filled;
  e_s0::assign_filled_ptr(2, filled);
  EXPECT_TRUE(filled(299, 298));
  EXPECT_FALSE(filled(1, 300));
  EXPECT_EQ(e_s7::img, 2);
  EXPECT_EQ(e_s7::tlname(1), "!line: with a blank");
  EXPECT_DOUBLE_EQ(e_s7ph::alfah(1, 1, 1).imag(), -v(42));
  EXPECT_DOUBLE_EQ(harmimp::harm_var(1, 5), v(47));
  // Written again before any step: the same text, so that every table
  // came back to the digits written.
  ctrl::iii = 400;
  fnames::snam = "again";
  ASSERT_TRUE(write()) << console();
  EXPECT_EQ(dir_.read("again.snp"), text);
}

TEST_F(NetworkSectionsTest, TheLayout) {
  const std::vector<std::string> lines = lines_of(snapshot());
  const std::size_t ss2 = index_of(lines, "!*** SUBSYSTEM:   2");
  ASSERT_LT(ss2, lines.size());
  EXPECT_EQ(lines[ss2 - 1], "");
  // Injection nodes only where there are some.
  EXPECT_LT(index_of(lines, "!*** Norton buses"), ss2);
  EXPECT_EQ(index_of(lines, "!*** Norton buses", ss2), lines.size());
  // A 300-node row of the fill pattern wraps after 255 digits.
  const std::size_t pattern = index_of(lines, "!*** Sparsity matrix", ss2);
  EXPECT_EQ(lines[pattern + 1].size(), 255u);
  EXPECT_EQ(lines[pattern + 2].size(), 45u);
  EXPECT_EQ(lines[pattern + 1].substr(0, 3), "110");
  // Subsystem 3: no nodes, empty node records, zero list ends.
  const std::size_t ss3 = index_of(lines, "!*** SUBSYSTEM:   3");
  const std::size_t general = index_of(lines, "!*** General node data", ss3);
  for (std::size_t k = general + 1; k <= general + 6; ++k) EXPECT_EQ(lines[k], "") << k;
  // The sparse sizes are the sums over the per-line blocks.
  const std::size_t sizes = index_of(lines, "!*** Sparse Stored Parameters");
  EXPECT_EQ(lines[sizes + 1], "          1           1           1           1           3 ");
  // The FDTD count is always written; the harmonic count then its records.
  const std::size_t harm = index_of(lines, "!*** HARMONIC SOLUTION DATA");
  EXPECT_EQ(lines[harm - 1], "          2 ");
  EXPECT_EQ(lines[harm - 2 - 2 * 1 - 2], "          0 ");  // after the two line-model rows and one globaldm column
}

TEST_F(NetworkSectionsTest, ACaseWithoutLinesStillWritesBothLineCounts) {
  network_state();
  e_s7::line = 0;
  e_s7ph::lineph = 0;
  ndde::e_ndim(6) = 0;
  harmimp::harm_num = 0;
  ASSERT_TRUE(write()) << console();
  const std::vector<std::string> lines = lines_of(dir_.read("snap.snp"));
  const std::size_t end = index_of(lines, "! End of Snap-shot");
  ASSERT_GT(end, 4u);
  EXPECT_EQ(lines[end - 2], "          0 ");  // harmonic records
  EXPECT_EQ(lines[end - 3], "          0 ");  // FDTD lines
  EXPECT_EQ(lines[end - 4], "          0 ");  // phase-domain lines
  EXPECT_EQ(index_of(lines, "TRANSMISSION LINE DATA"), lines.size());
}

TEST_F(NetworkSectionsTest, ADamagedFileEndsTheStartWithItsRoutine) {
  const std::string text = snapshot();
  const std::vector<std::string> lines = lines_of(text);
  const auto edited = [&](const std::string& marker, std::size_t offset, const std::string& line) {
    std::vector<std::string> l = lines;
    l[index_of(l, marker) + offset] = line;
    std::string out;
    for (const std::string& s : l) out += s + "\n";
    return out;
  };
  const auto cut = [&](const std::string& marker) { return text.substr(0, text.find(marker)); };
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"cut in the node data", cut("!*** General node data")},
      {"cut in the branch data", cut("!IORV")},
      {"cut in the line data", cut("!*** Travelling wave buffers:")},
      {"cut before the harmonic records", cut("!*** HARMONIC")},
      {"a bad conductance", edited("!*** Node conductances [GM]", 1, " 1.0x5")},
      {"a bad pattern digit", edited("!*** Sparsity matrix", 1, "120")},
      {"more nodes than the tables hold", edited("/ Busses", 0, "         301  / Busses")},
      {"a switch beyond the branches", edited("!*** SWITCHING BRANCH DATA", 1, "           4 ")},
      {"a line position past its ring", edited("!*** Modes:", 7, "           4 ")},
      {"a line end in no subsystem", edited("!*** Basic info:", 2, "           4 ")},
      {"too many harmonic records", edited("!*** HARMONIC SOLUTION DATA", -1, "       10001 ")},
      {"a delay past the longest", edited("!*** NG Parameters", 2, "           3 ")},
  };
  for (const auto& c : cases) {
    fresh();
    fnames::inam = "snap";
    dir_.file("snap.snp", c.file);
    EXPECT_FALSE(start()) << c.what;
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by READSNP")) << c.what << "\n" << console();
  }
}

TEST_F(NetworkSectionsTest, ModelsNotBuiltYetStopWithAMessage) {
  network_state();
  e_s5::nummag(1) = 1;
  EXPECT_FALSE(write());
  EXPECT_TRUE(said("ERROR: Snapshots of cases with saturable (UMEC) cores are not supported yet.")) << console();
  fresh();
  network_state();
  e_s7mfd::linemfd = 1;
  EXPECT_FALSE(write());
  EXPECT_TRUE(said("ERROR: Snapshots of cases with FDTD lines are not supported yet.")) << console();
}

}  // namespace
}  // namespace karvo
