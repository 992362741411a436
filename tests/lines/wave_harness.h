// A step of 1 kV behind Rs at the sending end (node 1 of subsystem 1), the
// receiving end (node 1 of subsystem 2) open, matched, shorted or loaded,
// for lines of any model; and the texts of frequency-dependent lines.
#pragma once

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lines/line_fixture.h"

namespace karvo {

enum class End { kOpen, kMatched, kShort, kLoad };

struct Response {
  std::vector<real> vk;  // sending end
  std::vector<real> vm;  // receiving end
};

class WaveTest : public LineTest {
 public:
  static constexpr real kDt = 50e-6;
  static constexpr real kStepMs = kDt * 1000.0;
  static constexpr real kZc = 400.0;

 protected:

  void fresh() {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
  }
  // The harness with the line text read as a "GLOBAL_TLINES:" section.
  void build(const std::string& line_text, real rs, End end, real load = 0.0, const LineDims& dims = LineDims{}) {
    allocate(2, 1, kDt, dims);
    nettest::add_branch(1, nettest::Branch{.from = 0, .to = 1, .r = rs, .e = 1.0});
    if (end == End::kMatched) nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = kZc});
    if (end == End::kShort) nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = 1e-6});
    if (end == End::kLoad) nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = load});
    ASSERT_TRUE(read_lines(line_text)) << console();
  }
  Response simulate(integer last) {
    Response r;
    run(last, [&](integer) {
      r.vk.push_back(e_s0::vdc(1, 1));
      r.vm.push_back(e_s0::vdc(1, 2));
    });
    return r;
  }
};

inline void expect_sequence(const std::vector<real>& got, const std::vector<real>& want, const std::string& what,
                            real tol = 1e-9) {
  ASSERT_GE(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " step " << k;
}

inline std::string num(real v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// A block of the file form naming the constants file `file`: `n`
// conductors, end k nodes 1 .. n of subsystem 1, end m nodes of subsystem 2.
inline std::string file_block(integer n, const std::string& file) {
  std::ostringstream s;
  s << "NEBIS Line Constants\n " << n << " 0\n 1";
  for (integer i = 1; i <= n; ++i) s << ' ' << i;
  s << "\n 2";
  for (integer i = 1; i <= n; ++i) s << ' ' << i;
  s << "\nTLINE-INPUT-DATA  line\nTLINE-OUTPUT-DATA " << file << "\n";
  return s.str();
}

// The constants of a phase-domain line ("FRE-PHASE" file, after the file
// block): the characteristic admittance per column (poles as s-plane values
// with their residue columns) and its constant matrix, and the delay groups
// of the propagation matrix.
struct PhasePole {
  complex pole;
  std::vector<complex> residues;  // Yc: one per row; H: one per (column, row), column after column
};
struct PhaseGroup {
  real delay = 0.0;  // s
  std::vector<PhasePole> poles;
};
struct PhaseLine {
  integer n = 1;
  std::string options;
  std::vector<std::vector<PhasePole>> yc;  // per column
  std::vector<real> yc_constant;           // column after column
  std::vector<PhaseGroup> groups;

  std::string text() const {
    std::ostringstream s;
    auto value = [&](real v) { s << ' ' << num(v) << '\n'; };
    s << "FRE-PHASE\n" << options << "Yc characteristic admittance\nfitted\n " << n << "\nYc columns\n";
    for (const auto& column : yc) {
      s << ' ' << column.size() << '\n';
      for (const PhasePole& p : column) {
        value(p.pole.real());
        value(p.pole.imag());
        for (complex r : p.residues) {
          value(r.real());
          value(r.imag());
        }
      }
    }
    for (real v : yc_constant) value(v);
    s << "Propagation\nfitted\n " << groups.size() << "\nDelays\n";
    for (const PhaseGroup& g : groups) value(g.delay);
    s << "Poles\n";
    for (const PhaseGroup& g : groups) {
      s << ' ' << g.poles.size() << '\n';
      for (const PhasePole& p : g.poles) {
        value(p.pole.real());
        value(p.pole.imag());
      }
    }
    s << "Residues\n";
    for (const PhaseGroup& g : groups)
      for (std::size_t e = 0; e < static_cast<std::size_t>(n * n); ++e)
        for (const PhasePole& p : g.poles) {
          value(p.residues[e].real());
          value(p.residues[e].imag());
        }
    return s.str();
  }
};

// A lossless one-conductor phase-domain line: Yc the constant 1/zc, H one
// group of the delay with one pole at -1e16 and residue 1e16 (folded into
// a direct weight of 1).
inline PhaseLine lossless_phase(real delay_s, real zc, const std::string& options = "") {
  PhaseLine l;
  l.options = options;
  l.yc = {{}};
  l.yc_constant = {1.0 / zc};
  l.groups = {{delay_s, {{complex(-1e16, 0.0), {complex(1e16, 0.0)}}}}};
  return l;
}

// An inline mode-domain fit: zeros, poles (decay rates) and the gain at
// zero frequency.
struct InlineFit {
  std::vector<real> zeros;
  std::vector<real> poles;
  real gain = 0.0;
  std::string text() const {
    std::ostringstream s;
    s << ' ' << zeros.size() << ' ' << poles.size() << ' ' << num(gain) << '\n';
    for (const auto* list : {&zeros, &poles})
      for (std::size_t i = 0; i < list->size(); ++i)
        s << ' ' << num((*list)[i]) << ((i % 6 == 5 || i + 1 == list->size()) ? "\n" : "");
    return s.str();
  }
};

// A one-conductor inline mode-domain line between node 1 of subsystems 1
// and 2.
inline std::string inline_fredep(real tau_ms, const InlineFit& zc, const InlineFit& prop,
                                 const std::string& options = "") {
  return "FRE-DEP 1 0 1 2\n" + options + " 1 1 " + num(tau_ms) + "\n" + zc.text() + prop.text() + " 0 0 1.0\n";
}

// A matched line whose propagation is a first-order lag A(s) = 1/(1 + s/q)
// after the travel time of nt steps: the receiving end is half the lag's
// response to the sending end's step. The network sees the step as its
// samples, a ramp over the step before time 0, so that for n >= nt
// vm = 1/2 (1 - e^(-q (n - nt) dt) (1 - e^(-q dt))/(q dt)), exactly: the
// convolution is exact for inputs linear over each step.
inline std::vector<real> lag_arrival(real q, integer nt, integer last) {
  const real dt = WaveTest::kDt;
  std::vector<real> v(last + 1, 0.0);
  for (integer n = nt; n <= last; ++n)
    v[n] = 0.5 * (1.0 - std::exp(-q * (n - nt) * dt) * -std::expm1(-q * dt) / (q * dt));
  return v;
}

}  // namespace karvo
