// The line sizing pre-scan against the line input: over fixtures of every
// model and form the required dimensions the pre-scan writes equal the
// totals and maxima the line input reaches in tables of exactly that size;
// the travel-time rule's buffer lengths and short-travel counts; the set,
// add and at-least rules; several sections adding up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/lines/sctline.h"
#include "tests/lines/wave_harness.h"

namespace karvo {
namespace {

class SctlineTest : public LineTest {
 protected:
  // The pre-scan of `body` as one section of a data file, time step dt.
  bool prescan(const std::string& body, real dt, const std::string& name = "scan.dta",
               const std::string& section = "GLOBAL_TLINES:") {
    dir_.file(name, section + "\n" + body + "IGNORE:\nENDFILE:\n");
    fnames::iunit = 49;
    fnames::filename = name;
    e_s1::delt = dt;
    bool ok = true;
    try {
      karvo_openfile();
      rdcmnt();
      sctline();
      // The keyword that ended the section is the next record again.
      rdcmnt();
      EXPECT_EQ(fnames::section, "IGNORE:");
    } catch (const AbnormalStop&) {
      ok = false;
    }
    while (fnames::iunit > 49) karvo_closefile();
    return ok;
  }
  integer dim(int n) const { return ndde::e_ndim(n); }
  // The line tables of exactly the sizes the pre-scan wrote (at least 1).
  static LineDims prescanned_dims() {
    auto d = [](int k) { return std::max<integer>(ndde::e_ndim(k), 1); };
    return LineDims{d(5),  d(6),  d(31), d(32), d(36), d(58), d(8),  d(34), d(35), d(41), d(42), d(43),
                    d(44), d(45), d(46), d(47), d(48), d(49), d(53), d(54), d(55), d(56), d(57)};
  }
};

std::string fit_file(integer np) {
  std::ostringstream s;
  s << ' ' << np << " 350 0\n";
  for (int part = 0; part < 2; ++part)
    for (integer first = 1; first <= np; first += 6) {
      const integer last = std::min<integer>(np, first + 5);
      for (int im = 0; im < 2; ++im) {
        for (integer i = first; i <= last; ++i) s << ' ' << (part == 0 ? (im == 0 ? -1000.0 * i : 0.0) : (im == 0 ? 10.0 * i : 0.0));
        s << '\n';
      }
    }
  return s.str();
}

// A file-form mode-domain line of one conductor with fits of np poles.
std::string fredep_file(integer np) {
  return "FRE-DEP 1 0 0 0\n 0 0 0.4\n" + fit_file(np) + fit_file(np) + fit_file(0);
}

// A phase-domain line of two conductors with a pole per admittance column
// and two delay groups of 1 and 2 poles.
PhaseLine phase_line() {
  PhaseLine l;
  l.n = 2;
  const std::vector<complex> col = {complex(1e-4, 0.0), complex(0.0, 0.0)};
  l.yc = {{{complex(-1000.0, 0.0), col}}, {{complex(-2000.0, 0.0), col}, {complex(-3000.0, 0.0), col}}};
  l.yc_constant = {1.0 / 400.0, 0.0, 0.0, 1.0 / 400.0};
  const std::vector<complex> h(4, complex(100.0, 0.0));
  l.groups = {{2.1e-4, {{complex(-500.0, 0.0), h}}}, {3.3e-4, {{complex(-700.0, 0.0), h}, {complex(-900.0, 0.0), h}}}};
  return l;
}

// An FDTD line of n conductors and np poles, length metres at 3e8 m/s.
std::string fdtd_file(integer n, integer np, real length) {
  std::ostringstream s;
  s.precision(17);
  s << "MFDTD  " << n << "  " << np << "\n 3e8\n " << length << '\n';
  const integer tri = n * (n + 1) / 2;
  for (real v : {0.0, 1e-6, 0.0, 1.0 / (1e-6 * 9e16)})
    for (integer i = 1; i <= n; ++i)
      for (integer j = i; j <= n; ++j) s << ' ' << (i == j ? v : 0.0) << '\n';
  s << ' ' << np << '\n';
  for (integer p = 1; p <= np; ++p) {
    s << " (" << -1e4 * p << ",0)\n";
    for (integer e = 1; e <= tri; ++e) s << " (1,0)\n";
  }
  return s.str();
}

// The oracle: the dimensions the pre-scan writes are what the line input
// uses, and tables of exactly those sizes take it.
TEST_F(SctlineTest, DimensionsEqualWhatTheLineInputReaches) {
  const real dt = 50e-6;
  struct Fixture {
    const char* what;
    std::string body;
  };
  auto files = [&] {
    file("fd0.tlo", fredep_file(0));
    file("fd1.tlo", fredep_file(1));
    file("fd7.tlo", fredep_file(7));
    file("ph.tlo", phase_line().text());
    file("fdtd0.tlo", fdtd_file(1, 0, 30000.0));
    file("fdtd3.tlo", fdtd_file(2, 3, 50000.0));  // 3.33 segment lengths
    file("b2.tlo", " 2 0 0 0 60 60 1 1e-8 0\n 0 0 0.2 300 0 0 1 0\n 0 0 0.37 500 0 0 0 1\n");
  };
  const Fixture fixtures[] = {
      {"inline Bergeron", single_line(1, 2, 0.2, 300.0) + single_line(1, 2, 0.185, 300.0, 1.0, 0.0, 0.0, 60.0, 60.0,
                                                                           1e-8, "NOINT\n")},
      {"file Bergeron", file_block(2, "b2.tlo")},
      {"file FRE-DEP 0, 1, 7 poles", file_block(1, "fd0.tlo") + file_block(1, "fd1.tlo") + file_block(1, "fd7.tlo")},
      {"inline FRE-DEP", inline_fredep(0.4, InlineFit{{}, {1000.0}, 350.0}, InlineFit{{}, {500.0, 800.0}, 1.0})},
      {"FRE-PHASE", file_block(2, "ph.tlo")},
      {"MFDTD 0 and 3 poles", file_block(1, "fdtd0.tlo") + file_block(2, "fdtd3.tlo")},
      {"every model", single_line(1, 2, 0.2, 300.0) + file_block(1, "fd7.tlo") + file_block(2, "ph.tlo") +
                          file_block(2, "fdtd3.tlo")},
  };
  for (const Fixture& f : fixtures) {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    files();
    ASSERT_TRUE(prescan(f.body, dt)) << f.what << console();
    std::array<integer, 71> d{};
    for (int n = 1; n <= 70; ++n) d[n] = dim(n);

    const LineDims l = prescanned_dims();
    reset_process_state();
    bind_console(in_, out_);
    allocate(2, 2, dt, l);
    ASSERT_TRUE(read_lines(f.body)) << f.what << console();

    EXPECT_EQ(d[6], e_s7::line) << f.what;
    EXPECT_EQ(d[36], e_s7::nlmodeu) << f.what;
    EXPECT_EQ(d[31], e_s7::ntwbufu) << f.what;
    EXPECT_EQ(d[32], e_s7::ntermtu) << f.what;
    EXPECT_EQ(d[34], e_s7::npolau) << f.what;
    EXPECT_EQ(d[35], e_s7::npolzu) << f.what;
    EXPECT_EQ(d[33], 0) << f.what;
    EXPECT_EQ(d[41], e_s7ph::lineph) << f.what;
    EXPECT_EQ(d[42], e_s7ph::nlmodeuph) << f.what;
    EXPECT_EQ(d[53], e_s7mfd::linemfd) << f.what;
    EXPECT_EQ(d[54], e_s7mfd::nlmodeumfd) << f.what;
    EXPECT_EQ(d[58], e_s7::img) << f.what;
    integer maxmodes = 0, maxpoles = 0, ph_modes = 0, ph_poles = 0, mfd_modes = 0, mfd_poles = 0, mfd_points = 0;
    for (integer i = 1; i <= e_s7::line; ++i) maxmodes = std::max(maxmodes, e_s7::mode(i));
    for (std::int64_t q = 1; q <= e_s7::nlmodeu; ++q)
      maxpoles = std::max({maxpoles, e_s7::npolea(q), e_s7::npolez(q)});
    for (integer i = 1; i <= e_s7ph::lineph; ++i) {
      maxmodes = std::max(maxmodes, e_s7ph::modeph(i));
      ph_modes = std::max({ph_modes, e_s7ph::modeph(i), e_s7ph::ng(i)});
      for (integer c = 1; c <= e_s7ph::modeph(i); ++c) ph_poles = std::max(ph_poles, e_s7ph::nyc(c, i));
      for (integer g = 1; g <= e_s7ph::ng(i); ++g) ph_poles = std::max(ph_poles, e_s7ph::nh(g, i));
    }
    for (integer i = 1; i <= e_s7mfd::linemfd; ++i) {
      maxmodes = std::max(maxmodes, e_s7mfd::modemfd(i));
      mfd_modes = std::max(mfd_modes, e_s7mfd::modemfd(i));
      mfd_poles = std::max(mfd_poles, e_s7mfd::npolesmfd(i));
      mfd_points = std::max(mfd_points, e_s7mfd::nmfd(i) + 1);
    }
    EXPECT_EQ(d[5], maxmodes) << f.what;
    EXPECT_EQ(d[8], maxpoles) << f.what;
    EXPECT_EQ(d[43], ph_modes) << f.what;
    EXPECT_EQ(d[49], ph_poles) << f.what;
    EXPECT_EQ(d[55], mfd_modes) << f.what;
    EXPECT_EQ(d[56], mfd_poles) << f.what;
    EXPECT_EQ(d[57], mfd_points) << f.what;
  }
}

// Travel times of u steps: the buffer slots with interpolation (whole
// steps), NOINT (nearest) and INFLENGTH (always 1); the travel times below
// one step counted, those below half a step flagged.
TEST_F(SctlineTest, TravelTimeRule) {
  const real dt = 1.0 / 1024.0;  // u = tau / dt exact in the phase domain
  const real us[] = {0.3, 0.49, 0.5, 0.9, 1.0, 2.5, 3.7};
  const integer interp[] = {1, 1, 1, 1, 1, 2, 3};
  const integer noint[] = {1, 1, 1, 1, 1, 3, 4};
  for (int form = 0; form < 3; ++form) {
    const std::string options = form == 1 ? "NOINT\n" : form == 2 ? "INFLENGTH\n" : "";
    for (int i = 0; i < 7; ++i) {
      reset_process_state();
      bind_console(in_, out_);
      out_.str("");
      // A Bergeron mode (ms) and a phase-domain group (s) of the same u.
      PhaseLine ph = lossless_phase(us[i] * dt, 400.0, options);
      ph.groups[0].poles = {};
      file("ph.tlo", ph.text());
      const std::string body = single_line(1, 2, us[i] * dt * 1000.0, 300.0, 1.0, 0.0, 0.0, 60.0, 60.0, 1e-8, options) +
                               file_block(1, "ph.tlo");
      ASSERT_TRUE(prescan(body, dt)) << console();
      const integer want = form == 2 ? 1 : form == 1 ? noint[i] : interp[i];
      EXPECT_EQ(dim(31), want) << "u " << us[i] << " form " << form;
      EXPECT_EQ(dim(44), want + 1) << "u " << us[i] << " form " << form;
      EXPECT_EQ(e_s7::ntldtwarn, us[i] < 1.0 ? 2 : 0) << us[i];
      EXPECT_EQ(e_s7::tldterr, us[i] < 0.5 ? 1 : 0) << us[i];
    }
  }
}

// Several sections add up; "set" keys replace what "DIMENSIONS:" gave,
// "add" keys add to it, "at least" keys only raise it.
TEST_F(SctlineTest, SectionsAddUpAndTheKeysFollowTheirRules) {
  const real dt = 5e-6;
  file("ph.tlo", phase_line().text());
  file("fdtd.tlo", fdtd_file(1, 0, 10000.0));  // 6 segments at 5 us
  ndde::e_ndim(6) = 50;   // TLINES: replaced
  ndde::e_ndim(42) = 10;  // NUMMODES-PH: head-room
  ndde::e_ndim(54) = 3;   // NUMMODES-MFDTD: head-room
  ndde::e_ndim(56) = 4;   // MAXPOLES-MFDTD: at least
  ndde::e_ndim(57) = 3;   // MAXINC-MFDTD: at least
  ASSERT_TRUE(prescan(single_line(1, 2, 0.2, 300.0) + file_block(2, "ph.tlo"), dt, "a.dta", "TLINES:")) << console();
  ASSERT_TRUE(prescan(single_line(1, 2, 0.2, 300.0), dt, "b.dta")) << console();
  ASSERT_TRUE(prescan(file_block(1, "fdtd.tlo"), dt, "c.dta", "TLINES:")) << console();
  EXPECT_EQ(dim(6), 2);
  EXPECT_EQ(dim(31), 40 + 40);
  EXPECT_EQ(dim(36), 2);
  EXPECT_EQ(dim(32), 2);
  EXPECT_EQ(dim(41), 1);
  EXPECT_EQ(dim(42), 12);
  EXPECT_EQ(dim(43), 2);
  EXPECT_EQ(dim(53), 1);
  EXPECT_EQ(dim(54), 4);
  EXPECT_EQ(dim(56), 4);
  EXPECT_EQ(dim(57), 7);
  EXPECT_EQ(dim(58), 4);
  EXPECT_EQ(dim(5), 2);
}

// Unreadable and incomplete blocks stop with numbered messages 37 and 4;
// a record 6 without its marker is a data error.
TEST_F(SctlineTest, BadBlocksStop) {
  struct Case {
    const char* what;
    std::string body;
    const char* said;
  };
  file("short.tlo", "FRE-DEP 1 0 0 0\n 0 0 0.4\n 1 350 0\n");
  file("blank.tlo", "MFDTD\n 3e8\n 1000\n");
  file("empty.tlo", "");
  const Case cases[] = {
      {"letters for a travel time", " 1 0 1 2 60 60 1 1e-8 0\n 1 2 abc 400\n", "INVALID DATA LINE"},
      {"file ends inside a fit", file_block(1, "short.tlo"), "END OF FILE REACHED"},
      {"no conductor count for FDTD", file_block(1, "blank.tlo"), "END OF FILE REACHED"},
      {"travel time beyond the 32-bit range", " 1 0 1 2 60 60 1 1e-8 0\n 1 2 1e300 400\n", "INVALID DATA LINE"},
      {"constants file ends at its first record", file_block(1, "empty.tlo"), "END OF FILE REACHED"},
      {"negative conductor count",
       "NEBIS Line Constants\n -1 0\n 1 1\n 2 1\nTLINE-INPUT-DATA  x\nTLINE-OUTPUT-DATA short.tlo\n", "MORE THAN"},
      {"negative subsystem of an inline mode-domain line", "FRE-DEP 1 0 -1 2\n", "INVALID SUBSYSTEM NUMBER ON SENDING END"},
      {"record 6 without its marker", "NEBIS Line Constants\n 1 0\n 1 1\n 2 1\nTLINE-INPUT-DATA x\nx.tlo\n",
       "INVALID DATA LINE"},
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    EXPECT_FALSE(prescan(c.body, 50e-6)) << c.what;
    EXPECT_TRUE(said(c.said)) << c.what << console();
  }
}

// Bad line sections read as a case reads them, the pre-scan sizing the
// tables and the line input reading them: each gives the report of its own
// cause, naming its line in the file form.
TEST_F(SctlineTest, BadLineSectionsReportTheirCauseAndNameTheirLine) {
  const real dt = 50e-6;
  enum class Stops { kNot, kInPrescan, kInLineInput };
  struct Case {
    const char* what;
    std::string body;
    Stops stops;
    std::vector<std::string> said;
    std::string absent = {};                  // not on the console
    std::function<void(LineDims&)> dims = {};  // changes to the pre-scan's sizes
    integer m_nodes = 3;                       // the nodes of subsystem 2
    std::string section = "GLOBAL_TLINES:";
  };
  const std::string count_report = " does not match the number of conductors";
  const std::string ends = "NEBIS Line Constants\n 1 0\n";
  const std::string names = "TLINE-INPUT-DATA  L\nTLINE-OUTPUT-DATA b1.tlo\n";
  const Case cases[] = {
      // More connections than the constants file has conductors: the
      // conductor-count report for every model, not a table-size report.
      {"Bergeron, 2 connections, 1 conductor", file_block(2, "b1.tlo"), Stops::kInLineInput,
       {count_report, "Line/Cable Name: 'b1'"}, "dimensioned"},
      {"mode domain, 2 connections, 1 conductor", file_block(2, "fd1.tlo"), Stops::kInLineInput,
       {count_report, "Line/Cable Name: 'fd1'"}, "dimensioned"},
      {"phase domain, 3 connections, 2 conductors", file_block(3, "ph.tlo"), Stops::kInLineInput,
       {count_report, "Line/Cable Name: 'ph'"}, "dimensioned"},
      {"FDTD, 3 connections, 2 conductors", file_block(3, "fdtd2.tlo"), Stops::kInLineInput,
       {count_report, "Line/Cable Name: 'fdtd2'"}, "dimensioned"},
      // Wrong ends of a file-form line name it.
      {"end node beyond its subsystem", ends + " 1 1\n 2 3\n" + names, Stops::kInLineInput,
       {"YOU HAVE REFERENCED NODE    3", "Line/Cable Name: 'b1'"}, "", {}, 2},
      {"grounded end", ends + " 1 1\n 2 0\n" + names, Stops::kInLineInput,
       {"INVALID NODE NUMBERS FOR LINE #    1", "Line/Cable Name: 'b1'"}},
      {"sending subsystem beyond the case's", ends + " 3 1\n 2 1\n" + names, Stops::kInLineInput,
       {"INVALID SUBSYSTEM NUMBER ON SENDING END", "Line/Cable Name: 'b1'"}},
      {"receiving subsystem 0", ends + " 1 1\n 0 1\n" + names, Stops::kInLineInput,
       {"INVALID SUBSYSTEM NUMBER ON RECEIVING END", "Line/Cable Name: 'b1'"}},
      {"page subsystem 0", ends + " 0 1\n 2 1\n" + names, Stops::kInLineInput,
       {"ERROR: DSLINT: Zero subsystem number in TLine data", "Line/Cable Name: 'b1'"}, "", {}, 3, "TLINES:"},
      // A Bergeron first record ended by "/" gives no frequency data.
      {"inline first record ended by /", " 1 0 1 2 /\n 1 1 0.2 400 0 0 1\n", Stops::kNot, {}, "NOT CORRECT"},
      {"file-form first record ended by /", file_block(1, "slash.tlo"), Stops::kNot, {}, "NOT CORRECT"},
      // Counts are printed as counts.
      {"conductor positions beyond the tables", single_line(1, 2, 0.2, 300.0) + single_line(1, 2, 0.2, 300.0),
       Stops::kInLineInput, {"DSLINT: The lines need 2 conductor positions"}, "2.000",
       [](LineDims& d) { d.positions = 1; }},
      // The file-only models met inline say so, in the pre-scan already.
      {"phase domain inline", "FRE-PHASE\n", Stops::kInPrescan,
       {"A phase-domain line (FRE-PHASE) is read from its line-constants file only:"}},
      {"FDTD inline", "MFDTD  1  0\n", Stops::kInPrescan,
       {"An FDTD line (MFDTD) is read from its line-constants file only:"}},
      // Zeros beyond MAXPOLES lose nothing (no more zeros than poles are
      // used): no warning 276.
      {"more zeros than MAXPOLES", inline_fredep(0.4, {{100.0, 200.0, 300.0}, {1000.0}, 350.0}, {{}, {500.0, 800.0}, 1.0}),
       Stops::kNot, {}, "TOO MANY POLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    file("b1.tlo", " 1 0 0 0 60 60 1 1e-8 0\n 0 0 0.2 300 0 0 1\n");
    file("fd1.tlo", fredep_file(1));
    file("ph.tlo", phase_line().text());
    file("fdtd2.tlo", fdtd_file(2, 3, 50000.0));
    file("slash.tlo", " 1 0 0 0 /\n 0 0 0.2 300 0 0 1\n");
    const bool scanned = prescan(c.body, dt, "scan.dta", c.section);
    EXPECT_EQ(scanned, c.stops != Stops::kInPrescan) << console();
    if (scanned) {
      LineDims l = prescanned_dims();
      if (c.dims) c.dims(l);
      reset_process_state();
      bind_console(in_, out_);
      allocate(2, 3, dt, l);
      nettest::set_nodes(2, c.m_nodes);
      nebisv3::subs(1) = 1;
      nebisv3::subs(2) = 2;
      const bool read = read_lines(c.body, c.section);
      EXPECT_EQ(read, c.stops == Stops::kNot) << console();
      if (read && c.body.find('/') != std::string::npos) {
        EXPECT_EQ(e_s7::splitk(1), 1.0);
      }
    }
    for (const std::string& text : c.said) EXPECT_TRUE(said(text)) << text << "\n" << console();
    if (!c.absent.empty()) {
      EXPECT_FALSE(said(c.absent)) << console();
    }
  }
}

// A data file that ends where record 2 is due.
TEST_F(SctlineTest, EndOfFileAtRecord2) {
  file("end.dta", "GLOBAL_TLINES:\nNEBIS Line Constants\n");
  fnames::iunit = 49;
  fnames::filename = "end.dta";
  e_s1::delt = 50e-6;
  karvo_openfile();
  rdcmnt();
  EXPECT_THROW(sctline(), AbnormalStop);
  while (fnames::iunit > 49) karvo_closefile();
  EXPECT_TRUE(said("END OF FILE REACHED")) << console();
}

// Very long travel times are warned and counted on.
TEST_F(SctlineTest, VeryLongTravelTimesAreWarned) {
  file("x.tlo", " 1 0 0 0 60 60 1 1e-8 0\n 0 0 2000 400 0 0 1\n");
  ASSERT_TRUE(prescan(file_block(1, "x.tlo"), 1e-6)) << console();
  EXPECT_TRUE(said("Very large travel time observed in x.tlo")) << console();
  EXPECT_TRUE(said("Very large travelling wave buffer requested by x.tlo")) << console();
  EXPECT_TRUE(said("mitigated by increasing the time step")) << console();
  EXPECT_EQ(dim(31), 2000000);
}

}  // namespace
}  // namespace karvo
