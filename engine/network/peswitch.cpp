// The power-electronic switch: its configuration at time zero, the gate
// handling of the three entries and the switching logic.
#include "engine/network/peswitch.h"

#include <cmath>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/network/network.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

using namespace peswitch_layout;

// Run-time configuration of the configured form: 1 rtcl (forward breakdown
// recoverable), 1 rtci (device type) and the reals Ron, Roff, Vbf, Vbr, Vf
// and the minimum off time.
constexpr integer kCfgReals = 6;

// The constants of one switch as its entry passes them.
struct Constants {
  real ron = 0.0;
  real roff = 0.0;
  real vbf = 0.0;
  real vbr = 0.0;
  real vf = 0.0;
  real min_off = 0.0;  // microseconds
  bool recoverable = false;
};

// Time-zero configuration: the switch branch and the whole storage entry.
void configure(integer ss, integer br, integer type, const Constants& k, integer e, integer l, integer f,
               integer b) {
  // The ON EMF (the OFF resistance is checked by karvo_initswbr).
  const real eon = k.roff != 0.0 ? k.vf * (k.roff - k.ron) / k.roff : 0.0;
  karvo_initswbr(ss, br, k.ron, k.roff, eon, 0.0, "PESWITCH    ");
  const real ih = k.vf / k.roff;
  const real delt = e_s1::delt;

  using storage::stori;
  using storage::storf;
  using storage::storl;
  stori(e + kMarker) = type + kMarkerBase;
  stori(e + kStorlPos) = l;
  stori(e + kStorfPos) = f;
  stori(e + 3) = 0;
  stori(e + kSubsystem) = ss;
  stori(e + kBranch) = br;
  stori(e + kStorPos) = b;
  storl(l + kConducted) = false;
  storl(l + kRecoverable) = k.recoverable;
  storf(f + kConfigTime) = e_s1::time;
  storf(f + kTurnOffCurrent) = ih;
  storf(f + kForwardVoltage) = k.vf;
  storf(f + kForwardBreakdown) = std::abs(k.vbf);
  storf(f + kMinOffTime) = k.min_off;
  storf(f + kReverseBreakdown) = -std::abs(k.vbr);
  for (integer j = 1; j <= kStor; ++j) e_s2::stor(b + j) = 0.0;
  e_s2::stor(b + kGateOnEvent) = -2.0 * delt;
  e_s2::stor(b + kGateOffEvent) = -2.0 * delt;
  e_s2::stor(b + kIh) = ih;
  e_s2::stor(b + kVf) = k.vf;
  branches::thisbr(br, ss) = e;
  harmimp::branch_r(br, ss) = k.roff;
}

// One call of an entry: claims, time-zero configuration, gate handling and
// the switching logic. type is the caller's device type (changed by the
// gate value 2 as the entry allows).
void entry(integer ss, integer br, integer gate, real offset, integer& type, const Constants& k) {
  const integer e = storage::nstori;
  const integer l_now = storage::nstorl;
  const integer f_now = storage::nstorf;
  const integer b_now = e_s2::nexc;
  claim_stori(kStori);
  claim_storl(kStorl);
  claim_storf(kStorf);
  claim_stor(kStor);

  if (e_s1::timezero) configure(ss, br, type, k, e, l_now, f_now, b_now);
  // Every slot is addressed from the block recorded at time zero, as the
  // switching logic does: a component called before this one may claim
  // another amount on later calls than at time zero.
  const integer f = storage::stori(e + kStorfPos);
  const integer b = storage::stori(e + kStorPos);

  // The gate as the device takes it: 1 fire or on, -1 turn off, any other
  // value no command. A diode is always "fired": its voltage decides.
  integer g = gate;
  if (gate == 2) {
    g = -1;
    if (type < 1) type = kGto;
  } else if (type == kDiode) {
    g = 1;
    offset = 0.0;
  }
  if (type > kThyristor && g != 1) g = -1;

  // The gate event inside the present step.
  const real time = e_s1::time;
  const real delt = e_s1::delt;
  real event_time = 0.0;
  integer event_flag = 0;
  real& gate_on = e_s2::stor(b + kGateOnEvent);
  real& gate_off = e_s2::stor(b + kGateOffEvent);
  if (offset > 0.0 && offset <= delt) {
    event_time = time - offset;
    event_flag = 1;
    if (g == 1) gate_on = event_time;
    if (g == -1) gate_off = event_time;
  } else if (time - delt < gate_on && gate_on < time) {
    event_time = gate_on;
    event_flag = 1;
    g = 1;
  } else if (time - delt < gate_off && gate_off < time) {
    event_time = gate_off;
    event_flag = 1;
    g = -1;
  }

  storage::stori(e + kGate) = g;
  storage::storf(f + kGateOffset) = offset;
  storage::this_ = e;
  karvo_peswitch_dyn(event_time, event_flag);

  const real geq = branches::geq(br, ss);
  const real geqof = branches::geqof(br, ss);
  const bool closed = k.ron < 1.0 / ideal::gonmax(ss) ? geq < geqof / 2.0
                                                       : geq > (branches::geqon(br, ss) + geqof) / 2.0;
  e_s2::stor(b + kClosed) = closed ? 1.0 : 0.0;
}

}  // namespace

void karvo_peswitch2(const integer& ss, const integer& br, const real& ron, const real& roff, const integer& gate,
                     const real& offset, integer& type, const integer& recoverable, const real& vbf,
                     const real& vbr, const real& vf, const real& min_off) {
  entry(ss, br, gate, offset, type, Constants{ron, roff, vbf, vbr, vf, min_off, recoverable != 0});
}

void karvo_peswitch(const integer& ss, const integer& br, const real& ron, const real& roff, const integer& gate,
                    const real& offset, integer& type, const real& vb, const real& vf, const real& min_off) {
  entry(ss, br, gate, offset, type, Constants{ron, roff, vb, vb, vf, min_off, false});
}

void peswitch1_cfg(const integer& type, const integer& recoverable, const real& ron, const real& roff,
                   const real& vbf, const real& vbr, const real& vf, const real& min_off) {
  Loc<logical> flag = claim_rtcl(1);
  Loc<integer> kind = claim_rtci(1);
  Loc<real> k = claim_rtcf(kCfgReals);
  flag(1) = recoverable != 0;
  kind(1) = type;
  k(1) = ron;
  k(2) = roff;
  k(3) = vbf;
  k(4) = vbr;
  k(5) = vf;
  k(6) = min_off;
}

void peswitch1_exe(const integer& ss, const integer& br, const integer& gate, const real& offset) {
  const Loc<logical> flag = claim_rtcl(1);
  const Loc<integer> kind = claim_rtci(1);
  const Loc<real> k = claim_rtcf(kCfgReals);
  integer type = kind(1);  // the gate value 2 changes only this copy
  entry(ss, br, gate, offset, type, Constants{k(1), k(2), k(3), k(4), k(5), k(6), flag(1)});
}

void karvo_peswitch_dyn(const real& event_time, const integer& event_flag) {
  using e_s2::stor;
  const integer e = storage::this_;
  const integer l = storage::stori(e + kStorlPos);
  const integer f = storage::stori(e + kStorfPos);
  const integer ss = storage::stori(e + kSubsystem);
  const integer br = storage::stori(e + kBranch);
  const integer b = storage::stori(e + kStorPos);
  const integer type = storage::stori(e + kMarker) - kMarkerBase;

  // The storage pointers stand behind the switch's storage.
  storage::nstori = e + kStori;
  storage::nstorl = l + kStorl;
  storage::nstorf = f + kStorf;
  e_s2::nexc = b + kStor;

  if (stor(b + kLocked) > 0.5) return;  // broken down for the rest of the run
  const integer g = storage::stori(e + kGate);
  if (g != -1) stor(b + kGateSeen) = 1.0;

  const real time = e_s1::time;
  const real delt = e_s1::delt;
  const integer from = branches::ief(br, ss);
  const integer to = branches::iet(br, ss);
  const real v = (from == 0 ? 0.0 : e_s0::vdc(from, ss)) - (to == 0 ? 0.0 : e_s0::vdc(to, ss));
  const real i = branches::cbr(br, ss);
  const real x = int1::xstor(br, ss);
  int1::xstor(br, ss) = 1.5;
  const real vf = storage::storf(f + kForwardVoltage);
  const real ih = storage::storf(f + kTurnOffCurrent);
  const bool interp = options::interpss(ss);

  // Time from the last turn-off to the return of the forward voltage.
  auto off_to_forward = [&] {
    if (stor(b + kLastOff) <= stor(b + kForwardReturn))
      stor(b + kOffToForward) = stor(b + kForwardReturn) - stor(b + kLastOff);
  };

  // The forward voltage returned between the previous two solutions.
  const real v_previous = stor(b + kPreviousVoltage);
  if (v > vf && vf >= v_previous) {
    const real d = v - v_previous;
    const real q = std::abs(d) <= 1e-20 ? 0.0 : (vf - v_previous) / d;
    stor(b + kForwardReturn) = time - (2.0 - q) * delt;
    off_to_forward();
  }
  const real off_time_us = (time - stor(b + kLastOff)) * 1e6;

  auto reverse_breakdown = [&] {
    karvo_turnon(ss, br, 6, 0.0);
    stor(b + kLocked) = 1.0;
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Reverse break down of PESwitch");
    stor(b + kLastOn) = time - delt;
  };

  if (branches::openbr(br, ss)) {
    if (x <= 1.0) stor(b + kLastOff) = time - (2.0 - x) * delt;
    int1::iorv(br, ss) = 6;
    if (g == 1) {
      if (v > vf) {
        // Fire: at the gate event inside the step, or now.
        if (event_flag == 1 && interp) {
          int1::iorv(br, ss) = 8;
          branches::swlevl(br, ss) = event_time;
        } else {
          karvo_turnon(ss, br, -13, ih);
          stor(b + kLastOn) = time;
        }
      } else if (v < storage::storf(f + kReverseBreakdown)) {
        reverse_breakdown();
      } else if (interp) {
        int1::iorv(br, ss) = 3;  // fires when the voltage rises above Vf
        branches::swlevl(br, ss) = vf;
      }
    } else if (v > storage::storf(f + kForwardBreakdown)) {
      karvo_turnon(ss, br, 6, 0.0);
      karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Forward break down of PESwitch");
      if (!storage::storl(l + kRecoverable)) {
        karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Permanent break down of PESwitch");
        stor(b + kLocked) = 1.0;
      }
    } else if (v > vf) {
      // Forward voltage again within the minimum off time: the switch has
      // not recovered its blocking and conducts again without gate.
      if (off_time_us < storage::storf(f + kMinOffTime) && storage::storl(l + kConducted)) {
        karvo_turnon(ss, br, -13, ih);
        stor(b + kLastOn) = time - delt;
      }
    } else if (v < storage::storf(f + kReverseBreakdown)) {
      reverse_breakdown();
    }
  } else {
    storage::storl(l + kConducted) = true;
    if (x <= 1.0) {
      stor(b + kLastOn) = time - (2.0 - x) * delt;
      if (type == kDiode) stor(b + kForwardReturn) = stor(b + kLastOn);
    }
    int1::iorv(br, ss) = 6;
    if (i < ih) {
      // The current fell below the holding level without an interpolated
      // turn-off.
      karvo_turnoff(ss, br, 6, 0.0);
      if (interp) {
        stor(b + kLastOff) = time - delt;
        karvo_safety_msg(stor(b + kSafetyCount), type, br, ss);
      } else {
        stor(b + kLastOff) = time;
      }
      if (g == 1) {
        int1::iorv(br, ss) = 3;
        branches::swlevl(br, ss) = vf;
      }
    } else if (g == -1) {
      if (event_flag == 1 && interp) {
        int1::iorv(br, ss) = 8;
        branches::swlevl(br, ss) = event_time;
      } else {
        karvo_turnoff(ss, br, 6, 0.0);
        stor(b + kLastOff) = time;
      }
    } else if (interp) {
      int1::iorv(br, ss) = -13;  // opens when the current falls below Ih
      branches::swlevl(br, ss) = ih;
    }
  }

  stor(b + kPreviousVoltage) = v;
  off_to_forward();
  if (stor(b + kForwardReturn) <= stor(b + kLastOn))
    stor(b + kForwardToOn) = stor(b + kLastOn) - stor(b + kForwardReturn);
}

void karvo_safety_msg(real& count, const integer& type, const integer& br, const integer& ss) {
  if (count >= 2.0) return;
  count += 1.0;
  FStr<12> label;
  karvo_switchname(type, label);
  if (count == 1.0) {
    fwrite(kvoio::iout, "(A12,'Safety off: SS# ',I2,'   Br# ',I4)", {label.view(), ss, br});
  } else {
    fwrite(kvoio::iout, "(A12,'Safety off: SS# ',I2,'   Br# ',I4,' (Multiple)')",
           {label.view(), ss, br});
  }
}

void karvo_switchname(const integer& type, FStr<12>& label) {
  switch (type) {
    case kDiode:
      label = "Diode:";
      break;
    case kThyristor:
      label = "Thyristor";
      break;
    case kGto:
      label = "GTO:";
      break;
    case kIgbt:
      label = "IGBT:";
      break;
    case kMosfet:
      label = "MOSFET:";
      break;
    case kTransistor:
      label = "Transistor:";
      break;
    default:
      label = "PESwitch:";
      break;
  }
}

void thyr25() { karvo_migrate("THYR25      "); }

}  // namespace karvo
