// Test rig of the control library: a small engine state in which control
// blocks, meters and signal sources run step by step as the run driver
// runs them, without a case or a network solution.
//
// - Small allocations of every storage kind (component, run-time
//   configuration, transfer and page storage) with limits the test sets, so
//   that a claim beyond a limit can be provoked.
// - The step flags and time of e_s1 and ctrl::iii as the run loop sets
//   them: a data start begins at step 0 with timezero set; a snapshot start
//   (resume) goes on at the step after the saved one with timezero false.
// - Callbacks: the configuration pass (DSDYN and DSOUT sides, data start
//   only), the DSDYN pass, a stub network solution that fills the network
//   tables (vdc, cbr, ...) for the step's time after DSDYN, and the DSOUT
//   pass.
// - The per-pass pointer resets and the storage-pointer checks of the run
//   driver's time step, so a block that claims differently on different
//   paths ends the run with the driver's own report.
// - Console sinks: every line written on the output unit (numbered
//   messages, free-format lines), and the warnings among them.
// - save() copies all positional storage and its pointers; resume() starts
//   a fresh engine state from such a copy, as a snapshot start does.
//
// Only one rig may exist at a time: the engine state is global.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo::ctlrig {

// Limits of every storage kind and the size of the stub network.
struct RigLimits {
  integer stor = 64;  // nd10
  integer storl = 16;  // nd27
  integer stori = 64;  // nd28
  integer storf = 64;  // nd29
  integer storc = 8;  // nd30
  integer rtcl = 8;  // nd61
  integer rtci = 16;  // nd62
  integer rtcf = 16;  // nd63
  integer rtcc = 8;  // nd64
  integer stxfrl = 4;  // nd51
  integer stxfri = 4;  // nd52
  integer stxfrf = 4;  // nd59
  integer stxfrc = 4;  // nd60
  integer stol = 4;  // nd23
  integer stoi = 4;  // nd24
  integer stof = 4;  // nd25
  integer stoc = 4;  // nd26
  integer nodes = 4;  // nd1: nodes of each subsystem
  integer subsystems = 1;  // nd2
  integer branches = 4;  // nd15: branches of each subsystem
};

// Every storage pointer the run driver resets and checks.
struct Pointers {
  integer nexc = 0, nstorl = 0, nstori = 0, nstorf = 0, nstorc = 0;
  integer nrtcl = 0, nrtci = 0, nrtcf = 0, nrtcc = 0;
  integer nstxfrl = 0, nstxfri = 0, nstxfrf = 0, nstxfrc = 0;
  integer nstol = 0, nstoi = 0, nstof = 0, nstoc = 0;
  bool operator==(const Pointers&) const = default;
};
Pointers pointers();
// The pointers after a claim of c from p (transfer and page storage
// unchanged).
Pointers advanced(const Pointers& p, const ClaimCounts& c);
std::string describe(const Pointers& p);

// A warning line as karvo_warn writes it in standalone mode.
struct Warning {
  std::string text;
  integer id1 = 0;
  integer id2 = 0;
};

// A copy of all positional storage, its pointers and the step reached.
struct Saved {
  std::vector<std::vector<std::byte>> tables;  // in the rig's table order
  Pointers pointers;
  integer iii = 0;
};

class ControlRig {
 public:
  explicit ControlRig(const RigLimits& limits = {}, real delt = 50e-6);
  ~ControlRig();
  ControlRig(const ControlRig&) = delete;
  ControlRig& operator=(const ControlRig&) = delete;

  // Callbacks of the passes; any may be empty.
  std::function<void()> configure;      // DSDYN side of the configuration pass
  std::function<void()> configure_out;  // DSOUT side of the configuration pass
  std::function<void()> dsdyn;
  std::function<void()> network;  // the stub network solution of the step
  std::function<void()> dsout;

  // A data start: step 0 next, timezero set, the configuration pass run
  // and the run-time configuration check's reference taken.
  void start();
  // One time step at ctrl::iii, then the step number advances.
  void step();
  // n steps.
  void run(integer n);
  // start() followed by n steps.
  void run_from_start(integer n) {
    start();
    run(n);
  }

  // Clears all positional storage, as the reset before a run does.
  void zero_storage();
  // Copy of all positional storage and pointers at this point.
  Saved save() const;
  // A snapshot start from a copy: the storage is cleared and restored, the
  // pointer checks take the restored values, timezero is false and the
  // next step is the one after the saved step.
  void resume(const Saved& s);

  // The last step of the run (laststep is set in it); -1 for none.
  void set_last_step(integer iii) { last_ = iii; }

  real delt() const { return delt_; }

  // Console sinks.
  std::vector<std::string> lines() const;
  std::vector<std::string> take_lines();
  std::vector<Warning> warnings() const;
  std::string console() const { return out_.str(); }

 private:
  real delt_;
  integer last_ = -1;
  std::istringstream in_;
  std::ostringstream out_;
};

// Whether any of the lines (a rig's console lines, say) contains part.
bool has_line(const std::vector<std::string>& lines, const std::string& part);

// ---------------------------------------------------------------------------
// Table-driven invariants. Each test file passes its own table of blocks.

// Values a block's calls record in a step (outputs, event times).
using Trace = std::vector<real>;

struct BlockCase {
  std::string name{};
  ClaimCounts claims{};  // the claim of one call (the exe call of a pair)
  // One call in a step's DSDYN pass, with inputs taken from the step number
  // so that the steps walk every path (enabled or not, reset, sample or
  // none); it appends what it wants compared to the trace.
  std::function<void(integer iii, Trace& trace)> call{};
  // The configuration call of a cfg/exe pair, and its claim.
  std::function<void()> configure{};
  ClaimCounts configure_claims{};
  integer steps = 40;  // steps of a run (even)
  real delt = 50e-6;
  RigLimits limits{};
};

// Every call advances every pointer by exactly its tabled count, on every
// step of a data start and of a snapshot start, and the run driver's
// pointer checks pass.
void expect_claims(const BlockCase& c);
// steps in one run equal steps/2, save, resume and steps/2 more, bit for
// bit (trace of the second half and final storage).
void expect_resume_identical(const BlockCase& c);
// Zeroing storage and repeating a data-start run reproduces the first run
// bit for bit.
void expect_repeat_identical(const BlockCase& c);
// Two instances called in turn in every step (and configured in turn)
// each give the trace of an instance alone: no block reads or writes
// outside its own claim. The storage limits must hold two instances.
void expect_instances_independent(const BlockCase& c);
// All four.
void expect_invariants(const BlockCase& c);

// Bitwise equality of two traces (NaNs of the same bits are equal).
::testing::AssertionResult same_bits(const Trace& a, const Trace& b);

}  // namespace karvo::ctlrig
