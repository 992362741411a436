// Small helpers of the control block tests: run a block in the rig step by
// step and record its output or its event-time output.
#pragma once

#include <functional>
#include <vector>

#include "engine/base/run_state.h"
#include "engine/base/types.h"
#include "tests/support/control_rig.h"

namespace karvo::ctltest {

// Outputs of a block called once in the DSDYN pass of each step over steps
// 0 .. n-1 of a data start; f gets the step number.
inline std::vector<real> run_block(integer n, const std::function<real(integer)>& f, real delt = 50e-6,
                                   const ctlrig::RigLimits& limits = {}) {
  std::vector<real> y;
  ctlrig::ControlRig rig(limits, delt);
  rig.dsdyn = [&] { y.push_back(f(ctrl::iii)); };
  rig.run_from_start(n);
  return y;
}

// One output of an event-time block.
struct Event {
  real value = 0.0;
  real time = 0.0;
};

// A data start of n steps (0 .. n-1) calling body(step) in each DSDYN pass.
inline void run_steps(ctlrig::ControlRig& rig, integer n, const std::function<void(integer)>& body) {
  rig.dsdyn = [&body] { body(ctrl::iii); };
  rig.run_from_start(n);
}

// The same, recording the event-time signal that body writes into out.
inline std::vector<Event> record(ctlrig::ControlRig& rig, integer n,
                                 const std::function<void(integer, real*)>& body) {
  std::vector<Event> v;
  run_steps(rig, n, [&](integer i) {
    real out[2] = {0.0, 0.0};
    body(i, out);
    v.push_back(Event{out[0], out[1]});
  });
  return v;
}

// The instant an event at step i with event time t dates.
inline real instant(integer i, real t, real delt) { return i * delt - t; }

}  // namespace karvo::ctltest
