// Networks built directly in the engine's tables, for the network-solution
// tests and benchmarks: the tables allocated for given dimensions, branches
// entered as the branch reader enters them (trapezoidal companion model,
// stamping, fill pattern, switch list), the options and defaults that the
// reset before a run sets, and the time-step sequence of the run driver
// (step 0 at time zero, karvo_buildgm, intsolvi per step).
//
// Header only and free of the test framework, so that the benchmarks use
// the same builder.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/base/run_state.h"
#include "engine/network/network.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo::nettest {

struct Dims {
  integer nodes = 4;       // nd1: nodes per subsystem
  integer subsystems = 1;  // nd2
  integer branches = 8;    // nd15: branches per subsystem
  integer sparsity = 0;    // nd19; 0 for nodes * nodes + 1
  integer storl = 8;       // nd27
  integer stori = 16;      // nd28
  integer stor = 16;       // nd10
  integer storf = 8;       // nd29
  integer rtcl = 8;        // nd61
  integer rtci = 8;        // nd62
  integer rtcf = 8;        // nd63
  // Further dimension keys: (number, size) pairs, such as the line keys.
  std::vector<std::pair<integer, integer>> more{};
};

// Allocates every table for the dimensions and sets the defaults and the
// per-run initialisation; the subsystems have no nodes until set_nodes.
// Returns false when an allocation failed.
inline bool allocate(const Dims& d, real delt) {
  for (integer k = 1; k <= 70; ++k) ndde::e_ndim(k) = 0;
  ndde::e_ndim(1) = d.nodes;
  ndde::e_ndim(2) = d.subsystems;
  ndde::e_ndim(15) = d.branches;
  ndde::e_ndim(19) = d.sparsity > 0 ? d.sparsity : d.nodes * d.nodes + 1;
  ndde::e_ndim(10) = d.stor;
  ndde::e_ndim(27) = d.storl;
  ndde::e_ndim(28) = d.stori;
  ndde::e_ndim(29) = d.storf;
  ndde::e_ndim(61) = d.rtcl;
  ndde::e_ndim(62) = d.rtci;
  ndde::e_ndim(63) = d.rtcf;
  for (const auto& [key, size] : d.more) ndde::e_ndim(key) = size;
  integer status = 0;
  allocate_nd(status);
  if (status != 0) return false;
  e_s0::allocate_ssdim_array(ndde::nd2, status);
  if (status != 0) return false;
  e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
  if (status != 0) return false;

  e_s1::delt = delt;
  ctrl::firstrun = 1;
  int2::nmat = d.subsystems;
  for (integer ss = 1; ss <= d.subsystems; ++ss) {
    int2::glvl(ss) = 0.001;
    ideal::gonmax(ss) = 1e8;
    options::interpss(ss) = true;
    options::xterpsrc(ss) = true;
    options::rmchatter(ss) = true;
    options::dtchatter(ss) = true;
    int2::ntriang(ss) = 0;
    e_s8::mxinv(ss) = 1;
    temp1::stabck(ss) = true;
    // The chatter report of every node and branch is due once per run.
    for (integer i = 1; i <= ndde::nd1; ++i) clvi::nchat_rep(i, ss) = true;
    for (integer b = 1; b <= ndde::nd15; ++b) clvi::brchat_rep(b, ss) = true;
  }
  return true;
}

inline void set_nodes(integer ss, integer n) { e_s0::mbus(ss) = n; }

// Initial node voltage, as "VOLTAGES:" sets it before the branches are read.
inline void set_voltage(integer ss, integer node, real v) { e_s0::vdc(node, ss) = v; }

// One branch line: R (ohm), L (H), C (microfarad), E (kV), initial current
// (kA); a value 0 means the letter is absent. sw: a switch branch ("S");
// ideal: an ideal branch ("A", with the EMF e when it is not 0).
struct Branch {
  integer from = 0;
  integer to = 0;
  real r = 0.0;
  real l = 0.0;
  real c = 0.0;
  real e = 0.0;
  real i0 = 0.0;
  bool sw = false;
  bool ideal = false;
};

// Enters a branch as the branch reader does (no ideal conversions: the
// values must give a non-zero impedance unless the branch is a switch) and
// returns its number.
inline integer add_branch(integer ss, const Branch& x) {
  using namespace branches;
  const integer br = ++int2::insb(ss);
  const integer f = x.from;
  const integer t = x.to;
  ief(br, ss) = f;
  iet(br, ss) = t;
  resistor(br, ss) = x.r != 0.0;
  inductor(br, ss) = x.l != 0.0;
  capacitr(br, ss) = x.c != 0.0;
  source(br, ss) = x.e != 0.0;
  switch_(br, ss) = x.sw;
  FView<real, 2> gm;
  FView<logical, 2> filled;
  e_s0::assign_gm_ptr(ss, gm);
  e_s0::assign_filled_ptr(ss, filled);
  if (f != 0 && t != 0) {
    filled(t, f) = true;
    filled(f, t) = true;
  }
  const real dt = e_s1::delt;
  const real rl = x.l != 0.0 ? 2.0 * x.l / dt : 0.0;
  const real rc = x.c != 0.0 ? dt * 500000.0 / x.c : 0.0;
  g2l(br, ss) = std::abs(rl) > 1e-20 ? 1.0 / rl : 0.0;
  g2c(br, ss) = std::abs(rc) > 1e-20 ? 1.0 / rc : 0.0;
  const real req = x.r + rl + rc;
  const real g = std::abs(req) > 1e-20 ? 1.0 / req : 0.0;
  if (x.sw) {
    const integer k = ++nsw(ss);
    brnsw(k, ss) = br;
  }
  int1::xstor(br, ss) = 1.5;
  thisbr(br, ss) = 0;
  int1::iorv(br, ss) = 0;
  geq(br, ss) = g;
  geqd(br, ss) = g;
  geqon(br, ss) = g;
  geqof(br, ss) = g;
  rlg(br, ss) = g * rl;
  rcg(br, ss) = g * rc;
  rcl(br, ss) = g * rl * rc;
  rsc(br, ss) = g * rl * (x.r + rc);
  rsl(br, ss) = g * rc * (x.r + rl);
  cbr(br, ss) = x.i0;
  const real v = (f == 0 ? 0.0 : e_s0::vdc(f, ss)) - (t == 0 ? 0.0 : e_s0::vdc(t, ss));
  v12l(br, ss) = rlg(br, ss) * v;
  v20l(br, ss) = rcg(br, ss) * v;
  ebr(br, ss) = x.e;
  ebrd(br, ss) = x.e;
  ebron(br, ss) = x.e;
  ebrof(br, ss) = x.e;
  if (x.ideal) {
    idealbr(br, ss) = true;
    e_s0::idealss(ss) = true;
    resistor(br, ss) = false;
    capacitr(br, ss) = false;
    switch_(br, ss) = false;
    inductor(br, ss) = false;
    g2l(br, ss) = 0.0;
    g2c(br, ss) = 0.0;
    for (auto* table : {&geq, &geqd, &geqon, &geqof, &rlg, &rcg, &rcl, &rsc, &rsl, &v12l, &v20l}) (*table)(br, ss) = 0.0;
    return br;
  }
  if (!x.sw) {
    if (f != 0 && t != 0) {
      gm(t, f) += g;
      gm(f, t) = gm(t, f);
    } else {
      const integer k = f != 0 ? f : t;
      gm(k, k) += g;
    }
  }
  return br;
}

// Switches a branch's conductance as a switch primitive does.
inline void set_switch(integer ss, integer br, real g) {
  branches::geq(br, ss) = g;
  setmxinv(ss, branches::ief(br, ss), branches::iet(br, ss));
}

// One time step of a data start as the run driver performs it: the
// per-pass reset, the DSDYN pass (dsdyn), then at time zero the matrix
// completion, and the network solution.
inline void run_step(integer iii, integer last, const std::function<void()>& dsdyn = {}) {
  ctrl::iii = iii;
  e_s1::time = iii * e_s1::delt;
  int1::solution_time = (iii - 1) * e_s1::delt;
  e_s1::timezero = iii == 0;
  e_s1::firststep = iii == 0;
  e_s1::laststep = iii == last;
  karvo_resetdsd();
  e_s1::onstep = true;
  if (dsdyn) dsdyn();
  if (int2::nmat > 0) {
    if (e_s1::timezero) karvo_buildgm();
    intsolvi();
  }
  e_s1::onstep = true;
}

// Steps 0 .. last, calling observe after each.
inline void run(integer last, const std::function<void()>& dsdyn, const std::function<void(integer)>& observe) {
  for (integer iii = 0; iii <= last; ++iii) {
    run_step(iii, last, dsdyn);
    if (observe) observe(iii);
  }
}

}  // namespace karvo::nettest
