// The power-electronic switch: one semiconductor valve (diode, thyristor,
// GTO, IGBT, MOSFET or transistor) on a switch branch of the branch data.
//
// The switch is set up at time zero as a two-state switch branch with the
// ON resistance, the OFF resistance and the ON EMF Vf (Roff - Ron) / Roff,
// so that the ON and OFF characteristics meet at the forward voltage Vf
// and the current Ih = Vf / Roff. Every step it compares the branch
// voltage and current of the last solution with Vf and Ih and its gate,
// switches the branch through the switch primitives or posts a request
// that the network solution carries out at the interpolated instant
// (fire on the gate event, fire when the voltage rises above Vf, open when
// the current falls below Ih, open on the gate-off event), and handles
// forward and reverse breakdown and the re-firing within the minimum off
// time.
//
// Storage of one switch, claimed on every call: 8 stori (its entry, marked
// with the device type plus 10, which thisbr of the branch names), 2
// storl, 7 storf and a block of 25 stor locations. The network solution
// reads the turn-on level storf(f+1), the turn-off level storf(f+2) and
// records the switching instants in stor(b+10) and stor(b+11).
#pragma once

#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

namespace peswitch_layout {
inline constexpr integer kStori = 8, kStorl = 2, kStorf = 7, kStor = 25;
inline constexpr integer kMarkerBase = 10;  // stori(entry) = device type + 10
// stori(e + k)
inline constexpr integer kMarker = 0, kStorlPos = 1, kStorfPos = 2, kSubsystem = 4, kBranch = 5, kGate = 6,
                         kStorPos = 7;
// storl(l + k)
inline constexpr integer kConducted = 0, kRecoverable = 1;
// storf(f + k)
inline constexpr integer kConfigTime = 0, kTurnOffCurrent = 1, kForwardVoltage = 2, kForwardBreakdown = 3,
                         kMinOffTime = 4, kGateOffset = 5, kReverseBreakdown = 6;
// stor(b + k)
inline constexpr integer kSafetyCount = 1, kGateOnEvent = 4, kIh = 6, kVf = 7, kLastOn = 10, kLastOff = 11,
                         kClosed = 14, kGateOffEvent = 15, kGateSeen = 20, kForwardReturn = 21,
                         kPreviousVoltage = 22, kOffToForward = 23, kLocked = 24, kForwardToOn = 25;
}  // namespace peswitch_layout

// Device types.
enum PeDevice : integer { kDiode = 0, kThyristor = 1, kGto = 2, kIgbt = 3, kMosfet = 4, kTransistor = 5 };

// Classic model with separate forward and reverse breakdown voltages,
// called once every step (time zero included). ron, roff: ohm; gate: 1
// fire or on, 2 forced off, other values by device type; offset: time from
// the gate change to the end of the present step (s), 0 when the gate did
// not change; type: device type 0..5, set to 2 when the gate is 2 and the
// type is below 1; recoverable: non-zero makes a forward breakdown
// recoverable; vbf, vbr, vf: kV; min_off: microseconds.
void karvo_peswitch2(const integer& ss, const integer& br, const real& ron, const real& roff, const integer& gate,
                     const real& offset, integer& type, const integer& recoverable, const real& vbf,
                     const real& vbr, const real& vf, const real& min_off);

// Classic model with one breakdown voltage vb for both directions; a
// forward breakdown is always permanent.
void karvo_peswitch(const integer& ss, const integer& br, const real& ron, const real& roff, const integer& gate,
                    const real& offset, integer& type, const real& vb, const real& vf, const real& min_off);

// Configured form: the constants in run-time configuration storage (1
// rtcl, 1 rtci, 6 rtcf), read back by the execution routine every step.
// The execution routine works on a copy of the device type.
void peswitch1_cfg(const integer& type, const integer& recoverable, const real& ron, const real& roff,
                   const real& vbf, const real& vbr, const real& vf, const real& min_off);
void peswitch1_exe(const integer& ss, const integer& br, const integer& gate, const real& offset);

// The switching logic of the switch whose entry is storage::this_, with
// the gate event of the present step (instant in s; flag 1 when a gate
// event falls in the step).
void karvo_peswitch_dyn(const real& event_time, const integer& event_flag);

// The safety turn-off report: the first two in the run of each switch
// (count in/out), the second marked " (Multiple)".
void karvo_safety_msg(real& count, const integer& type, const integer& br, const integer& ss);

// The 12-character label of a device type.
void karvo_switchname(const integer& type, FStr<12>& label);

// Discontinued entry: stops with the migration notice.
[[noreturn]] void thyr25();

}  // namespace karvo
