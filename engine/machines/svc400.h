// The static var compensator: a three-winding transformer (primary on the
// three terminals, a delta winding and a wye winding) feeding six
// thyristor-controlled reactor (TCR) branches and six switched capacitor
// branches of up to 10 stages, with its own firing control and
// phase-locked loop, integrated in sub-steps refined at valve turn-off.
//
// Two forms share the model: svc400, the classic node-form component that
// reads eleven data lines at time zero, and the pair svc1_cfg / svc1_exe,
// configured from nameplate data, which meets the network through three
// terminal current branches. Both keep their state in component storage
// stor: 2 locations of the voltage prediction, the model's own block (375
// classic, 233 configured; own offsets 1-55 common), 2 per phase of the
// saturation current and (classic) 6 of its R-C terminal branches. The
// configured form keeps its constants in run-time configuration storage
// (131 rtcf, 4 rtci).
//
// The working blocks swc and tcr live in each call: every value that must
// survive a step is in storage, so any number of compensators may run.
#pragma once

#include "engine/base/farray.h"
#include "engine/base/types.h"

namespace karvo {

namespace svc {

// Per-phase working block of the capacitor branches (1-based members).
struct Swc {
  real vw[7] = {};          // coil voltages of the secondaries: 1-3 delta, 4-6 wye coils 7-9 (kV)
  real uc[5] = {};          // capacitor state voltages (kV)
  real vtrap[7][11] = {};   // trapped voltage of stage n of branch k (kV)
  real dvprev[7] = {};      // last voltage across the next stage to switch in
  real icap[7] = {};        // capacitor branch currents of the present pass (kA)
  real icprev[7] = {};      // capacitor branch currents of the previous step (kA)
  real qcap[7] = {};        // charges formed at a stage switching
  real qred[7] = {};        // charges after redistribution
  real capc[7] = {};        // capacitance of each branch (F)
  integer nstage[7] = {};   // stages in service
  integer ncap = 0;         // stages per branch
};

// Working block of the coefficients (1-based members).
struct Tcr {
  real ltinv[9][9] = {};
  real kpsc[9][5] = {};
  real kvcsl[7] = {};
  real kvcscs[7] = {};
  real klc[4][3] = {};
  real kll[7] = {};
  real klcs[7] = {};
  real kcs[3][4] = {};
  real kcc[3][3] = {};
  real epred[4] = {};
  real kcsy[3][3] = {};
  real kcly[3][4] = {};
  real kccy[3][3] = {};
};

// Storage layout beyond own offset 55: the offset of entry (1, 1) of each
// table (row-major, as the entries are numbered) or of element 1.
struct Layout {
  integer own;       // own block length
  integer ltinv, klc, kpsc;  // 0: not in component storage
  integer kvcsl, kvcscs, kll, klcs, kcs, kcc, kcsy, kcly, kccy;
  integer direction, count, nstage, capc, icprev, dvprev, vtrap, vw;
  integer r9;        // 0: not in component storage
};

inline constexpr Layout kClassic{.own = 375, .ltinv = 64, .klc = 128, .kpsc = 134,
                                 .kvcsl = 198, .kvcscs = 204, .kll = 216, .klcs = 222, .kcs = 228,
                                 .kcc = 234, .kcsy = 238, .kcly = 242, .kccy = 248,
                                 .direction = 253, .count = 254, .nstage = 255, .capc = 261,
                                 .icprev = 267, .dvprev = 273, .vtrap = 279, .vw = 359, .r9 = 365};
inline constexpr Layout kConfigured{.own = 233, .ltinv = 0, .klc = 0, .kpsc = 0,
                                    .kvcsl = 198, .kvcscs = 204, .kll = 216, .klcs = 222, .kcs = 228,
                                    .kcc = 162, .kcsy = 158, .kcly = 152, .kccy = 148,
                                    .direction = 147, .count = 146, .nstage = 140, .capc = 134,
                                    .icprev = 128, .dvprev = 122, .vtrap = 56, .vw = 116, .r9 = 0};

// Classic own offsets of its parameters and constants.
namespace classic {
inline constexpr integer kParams = 56;  // LT, Rs, Cs, Ron, Roff, Cst, Coff, Rd
inline constexpr integer kCstRd = 252, kGc = 373, kNcap = 374, kIs = 375;
inline constexpr integer kStor = 389;
// Own offsets of the R-C terminal branches (after the saturation pairs).
inline constexpr integer kRcG = 382, kRcA = 383, kRcB = 384, kRcH = 385;
}  // namespace classic

// Configured form: rtcf and rtci offsets from the pointers at entry.
namespace configured {
inline constexpr integer kRtcf = 131, kRtci = 4, kStor = 241;
inline constexpr integer kLt = 0, kRs = 1, kCs = 2, kRon = 3, kRoff = 4, kCst = 5, kCoff = 6, kRd = 7;
inline constexpr integer kLtinv = 8, kKlc = 72, kKpsc = 78, kR9 = 112;
inline constexpr integer kIs = 120, kN = 121, kGsh = 122, kGc = 123, kKp = 124, kKi = 125, kK = 126, kM = 127,
                         kJ = 128, kV1 = 129, kF = 130;
inline constexpr integer kNcap = 0, kNc0 = 1, kNsub = 2, kNiter = 3;
}  // namespace configured

// The transformer reduction: LTI (8 x 8, row-major lti[8 (i-1) + (j-1)])
// and the row-9 vector r9 (8) from the symmetric 9 x 9 lraw (row-major).
void reduce(const real* lraw, real* lti, real* r9);

// The inductance matrix of the configured form from its nameplate: S
// (MVA), V1, V2 (kV), magnetising currents x1..x3 (percent), f (Hz),
// leakages X12, X13, X23 (per unit); only coils of one phase are coupled.
void nameplate(real s, real v1, real v2, real x1, real x2, real x3, real f, real x12, real x13, real x23,
               real* lraw);

// The constant coefficients from the reduced matrix: LTINV, KPSC and KLC
// into tcr. False when LTI is singular (nothing usable is written).
bool transformer_coefficients(const real* lti, real lt, Tcr& tcr);

// TCR coefficients of branch k from its effective valve resistance.
void tcr_coefficients(Tcr& tcr, integer k, real reff, real rs, real cs, real lt);
// Capacitor coefficients from swc.capc.
void capacitor_coefficients(Tcr& tcr, const Swc& swc, real rd);

// State equations (1-based arrays: i[1..9], vs[1..6], it[1..6], uc[1..4];
// out di[1..8], dvs[1..6], dit[1..6], duc[1..4]).
void dervs(const Tcr& tcr, const real* i, const real* vs, const real* it, const real* uc, real* di, real* dvs,
           real* dit, real* duc);

// Valve rule: the resistance switched by the current and the pulse;
// change +1 turned on, -1 turned off, 0 none.
void thyrx(const real& i, const real& p, real& r, const real& ron, const real& roff, integer& change);

// Phase-locked loop on the own block (angle at 29, integral at 30): returns
// the new angle; sin and cos of the angle before the update.
real pll2(real* own, const real& va, const real& vb, const real& vc, real& sin_theta, real& cos_theta,
          const real& kp, const real& ki, const real& vbase, const real& f0);

// Firing control: the twelve pulses into own locations 1-6 and 31-36.
void firctl(real* own, const real& alpha, const real& kp, const real& ki, const integer& enable, const real& ea,
            const real& eb, const real& ec);

// Voltage across capacitor branch k (1-6) from swc.vw.
real branch_voltage(const Swc& swc, integer k);

// Switches at most one stage of branch k towards the target count.
void capsw(Swc& swc, integer k, integer target, real cst, real coff, integer direction, integer& changed);

// Saturation current of one phase (kA); claims 2 stor locations.
real stsvc2(const real& e, const real& j, const real& k, const real& v, const real& is, const real& f,
            const real& m, real& y);

// The model's parameters and per-call inputs, as both forms give them.
struct Model {
  real lt, rs, cs, ron, roff, cst, coff, rd;
  integer ncap, nc0, nsub, niter;
  real kp, ki;
  const real* r9;  // 8 values
};

// What one call integrated, for the model's tests: the sum of the step
// fractions and the number of passes.
struct CallRecord {
  real fraction = 0.0;
  integer passes = 0;
  integer refined = 0;  // passes integrated with a fraction below 1/nsub
};

// When set, every call of either form adds up what it integrated here
// (for the model's tests; not set in a run).
inline CallRecord* call_trace = nullptr;

// One call of the model on the own block (own[o - 1] is own location o)
// after the prediction: swc and tcr hold the loaded working state
// and constants. request is in-out; direction and count come out.
void run_model(real* own, const Layout& layout, const Model& m, Swc& swc, Tcr& tcr, const real& alpha,
               integer& request, const integer& enable, integer& direction, integer& count,
               const integer& firing_source, CallRecord* record = nullptr);

}  // namespace svc

// Classic form (22 arguments).
void svc400(const integer& ss, const integer& na, const integer& nb, const integer& nc, const real& alpha,
            integer& request, const integer& enable, integer& direction, integer& count,
            const integer& firing_source, const real& kp, const real& ki, const integer& nsub,
            const integer& niter, const real& s, const real& v, const real& f, const real& j, const real& k,
            const real& gsh, const real& m, const real& n);

// Configuration of the pair (36 arguments); NCAP and NC0 are limited in
// place.
void svc1_cfg(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const integer& r1,
              const integer& r2, const integer& r3, const real& s, const real& v1, const real& v2, const real& x1,
              const real& x2, const real& x3, const real& f, const real& x12, const real& x13, const real& x23,
              const real& ql, const real& qc, const real& qoff, const real& rs, const real& cs, const real& ron,
              const real& roff, const real& rd, integer& ncap, integer& nc0, const real& kp, const real& ki,
              const integer& nsub, const integer& niter, const real& j, const real& k, const real& gsh,
              const real& m, const real& n);

// Execution of the pair (10 arguments).
void svc1_exe(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& alpha,
              integer& request, const integer& enable, integer& direction, integer& count,
              const integer& firing_source);

}  // namespace karvo
