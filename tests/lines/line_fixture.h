// Fixture of the line tests: a temporary working directory, the console
// bound to a string, the engine tables allocated with line dimensions, line
// sections read from small data files, and a two-bus harness in which each
// line end is a subsystem of its own solved by the network solution.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input/linereader.h"
#include "engine/base/units.h"
#include "engine/input/line_input.h"
#include "engine/network/network.h"
#include "engine/base/abnormal_stop.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"
#include "engine/run/reset.h"
#include "engine/base/run_state.h"
#include "tests/network/network_builder.h"
#include "tests/support/temp_dir.h"

namespace karvo {

// Line dimension limits of a test.
struct LineDims {
  integer modes = 3;       // MAXMODES, nd5
  integer lines = 4;       // TLINES, nd6
  integer slots = 200;     // TRAVWAVES, nd31
  integer terms = 40;      // TRANSFORMS, nd32
  integer positions = 12;  // NUMMODES, nd36
  integer total = 4;       // TLINES-TOTAL, nd58
  integer maxpoles = 16;   // MAXPOLES, nd8
  integer attpoles = 64;   // ATTPOLES, nd34
  integer surgepoles = 64; // SURGEPOLES, nd35
  // Phase-domain lines.
  integer lines_ph = 3;      // TLINES-PH, nd41
  integer positions_ph = 12; // NUMMODES-PH, nd42
  integer modes_ph = 4;      // MAXMODES-PH, nd43
  integer ring_ph = 400;     // TRAVWAVES-PH, nd44
  integer prop_ph = 200;     // PROP-PH, nd45
  integer hserc_ph = 800;    // HSERC-PH, nd46
  integer ycserc_ph = 800;   // YCSERC-PH, nd47
  integer xhk_ph = 200;      // XHK-PH, nd48
  integer poles_ph = 8;      // MAXPOLES-PH, nd49
  // FDTD lines.
  integer lines_mfd = 2;      // TLINES-MFDTD, nd53
  integer positions_mfd = 6;  // NUMMODES-MFDTD, nd54
  integer modes_mfd = 3;      // MAXMODES-MFDTD, nd55
  integer poles_mfd = 10;     // MAXPOLES-MFDTD, nd56
  integer points_mfd = 400;   // MAXINC-MFDTD, nd57
};

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
    cwd_ = std::make_unique<ScopedCwd>(dir_.dir());
  }
  void TearDown() override {
    cwd_.reset();
    reset_process_state();
  }

  // Tables for `subsystems` subsystems of `nodes` nodes each (all nodes in
  // use), chatter removal off so that every step is one plain solution.
  void allocate(integer subsystems, integer nodes, real dt, const LineDims& l = LineDims{}) {
    nettest::Dims d;
    d.nodes = nodes;
    d.subsystems = subsystems;
    d.branches = 8;
    d.more = {{7, 4}, {5, l.modes}, {6, l.lines}, {31, l.slots}, {32, l.terms}, {36, l.positions}, {58, l.total},
              {8, l.maxpoles}, {34, l.attpoles}, {35, l.surgepoles}, {41, l.lines_ph}, {42, l.positions_ph},
              {43, l.modes_ph}, {44, l.ring_ph}, {45, l.prop_ph}, {46, l.hserc_ph}, {47, l.ycserc_ph},
              {48, l.xhk_ph}, {49, l.poles_ph}, {53, l.lines_mfd}, {54, l.positions_mfd}, {55, l.modes_mfd},
              {56, l.poles_mfd}, {57, l.points_mfd}};
    ASSERT_TRUE(nettest::allocate(d, dt));
    for (integer ss = 1; ss <= subsystems; ++ss) {
      nettest::set_nodes(ss, nodes);
      options::rmchatter(ss) = false;
      temp1::stabck(ss) = false;
    }
  }

  // Reads `body` as a section (keyword `section`) of a data file; false when
  // the reader ended by abnormal termination. The file stack is left empty.
  bool read_lines(const std::string& body, const std::string& section = "GLOBAL_TLINES:") {
    dir_.file("lines.dta", section + "\n" + body + "ENDFILE:\n");
    fnames::iunit = 49;
    fnames::filename = "lines.dta";
    bool ok = true;
    try {
      karvo_openfile();
      rdcmnt();
      dslint(0, 0);
    } catch (const AbnormalStop&) {
      ok = false;
    }
    while (fnames::iunit > 49) karvo_closefile();
    return ok;
  }

  void file(const std::string& name, const std::string& text) { dir_.file(name, text); }

  // Steps 0 .. last of the network solution, calling observe after each.
  void run(integer last, const std::function<void(integer)>& observe) { nettest::run(last, {}, observe); }

  std::string console() const { return out_.str(); }
  bool said(const std::string& text) const { return console().find(text) != std::string::npos; }

  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
  std::istringstream in_;
  std::ostringstream out_;
};

// One inline Bergeron line of one conductor between node nk of subsystem k
// and node nm of subsystem m: travel time tau (ms), surge impedance zc,
// resistances r (low frequency) and r2 (high frequency) per unit length.
inline std::string single_line(integer k, integer m, real tau, real zc, real length = 1.0, real r = 0.0,
                               real r2 = 0.0, real flow = 60.0, real fhigh = 60.0, real t1 = 1e-8,
                               const std::string& options = "", integer nk = 1, integer nm = 1) {
  std::ostringstream s;
  s.precision(17);
  s << " 1 0 " << k << ' ' << m << ' ' << flow << ' ' << fhigh << ' ' << length << ' ' << t1 << " 0.0\n"
    << options << ' ' << nk << ' ' << nm << ' ' << tau << ' ' << zc << ' ' << r << ' ' << r2 << " 1.0\n";
  return s.str();
}

}  // namespace karvo
