// The network-side sections of a snapshot: a synthetic state with three
// subsystems (one with injection nodes, branches, a switch, a coupled pair
// and a saturable core; one of 300 nodes; one without nodes), a Bergeron
// line, a phase-domain line, an FDTD line and harmonic records, written,
// read into freshly allocated tables and written again; its layout;
// damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/format.h"
#include "engine/snapshot/snap_forms.h"
#include "engine/storage/line_modules.h"
#include "tests/snapshot/snapshot_fixture.h"

namespace karvo {
namespace {

real v(integer k) { return network_value(k); }

// The first record of the saturable core's B-H points (H of points 1..5).
std::string bh_points(real h1, real h2, real h3) {
  return fformat(snap_forms::kReal, {h1, h2, h3, 0.0, 0.0}).front();
}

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
  EXPECT_EQ(int4::ggind(3, 1), v(7));
  EXPECT_EQ(branches::brnsw(1, 1), 2);
  EXPECT_TRUE(branches::switch_(2, 1));
  FView<logical, 2> filled;
  e_s0::assign_filled_ptr(2, filled);
  EXPECT_TRUE(filled(299, 298));
  EXPECT_FALSE(filled(1, 300));
  EXPECT_EQ(e_s7::tlname(1), "!line: with a blank");
  EXPECT_EQ(e_s7ph::alfah(1, 1, 1).imag(), -v(42));
  EXPECT_EQ(harmimp::harm_var(1, 5), v(47));
  // The saturable core, and the FDTD line beyond its own counts.
  EXPECT_EQ(e_s5::jset, 2);
  EXPECT_EQ(umec::cor(2), 3);
  EXPECT_EQ(umec::satflag(3, 2), 1);
  EXPECT_EQ(umec::xt(3, 2), kCoreH[2]);
  EXPECT_EQ(umec::dphid(5, 2), -v(115));
  EXPECT_EQ(e_s5tap::rorig(2, 2, 2), v(98));
  EXPECT_EQ(e_s7mfd::tlnamemfd(1), "C fdtd cable");
  EXPECT_EQ(e_s7mfd::nmfd(1), 2);
  EXPECT_EQ(e_s7mfd::mnodemfd(1), 9);
  EXPECT_EQ(e_s7::img, 3);
  EXPECT_EQ(e_s7mfd::alphamfd(1, 1), complex(-2000.0, -3000.0));
  EXPECT_EQ(e_s7mfd::aimfd(1, 1, 1, 1).imag(), -v(212));
  EXPECT_EQ(e_tldyn::psiihmfd(1, 2, 2, 1).real(), -v(238) * 1e3);
  EXPECT_EQ(e_tldyn::psiihmfd(1, 2, 2, 1).imag(), v(239) * 1e-3);
  EXPECT_EQ(e_tldyn::ihmfd0(1, 3, 1), v(231));
  // Every value comes back to its bits; written again before any step:
  // the same text.
  ctrl::iii = 400;
  fnames::snam = "again";
  ASSERT_TRUE(write()) << console();
  EXPECT_EQ(dir_.read("again.snp"), text);
}

// The length of a real written by ES24.16 or ES24.16E3 (a blank or a
// minus sign, a digit, the point, 16 digits, the exponent) at position at
// of line, 0 when none starts there.
std::size_t scientific_field(const std::string& line, std::size_t at) {
  const auto digits = [&](std::size_t from, std::size_t n) {
    for (std::size_t k = from; k < from + n; ++k)
      if (k >= line.size() || line[k] < '0' || line[k] > '9') return false;
    return true;
  };
  if (at + 23 > line.size() || (line[at] != ' ' && line[at] != '-')) return 0;
  if (!digits(at + 1, 1) || line[at + 2] != '.' || !digits(at + 3, 16) || line[at + 19] != 'E') return 0;
  if (line[at + 20] != '+' && line[at + 20] != '-') return 0;
  if (!digits(at + 21, 2)) return 0;
  return digits(at + 23, 1) ? 24 : 23;
}

// Files written before the reals had 17 digits hold 16 (G24.16E3 and, in
// the pairs, E24.16E3 in the same fields of 24): they are read to those
// digits.
TEST_F(NetworkSectionsTest, AFileWithSixteenDigitsIsReadToTheseDigits) {
  const std::string text = snapshot();
  std::string old;
  for (const std::string& line : lines_of(text)) {
    // A pair record: two fields of 24 characters, nothing else.
    const bool is_pair = line.size() == 48 && scientific_field(line, 0) == 24 && scientific_field(line, 24) == 24;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t n = scientific_field(line, at);
      if (n == 0) {
        old += line[at++];
        continue;
      }
      real x = 0.0;
      ASSERT_TRUE(parse_real(line.substr(line[at] == ' ' ? at + 1 : at, line[at] == ' ' ? n - 1 : n), x)) << line;
      old += fformat(n == 23 ? "(G24.16)" : is_pair ? "(E24.16E3)" : "(G24.16E3)", {x}).front();
      at += n;
    }
    old += "\n";
  }
  ASSERT_NE(old.find("!Alpha:\n-0.2000000000000000E+004-0.3000000000000000E+004\n"), std::string::npos);
  dir_.file("snap.snp", old);
  ASSERT_TRUE(start()) << console();
  EXPECT_EQ(e_s1::delt, 5e-5);
  EXPECT_NEAR(int4::ggind(3, 1), v(7), 1e-15 * std::abs(v(7)));
  EXPECT_NEAR(e_s7ph::alfah(1, 1, 1).imag(), -v(42), 1e-15 * std::abs(v(42)));
  EXPECT_NEAR(e_s7mfd::aimfd(1, 1, 1, 1).imag(), -v(212), 1e-15 * std::abs(v(212)));
  EXPECT_NEAR(e_tldyn::psiihmfd(1, 2, 2, 1).real(), -v(238) * 1e3, 1e-15 * std::abs(v(238) * 1e3));
  EXPECT_EQ(e_s7mfd::alphamfd(1, 1), complex(-2000.0, -3000.0));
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
  // The harmonic count, then its records.
  const std::size_t harm = index_of(lines, "!*** HARMONIC SOLUTION DATA");
  EXPECT_EQ(lines[harm - 1], "          2 ");
  // The FDTD line: its count, then its tables at the full sizes of the
  // tables (2 conductors, 2 poles, 4 points), not at its own counts.
  const std::size_t fdtd = index_of(lines, "!*** MFDTD TRANSMISSION LINE DATA");
  ASSERT_LT(fdtd, lines.size());
  EXPECT_EQ(lines[fdtd - 1], "          1 ");
  // The records after a label, up to the next label or (pairs) the first
  // record of another form.
  const auto rows_after = [&](const std::string& label, bool pairs = false) {
    const std::size_t at = index_of(lines, label, fdtd);
    std::size_t n = 0;
    for (std::size_t k = at + 1; k < lines.size() && lines[k].find('!') == std::string::npos; ++k, ++n)
      if (pairs && lines[k].size() != 48) break;
    return n;
  };
  EXPECT_EQ(rows_after("!Node Numbers (All MFDTD Lines):"), 3u);  // 2 node pairs, then the INFLENGTH list
  EXPECT_EQ(rows_after("!Zeta1:"), 2u);
  EXPECT_EQ(rows_after("!Alpha:", true), 2u);
  EXPECT_EQ(rows_after("!Ai:", true), 8u);
  EXPECT_EQ(rows_after("!History Voltage Array:"), 4u);
  EXPECT_EQ(rows_after("!History Psi:", true), 16u);
  // A complex pair with a negative imaginary part: two touching fields.
  const std::string& alpha = lines[index_of(lines, "!Alpha:", fdtd) + 1];
  EXPECT_EQ(alpha, "-2.0000000000000000E+003-3.0000000000000000E+003");
}

TEST_F(NetworkSectionsTest, ACaseWithoutLinesStillWritesBothLineCounts) {
  network_state();
  e_s7::line = 0;
  e_s7ph::lineph = 0;
  e_s7mfd::linemfd = 0;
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
  // A value out of range names its section; a record that cannot be read
  // (or is missing) gives the read error or the end-of-file message.
  const std::string kTrafo = "out of range in section: TRANSFORMER DATA";
  const std::string kFdtd = "out of range in section: MFDTD TRANSMISSION LINE DATA";
  const std::string kModels = "out of range in section: LINE MODELS";
  const std::string kLines = "out of range in section: TRANSMISSION LINE DATA";
  const std::string kBad = "KARVO: Error while reading snap file:";
  const std::string kEnd = "Unexpected End_Of_File";
  const struct {
    const char* what;
    std::string file;
    std::string says = "";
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
      // The one-conductor Bergeron line takes one transformation term and
      // no poles; the update would index the packed tables past their ends.
      {"a mode's poles past the pole totals", edited("!*** Modes:", 2, "           2 "), kLines},
      {"transformation terms past their total",
       edited("!*** Dimensions:", 1, "           3           0           0           0           0           1 "), kLines},
      {"a line end node past its subsystem", edited("!*** Modes:", 4, "         301 "), kLines},
      {"too many harmonic records", edited("!*** HARMONIC SOLUTION DATA", -1, "       10001 ")},
      {"a delay past the longest", edited("!*** NG Parameters", 2, "           3 ")},
      {"a B-H point out of order", edited(bh_points(kCoreH[0], kCoreH[1], kCoreH[2]), 0,
                                          bh_points(kCoreH[0], kCoreH[2], kCoreH[1])),
       kTrafo},
      {"a saturable core of another core type", edited(bh_points(kCoreH[0], kCoreH[1], kCoreH[2]), 4,
                                                       "           1           2           5           4           1 "),
       kTrafo},
      {"more FDTD lines than the tables hold", edited("!*** MFDTD TRANSMISSION LINE DATA", -1, "           2 "), kFdtd},
      {"an FDTD line without segments", edited("!*** Static Data for Line:", 1, "           0 "), kFdtd},
      {"an FDTD line longer than its tables", edited("!*** Static Data for Line:", 1, "           4 "), kFdtd},
      {"an FDTD line end in no subsystem", edited("!*** Basic Data:", 3, "           4 "), kFdtd},
      {"an FDTD pair cut short", edited("!Ai:", 1, lines[index_of(lines, "!Ai:") + 1].substr(0, 40)), kBad},
      {"an FDTD pair with a bad field", edited("!Alpha:", 1, "-2.0000000000000000E+003-3.00000000x0000000E+03"), kBad},
      {"cut inside the FDTD static data", cut("!Yp^-1:"), kEnd},
      {"cut inside an FDTD pair", text.substr(0, text.find("!History Psi:") + 100), kBad},
      {"an FDTD line end past the node lists", edited("!Node Numbers (All MFDTD Lines):", 1, "           4           9 "),
       kModels},
  };
  for (const auto& c : cases) {
    fresh();
    fnames::inam = "snap";
    dir_.file("snap.snp", c.file);
    EXPECT_FALSE(start()) << c.what;
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by READSNP")) << c.what << "\n" << console();
    EXPECT_TRUE(said(c.says)) << c.what << "\n" << console();
  }
}

}  // namespace
}  // namespace karvo
