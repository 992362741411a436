/*
 * Drives control blocks through the engine's global state without a case, and checks how they use
 * positional storage. The constructor resets that state and allocates small tables; start or
 * resume then sets the step number and flags, and step runs the callbacks between the pointer
 * resets and checks. A block finds its storage through pointers that it advances by its claim, so
 * call order decides which slots it gets. The expect functions build on this: they run one block
 * under different histories and compare pointers, traces and raw table bytes.
 */
#include "tests/support/control_rig.h"

#include <cstring>
#include <span>

#include "engine/base/units.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/run/reset.h"
#include "engine/base/run_state.h"

namespace karvo::ctlrig {

namespace {

// Whether a rig exists (the engine state is global).
bool rig_alive = false;

// An unallocated table gives an empty span, so it keeps its place in the table list and
// contributes no bytes.
template <class T>
std::span<std::byte> bytes_of(FArray<T, 1>& t) {
  if (!t.allocated() || t.data() == nullptr) return {};
  return {reinterpret_cast<std::byte*>(t.data()), static_cast<std::size_t>(t.size()) * sizeof(T)};
}

// Every positional storage table, in a fixed order.
std::vector<std::span<std::byte>> storage_tables() {
  // A saved copy is matched to this list by index alone, so save and resume depend on the same
  // order. A table missing here would be neither cleared, saved nor compared.
  return {bytes_of(e_s2::stor),         bytes_of(storage::storl),    bytes_of(storage::stori),
          bytes_of(storage::storf),     bytes_of(storage::storc),    bytes_of(rt_config::rtcl),
          bytes_of(rt_config::rtci),    bytes_of(rt_config::rtcf),   bytes_of(rt_config::rtcc),
          bytes_of(storage::stxfrl),    bytes_of(storage::stxfri),   bytes_of(storage::stxfrf),
          bytes_of(storage::stxfrc),    bytes_of(nebisv3::stol),     bytes_of(nebisv3::stoi),
          bytes_of(nebisv3::stof),      bytes_of(nebisv3::stoc)};
}

void set_pointers(const Pointers& p) {
  e_s2::nexc = p.nexc;
  storage::nstorl = p.nstorl;
  storage::nstori = p.nstori;
  storage::nstorf = p.nstorf;
  storage::nstorc = p.nstorc;
  rt_config::nrtcl = p.nrtcl;
  rt_config::nrtci = p.nrtci;
  rt_config::nrtcf = p.nrtcf;
  rt_config::nrtcc = p.nrtcc;
  storage::nstxfrl = p.nstxfrl;
  storage::nstxfri = p.nstxfri;
  storage::nstxfrf = p.nstxfrf;
  storage::nstxfrc = p.nstxfrc;
  nebisv3::nstol = p.nstol;
  nebisv3::nstoi = p.nstoi;
  nebisv3::nstof = p.nstof;
  nebisv3::nstoc = p.nstoc;
}

std::vector<std::vector<std::byte>> copy_tables() {
  std::vector<std::vector<std::byte>> v;
  for (std::span<std::byte> t : storage_tables()) v.emplace_back(t.begin(), t.end());
  return v;
}

}  // namespace

Pointers pointers() {
  return Pointers{e_s2::nexc,       storage::nstorl,  storage::nstori,  storage::nstorf,  storage::nstorc,
                  rt_config::nrtcl, rt_config::nrtci, rt_config::nrtcf, rt_config::nrtcc, storage::nstxfrl,
                  storage::nstxfri, storage::nstxfrf, storage::nstxfrc, nebisv3::nstol,   nebisv3::nstoi,
                  nebisv3::nstof,   nebisv3::nstoc};
}

// The eight transfer and page pointers keep their values from p, so comparing with the result also
// catches a block that moves one of them. With nexc at 5 and a stor claim of 3, the expected nexc
// is 8.
Pointers advanced(const Pointers& p, const ClaimCounts& c) {
  Pointers q = p;
  q.nexc += c.stor;
  q.nstorl += c.storl;
  q.nstori += c.stori;
  q.nstorf += c.storf;
  q.nstorc += c.storc;
  q.nrtcl += c.rtcl;
  q.nrtci += c.rtci;
  q.nrtcf += c.rtcf;
  q.nrtcc += c.rtcc;
  return q;
}

std::string describe(const Pointers& p) {
  std::ostringstream s;
  s << "nexc=" << p.nexc << " nstorl=" << p.nstorl << " nstori=" << p.nstori << " nstorf=" << p.nstorf
    << " nstorc=" << p.nstorc << " nrtcl=" << p.nrtcl << " nrtci=" << p.nrtci << " nrtcf=" << p.nrtcf
    << " nrtcc=" << p.nrtcc << " nstxfr=" << p.nstxfrl << "," << p.nstxfri << "," << p.nstxfrf << ","
    << p.nstxfrc << " nsto=" << p.nstol << "," << p.nstoi << "," << p.nstof << "," << p.nstoc;
  return s.str();
}

// The order matters: the reset comes first because it releases tables and clears sizes, the sizes
// must stand before allocate_nd, and the per-subsystem values are written only once their tables
// exist.
ControlRig::ControlRig(const RigLimits& d, real delt) : delt_(delt) {
  if (rig_alive) ADD_FAILURE() << "two control rigs at once share the engine state";
  rig_alive = true;
  reset_process_state();
  bind_console(in_, out_);
  // Sizes not set from the limits below stay zero.
  for (integer k = 1; k <= 70; ++k) ndde::e_ndim(k) = 0;
  ndde::e_ndim(1) = d.nodes;
  ndde::e_ndim(2) = d.subsystems;
  ndde::e_ndim(15) = d.branches;
  // With the default 4 nodes this is 4 * 4 + 1 = 17.
  ndde::e_ndim(19) = d.nodes * d.nodes + 1;
  ndde::e_ndim(10) = d.stor;
  ndde::e_ndim(27) = d.storl;
  ndde::e_ndim(28) = d.stori;
  ndde::e_ndim(29) = d.storf;
  ndde::e_ndim(30) = d.storc;
  ndde::e_ndim(61) = d.rtcl;
  ndde::e_ndim(62) = d.rtci;
  ndde::e_ndim(63) = d.rtcf;
  ndde::e_ndim(64) = d.rtcc;
  ndde::e_ndim(51) = d.stxfrl;
  ndde::e_ndim(52) = d.stxfri;
  ndde::e_ndim(59) = d.stxfrf;
  ndde::e_ndim(60) = d.stxfrc;
  ndde::e_ndim(23) = d.stol;
  ndde::e_ndim(24) = d.stoi;
  ndde::e_ndim(25) = d.stof;
  ndde::e_ndim(26) = d.stoc;
  integer status = 0;
  allocate_nd(status);
  // Each allocation runs only if the one before succeeded, so the status reported is that of the
  // first failure.
  if (status == 0) e_s0::allocate_ssdim_array(ndde::nd2, status);
  if (status == 0) e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
  if (status != 0) ADD_FAILURE() << "control rig: allocation failed with status " << status;
  int2::nmat = d.subsystems;
  for (integer ss = 1; ss <= d.subsystems; ++ss) {
    e_s0::mbus(ss) = d.nodes;
    int2::insb(ss) = d.branches;
  }
  e_s1::delt = delt_;
  ctrl::ddelt = delt_;
  ctrl::firstrun = 1;
}

ControlRig::~ControlRig() {
  reset_process_state();
  rig_alive = false;
}

void ControlRig::start() {
  ctrl::iii = 0;
  e_s1::delt = delt_;
  e_s1::time = 0.0;
  // One step behind time, in line with step(), where step 0 gives (0 - 1) * delt_.
  int1::solution_time = -delt_;
  e_s1::timezero = true;
  e_s1::firststep = true;
  e_s1::laststep = last_ == 0;
  // Each configuration side begins right after its own pointer reset, and the check follows both,
  // so that it sees the claims of the whole pass. Storage contents are left as they are; a
  // repeated run has to call zero_storage first.
  karvo_resetdsd();
  harmimp::harm_num = 0;
  if (configure) configure();
  karvo_resetdso();
  if (configure_out) configure_out();
  karvo_chknrtc();
}

void ControlRig::step() {
  const integer iii = ctrl::iii;
  e_s1::delt = delt_;
  // Time is computed from the step number rather than summed up, so rounding does not build up and
  // a resumed run gets the same times. At step 3 with 50e-6, time is 150e-6 and solution_time
  // 100e-6.
  e_s1::time = iii * delt_;
  int1::solution_time = (iii - 1) * delt_;
  e_s1::laststep = iii == last_;
  karvo_resetdsd();
  e_s1::onstep = true;
  if (dsdyn) dsdyn();
  karvo_chktxfrs();
  if (network) network();
  // Set again so that a change made during the DSDYN pass or by the network callback does not
  // reach the DSOUT pass.
  e_s1::onstep = true;
  karvo_resetdso();
  if (dsout) dsout();
  karvo_pass_held_rtcf();
  // firststep is true in the first step after start and also after resume, so this check runs once
  // for either kind of start.
  if (e_s1::firststep) karvo_chkstor();
  karvo_chknexc();
  karvo_chknrtc();
  karvo_chktxfrs();
  // Advanced after the callbacks and checks, which therefore all see the number of the step being
  // run.
  ctrl::iii = iii + 1;
  e_s1::timezero = false;
  e_s1::firststep = false;
}

void ControlRig::run(integer n) {
  for (integer k = 0; k < n; ++k) step();
}

void ControlRig::zero_storage() {
  for (std::span<std::byte> t : storage_tables()) std::memset(t.data(), 0, t.size());
}

// step() has already moved on, so the step reached is one less: after 20 steps from a data start
// ctrl::iii is 20 and 19 is saved. resume adds the one back and goes on at 20.
Saved ControlRig::save() const { return Saved{copy_tables(), pointers(), ctrl::iii - 1}; }

void ControlRig::resume(const Saved& s) {
  zero_storage();
  const std::vector<std::span<std::byte>> tables = storage_tables();
  if (tables.size() != s.tables.size()) {
    ADD_FAILURE() << "resume: the saved copy has another table list";
    return;
  }
  for (std::size_t k = 0; k < tables.size(); ++k) {
    // The saved bytes fit only tables of the same size, so the rig that resumes needs the same
    // limits as the one that saved.
    if (tables[k].size() != s.tables[k].size()) {
      ADD_FAILURE() << "resume: table " << k << " has another size";
      return;
    }
    std::memcpy(tables[k].data(), s.tables[k].data(), tables[k].size());
  }
  // The pointers have to be in place before the checks at the end take them as their reference.
  set_pointers(s.pointers);
  ctrl::iii = s.iii + 1;
  e_s1::delt = delt_;
  e_s1::timezero = false;
  // The first step of this run although not step 0; timezero stays false, which is how a block can
  // tell a snapshot start from a data start.
  e_s1::firststep = true;
  e_s1::laststep = ctrl::iii == last_;
  // A snapshot start: the checks take the restored values before the first
  // step.
  ptrchk::reset_state();
  karvo_chknexc_restored();
  karvo_chknrtc();
}

std::vector<std::string> ControlRig::lines() const {
  std::vector<std::string> v;
  std::istringstream s(out_.str());
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

std::vector<std::string> ControlRig::take_lines() {
  std::vector<std::string> v = lines();
  // Emptying the sink means that later calls of lines, warnings and console see only what is
  // written from here on.
  out_.str("");
  return v;
}

namespace {

// Reads an optionally signed integer between blanks from l at k; advances k.
bool read_int(const std::string& l, std::size_t& k, std::size_t end, integer& v) {
  while (k < end && l[k] == ' ') ++k;
  const std::size_t b = k;
  if (k < end && l[k] == '-') ++k;
  const std::size_t digits = k;
  while (k < end && l[k] >= '0' && l[k] <= '9') ++k;
  // Blanks alone or a lone minus sign hold no digits and are refused; v is then untouched.
  if (k == digits) return false;
  v = static_cast<integer>(std::stol(l.substr(b, k - b)));
  while (k < end && l[k] == ' ') ++k;
  return true;
}

}  // namespace

std::vector<Warning> ControlRig::warnings() const {
  // The text, then "[", identity 1, ":", identity 2 and "]".
  std::vector<Warning> v;
  // Lines that do not fit the pattern are skipped, so ordinary messages may be mixed in. For "
  // LIMIT HIT [ 12: 3]" the result is the text "LIMIT HIT" with id1 12 and id2 3: one leading
  // blank is dropped, and trailing blanks are trimmed.
  for (const std::string& l : lines()) {
    const std::size_t close = l.find_last_not_of(' ');
    if (close == std::string::npos || l[close] != ']') continue;
    // The search runs backwards from the closing bracket, so a bracket inside the warning text
    // stays part of the text.
    const std::size_t open = l.rfind('[', close);
    if (open == std::string::npos) continue;
    Warning w;
    std::size_t k = open + 1;
    if (!read_int(l, k, close, w.id1) || k >= close || l[k] != ':') continue;
    ++k;
    if (!read_int(l, k, close, w.id2) || k != close) continue;
    const std::size_t b = l.empty() || l[0] != ' ' ? 0 : 1;
    std::string text = l.substr(b, open - b);
    // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // erases the whole text.
    text.erase(text.find_last_not_of(' ') + 1);
    w.text = text;
    v.push_back(w);
  }
  return v;
}

bool has_line(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Invariants.

::testing::AssertionResult same_bits(const Trace& a, const Trace& b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "traces of " << a.size() << " and " << b.size() << " values";
  // The bytes are compared, not the values, so 0.0 and -0.0 count as different.
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::memcmp(&a[k], &b[k], sizeof(real)) != 0)
      return ::testing::AssertionFailure() << "value " << k << ": " << a[k] << " vs " << b[k];
  return ::testing::AssertionSuccess();
}

namespace {

// Installs the block's calls into a rig; every call appends to trace.
void install(ControlRig& rig, const BlockCase& c, Trace& trace) {
  if (c.configure) rig.configure = c.configure;
  // The case and the trace are held by reference and must outlive the last step; the callers
  // declare their traces before the rig.
  rig.dsdyn = [&c, &trace] { c.call(ctrl::iii, trace); };
}

::testing::AssertionResult same_tables(const std::vector<std::vector<std::byte>>& a,
                                       const std::vector<std::vector<std::byte>>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "table lists differ";
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return ::testing::AssertionFailure() << "storage table " << k << " differs";
  return ::testing::AssertionSuccess();
}

}  // namespace

void expect_claims(const BlockCase& c) {
  SCOPED_TRACE(c.name);
  Trace trace;
  integer bad = 0;
  std::string first_bad;
  auto checked_call = [&] {
    const Pointers before = pointers();
    c.call(ctrl::iii, trace);
    const Pointers want = advanced(before, c.claims);
    const Pointers got = pointers();
    // Only the first mismatch is described, while bad counts them all, so a block that is wrong in
    // every step gives one readable failure.
    if (got != want && bad++ == 0)
      first_bad = "step " + std::to_string(ctrl::iii) + (e_s1::timezero ? " (time zero)" : "") + ": expected " +
                  describe(want) + "\n got " + describe(got);
  };
  // Declared outside the block so that the copy outlives the first rig, which must be destroyed
  // before the second is built.
  Saved half;
  {
    ControlRig rig(c.limits, c.delt);
    if (c.configure) {
      rig.configure = [&] {
        const Pointers before = pointers();
        c.configure();
        const Pointers want = advanced(before, c.configure_claims);
        if (pointers() != want)
          ADD_FAILURE() << "configuration: expected " << describe(want) << "\n got " << describe(pointers());
      };
    }
    rig.dsdyn = checked_call;
    rig.run_from_start(c.steps / 2);
    half = rig.save();
  }
  // And after a snapshot start.
  ControlRig rig(c.limits, c.delt);
  // No configuration callback is installed here, because resume does not run that pass; what it
  // stored comes back with the saved tables.
  rig.dsdyn = checked_call;
  rig.resume(half);
  rig.run(c.steps - c.steps / 2);
  if (bad > 0) ADD_FAILURE() << bad << " calls claimed other counts than tabled; the first at " << first_bad;
}

void expect_resume_identical(const BlockCase& c) {
  SCOPED_TRACE(c.name);
  const integer k = c.steps / 2;
  Trace whole;
  Saved end_whole;
  {
    ControlRig rig(c.limits, c.delt);
    install(rig, c, whole);
    rig.run_from_start(k);
    // Drops the first half so that the trace covers the same steps as the resumed run: with 40
    // steps, both hold steps 20 to 39.
    whole.clear();
    rig.run(c.steps - k);
    end_whole = rig.save();
  }
  Saved half;
  {
    Trace first;
    ControlRig rig(c.limits, c.delt);
    install(rig, c, first);
    rig.run_from_start(k);
    half = rig.save();
  }
  Trace second;
  ControlRig rig(c.limits, c.delt);
  install(rig, c, second);
  rig.resume(half);
  rig.run(c.steps - k);
  EXPECT_TRUE(same_bits(whole, second));
  EXPECT_TRUE(same_tables(end_whole.tables, rig.save().tables));
}

void expect_repeat_identical(const BlockCase& c) {
  SCOPED_TRACE(c.name);
  Trace first;
  Trace again;
  // The callback writes through this pointer, so the second run can record into another trace
  // without a new callback or rig.
  Trace* sink = &first;
  ControlRig rig(c.limits, c.delt);
  if (c.configure) rig.configure = c.configure;
  rig.dsdyn = [&] { c.call(ctrl::iii, *sink); };
  rig.run_from_start(c.steps);
  const Saved end_first = rig.save();
  // start() resets the step number and flags but not the tables, so values left by the first run
  // would otherwise feed into the second.
  rig.zero_storage();
  sink = &again;
  rig.run_from_start(c.steps);
  EXPECT_TRUE(same_bits(first, again));
  EXPECT_TRUE(same_tables(end_first.tables, rig.save().tables));
}

void expect_instances_independent(const BlockCase& c) {
  SCOPED_TRACE(c.name);
  Trace alone;
  {
    ControlRig rig(c.limits, c.delt);
    install(rig, c, alone);
    rig.run_from_start(c.steps);
  }
  Trace first;
  Trace second;
  ControlRig rig(c.limits, c.delt);
  if (c.configure) {
    // Configuring twice claims two adjacent sets of slots in the same order as the two calls in
    // each step, so each call meets its own configuration.
    rig.configure = [&c] {
      c.configure();
      c.configure();
    };
  }
  rig.dsdyn = [&] {
    c.call(ctrl::iii, first);
    c.call(ctrl::iii, second);
  };
  rig.run_from_start(c.steps);
  // Both comparisons are made before reporting, so the failure shows whether the first instance,
  // the second or both were disturbed.
  const ::testing::AssertionResult a = same_bits(alone, first);
  const ::testing::AssertionResult b = same_bits(alone, second);
  if (!a || !b)
    ADD_FAILURE() << "an instance differs from one alone; first instance: " << (a ? "same" : a.message())
                  << "; second instance: " << (b ? "same" : b.message());
}

void expect_invariants(const BlockCase& c) {
  // The checks record failures without throwing, so a failed claim check does not keep the other
  // three from running.
  expect_claims(c);
  expect_resume_identical(c);
  expect_repeat_identical(c);
  expect_instances_independent(c);
}

}  // namespace karvo::ctlrig
