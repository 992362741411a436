// The main page: two 500 kV, 60 Hz sources, the breaker with pre-insertion
// resistors that joins source 2 to the common bus, the breaker of the
// second group between the common bus and the series-compensated line of
// page Gates_caps_6, a timed three-phase fault to ground, the load-bus
// voltage meter and the powers through both breakers.
//
// Page storage (real): 1, 2 P and Q through the breaker with pre-insertion
// resistors; 3, 4 EMF magnitude (kV) and angle (degrees) of source 1; 5, 6
// angle and magnitude of source 2; 7, 8 P and Q through the second group;
// 9, 10 the open commands of the two breakers; 11-13 the voltages of local
// nodes 7-9; 14 the voltage meter (pu); 15, 16 the sources' frequencies;
// 17-19 the currents of branches 22-24; 20-23 the filtered P and Q of the
// two sources (pu). Integer: 1 a signal no component drives; 2 the fault
// signal.
#include <string_view>

#include "case/pages.h"
#include "engine/base/run_state.h"
#include "engine/components/acsource.h"
#include "engine/components/breakers.h"
#include "engine/controls/meters.h"
#include "engine/link/frontend.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

constexpr PageClaims kMain{.nodes = 18, .branches = 30, .stoi = 2, .stof = 23, .pgb = 8, .cx = 6};

constexpr integer kPirBreakerId = 809754462;
constexpr integer kSecondGroupId = 420392033;
constexpr integer kSource1Id = 548581277;
constexpr integer kSource2Id = 2037826971;
constexpr integer kFaultId = 419539045;
constexpr real kDegree = 0.017453292519943;

// The fault is applied from 2.0 s up to, not including, 2.2 s.
constexpr real kFaultOn = 2.0;
constexpr real kFaultOff = 2.2;

// The source configuration of one source: impedances and branches.
struct SourceData {
  integer first_branch;  // phase A; B, C, then the inter-phase A-B, B-C, C-A follow
  real zmag, zangle, z0mag, z0angle;
};
constexpr SourceData kSource1{4, 82.981, 88.93, 88.152, 89.87};
constexpr SourceData kSource2{25, 35.61, 88.23, 54.21, 88.31};

void configure_source(const PageInstance& pg, const SourceData& s) {
  const integer b = pg.branch(s.first_branch);
  esys651_cfg(3, 4, 1, 1, 0, pg.ss, b, b + 1, b + 2, b + 3, b + 4, b + 5, 60.0, 60.0, 0.0, 500.0, 0.0, 0.0,
              100.0, 500.0, 230.0, s.zmag, s.zangle, 2.0, 1.395, 191.58, 0.024068, s.z0mag, s.z0angle, 1.0, 0.1);
}

// One source at fixed magnitude and angle, its local nodes m .. m+2
// measured; p, q: its filtered powers.
void run_source(const PageInstance& pg, const SourceData& s, integer m, const real& frequency, const real& emf,
                const real& angle, real& p, real& q) {
  const integer b = pg.branch(s.first_branch);
  real emf_out = 0.0;
  real angle_out = 0.0;
  esys651_exe(pg.ss, b, b + 1, b + 2, b + 3, b + 4, b + 5, pg.ss, pg.node(m), pg.node(m + 1), pg.node(m + 2), 0,
              frequency, emf, 0.05, 1.0, 1.0, 1.0, angle * kDegree, 1.0, 0.02, 0.05, 1.0, 0.02, 0.05, p, q,
              emf_out, angle_out);
}

}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  const integer ss = pg.ss;

  gates_caps_6dyn();

  // The fault signal.
  integer& fault = pg.stoi(2);
  fault = 0;
  if (e_s1::time >= kFaultOn) fault = 1;
  if (e_s1::time >= kFaultOff) fault = 0;

  pg.stof(5) = pg.cx(1);
  pg.stof(4) = pg.cx(2);
  pg.stof(6) = pg.cx(3);
  pg.stof(3) = pg.cx(4);
  pg.stof(10) = pg.cx(5);
  pg.stof(9) = pg.cx(6);
  pg.stof(16) = 60.0;
  pg.stof(15) = 60.0;

  // The contact voltages that the pre-insertion sequencing watches.
  real vc[3];
  for (integer i = 0; i < 3; ++i) vc[i] = karvo_vvdc(ss, pg.node(13 + i), pg.node(10 + i));

  // The breaker with pre-insertion resistors: main contacts 16-18,
  // pre-insertion contacts 19-21.
  {
    const Loc<integer> shown = claim_stori(3);
    const integer command = pages::round_command(pg.stof(9));
    integer first[3] = {0, 0, 0};
    integer second[3] = {0, 0, 0};
    preinsert33(command, 0, 0.065, 0.065, 0.056, 0.055, 0.055, 0.055, 0.005, vc[0], vc[1], vc[2], first[0],
                first[1], first[2], second[0], second[1], second[2]);
    const real chop = pages::group_chop();
    integer open[3];
    for (integer i = 0; i < 3; ++i) {
      karvo_breaker1(ss, pg.branch(16 + i), 0.005, 2.0e9, chop, 0, first[i]);
      karvo_breaker1(ss, pg.branch(19 + i), 400.0, 2.0e9, chop, 0, second[i]);
    }
    for (integer i = 0; i < 3; ++i)
      open[i] = e_btoi(branches::openbr(pg.branch(16 + i), ss)) + e_btoi(branches::openbr(pg.branch(19 + i), ss));
    pages::show_breaker_group(pg.call_no, kPirBreakerId, shown, open);
  }

  // The breaker of the second group: branches 1-3.
  {
    const Loc<integer> shown = claim_stori(3);
    const integer close = pages::round_command(1.0 - pg.stof(10));
    const real chop = pages::group_chop();
    integer open[3];
    for (integer i = 0; i < 3; ++i) karvo_breaker1(ss, pg.branch(1 + i), 0.005, 1.0e6, chop, 0, close);
    for (integer i = 0; i < 3; ++i) open[i] = 2 * e_btoi(branches::openbr(pg.branch(1 + i), ss));
    pages::show_breaker_group(pg.call_no, kSecondGroupId, shown, open);
  }

  // The powers of the previous step.
  pg.pgb(5) = pg.stof(8);
  pg.pgb(6) = pg.stof(7);
  pg.pgb(7) = pg.stof(2);
  pg.pgb(8) = pg.stof(1);

  run_source(pg, kSource1, 1, pg.stof(15), pg.stof(3), pg.stof(4), pg.stof(20), pg.stof(21));
  run_source(pg, kSource2, 13, pg.stof(16), pg.stof(6), pg.stof(5), pg.stof(22), pg.stof(23));

  const integer b = pg.branch(10);
  e3phflt1_exe(ss, b, b + 1, b + 2, b + 3, b + 4, b + 5, 0, fault, 7, 0.01);

  // The fault's display: 1 while any of its six branches is closed. The
  // location holds the value last sent.
  {
    const Loc<integer> shown = claim_stori(1);
    bool all_open = true;
    for (integer k = 0; k < 6; ++k) all_open = all_open && branches::openbr(b + k, ss);
    const integer value = all_open ? 0 : 1;
    if (e_s1::firststep || value != shown(1)) {
      nebis_agi2(pg.call_no, kFaultId, value, "AG1");
      shown(1) = value;
    }
  }

  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  const integer ss = pg.ss;

  for (integer i = 0; i < 3; ++i) pg.stof(17 + i) = branches::cbr(pg.branch(22 + i), ss);
  for (integer i = 0; i < 3; ++i) pg.stof(11 + i) = karvo_vvdc(ss, pg.node(7 + i), 0);

  gates_caps_6out();

  const real scale = claim_rtcf(1)(1);
  pg.stof(14) = vm3ph2(ss, pg.node(13), pg.node(14), pg.node(15), 0.02) * scale;
  pg.pgb(1) = pg.stof(14);
  pg.stof(16) = 60.0;
  pg.stof(15) = 60.0;
  for (integer i = 0; i < 3; ++i) pg.pgb(2 + i) = pg.stof(11 + i);

  integer work = 0;
  real p = 0.0;
  real q = 0.0;
  const integer m = pg.branch(16);
  brk_power(ss, m, m + 1, m + 2, m + 3, m + 4, m + 5, work, 0.02, p, q);
  if (e_s4::update_ag != 0) {
    nebis_agrg2(pg.call_no, kPirBreakerId, p, "P");
    nebis_agrg2(pg.call_no, kPirBreakerId, q, "Q");
  }
  pg.stof(1) = p;
  pg.stof(2) = q;

  const integer g = pg.branch(1);
  brk_power(ss, g, g + 1, g + 2, 0, 0, 0, work, 0.02, p, q);
  if (e_s4::update_ag != 0) {
    nebis_agrg2(pg.call_no, kSecondGroupId, p, "P");
    nebis_agrg2(pg.call_no, kSecondGroupId, q, "Q");
  }
  pg.stof(7) = p;
  pg.stof(8) = q;

  pg.leave();
}

void maindyn_begin() {
  PageInstance pg(PageForm::kDsdynBegin, kMain);
  gates_caps_6dyn_begin();
  component_id(pg.call_no, kPirBreakerId);
  claim_rtcf(1)(1) = 0.0;
  check_pir(0.005, 1.0e9, 400.0, "BREAKER3");
  component_id(pg.call_no, kSecondGroupId);
  claim_rtcf(1)(1) = 0.0;
  component_id(pg.call_no, kSource1Id);
  configure_source(pg, kSource1);
  component_id(pg.call_no, kSource2Id);
  configure_source(pg, kSource2);
  e3phflt1_cfg(1.0e6, 0.0);
}

void mainout_begin() {
  PageInstance pg(PageForm::kDsoutBegin, kMain);
  gates_caps_6out_begin();
  claim_rtcf(1)(1) = 0.002;  // the voltage meter's scale: pu of 500 kV
}

}  // namespace karvo
