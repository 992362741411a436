// Three-phase AC sources: a balanced EMF behind a positive-sequence
// R-R//L impedance (Rs in series with Rp parallel to Lp) and an optional
// zero-sequence R0 // L0, with a magnitude ramp, regulation of the
// terminal voltage through the EMF magnitude and of the active power
// through the EMF angle, and filtered P and Q at the terminals.
//
// Three forms share one step:
// - the configured pair esys651_cfg / esys651_exe: the configuration keeps
//   15 rtcf and 1 rtcl values, the execution routine writes the current
//   sources ccbr of its three phase branches every step;
// - esys65_b, the classic branch form: the same six model-defined branches
//   (phase A, B, C and inter-phase A-B, B-C, C-A), its impedance constants
//   derived at time zero into its own storage;
// - esys65, the classic node form: four nodes (A, B, C, neutral), its
//   conductances stamped into the conductance matrix at time zero and its
//   currents injected into ccin every step.
// Every form keeps its state in 65 locations of stor on every call.
//
// The phase branches of the branch forms are model-defined switch
// branches (letter "D"), so their conductances enter the triangularization
// as their geq. The inter-phase branches carry only the mutual conductance
// of the zero sequence: each phase branch gets G + 3 Gm and each
// inter-phase branch -Gm, so that the network presents G to positive- and
// negative-sequence voltages and G0 to the zero sequence.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Layout of the 65 stor locations of one source (location k is
// stor(nexc + k) with nexc as at the call).
namespace acsrc_layout {
inline constexpr integer kStor = 65;
inline constexpr integer kAccumulator = 1, kMagnitude = 2, kAngle = 3, kPreviousMode = 4, kVoltageLatch = 5,
                         kAngleLatch = 6;
// The classic forms' constants (the configured pair keeps them in rtcf).
inline constexpr integer kG = 7, kY = 8, kG0 = 9, kGm = 10, kA1 = 12, kA2 = 13, kRs = 14, kA10 = 15, kA20 = 16,
                         kZeroFlag = 17, kInvVbase = 18, kInvVmeas = 19, kInvSbase = 20;
inline constexpr integer kRampOut = 22;
inline constexpr integer kPhaseA = 23, kPhaseB = 26, kPhaseC = 29, kZeroSeq = 32;
inline constexpr integer kVoltageFilter = 40, kPowerFilter = 44, kReactiveFilter = 48;
inline constexpr integer kVoltageIntegrator = 52, kAngleIntegrator = 55;  // S1 of each; S3 (gain) at +2
}  // namespace acsrc_layout

// Run-time configuration of the configured pair: rtcf offsets from nrtcf.
namespace acsrc_rtc {
inline constexpr integer kReals = 15, kLogicals = 1;
inline constexpr integer kG = 0, kY = 1, kG0 = 2, kGm = 3, kA1 = 4, kA2 = 5, kRs = 6, kA10 = 7, kA20 = 8,
                         kInvVbase = 9, kInvVmeas = 10, kInvSbase = 11, kEmf = 12, kEmfAngle = 13, kFrequency = 14;
}  // namespace acsrc_rtc

// First-order real pole over 2 stor locations after nexc (coefficient,
// output): y += (gain x - y)(1 - exp(-dt/T)); at time zero y = gain x.
real rpnew2(const real& gain, const real& t, const real& x);

// Trapezoidal integrator with output limits over 3 stor locations after
// nexc (gain times the last input, output, gain 0.5 dt / T); the limited
// output is the state. At time zero it starts from y0.
real innew3(const real& y0, const real& lower, const real& upper, const real& t, const real& x);

// History current of the trapezoidal R-R//L companion with a series EMF e
// driving e - u, over 3 stor locations after nexc (history current, EMF of
// the last call, unused). c: the current of the previous solution,
// history minus G u. Returns the new history current.
real rrl3(const real& a1, const real& a2, const real& rs, const real& g, const real& u, const real& e, real& c);

// Configuration routine (31 arguments): impedance data to companion
// constants, zero-sequence coupling, branch conductances, harmonic record
// and the EMF from the terminal data. See the argument table of the
// source's documentation: kind, impedance type (1 R, 2 L, 3 R//L, 4
// R-R//L), data form (1 magnitude and angle, 0 direct), zero sequence
// given, EMF specification (1 from the terminal conditions), subsystem,
// six branches, base frequency (Hz), frequency (Hz), angle (degrees),
// voltage (kV), P (MW), Q (MVAr), base power (MVA), base voltage (kV),
// base voltage of the measured nodes (kV), |Z+| (ohm), its angle
// (degrees), harmonic number RN, Rs, Rp (ohm), Lp (H), |Z0| (ohm), its
// angle (degrees), R0 (ohm), L0 (H).
void esys651_cfg(const integer& kind, const integer& ztype, const integer& form, const integer& zero,
                 const integer& emf_spec, const integer& ss, const integer& br_a, const integer& br_b,
                 const integer& br_c, const integer& br_ab, const integer& br_bc, const integer& br_ca,
                 const real& base_frequency, const real& frequency, const real& angle, const real& voltage,
                 const real& p, const real& q, const real& base_power, const real& base_voltage,
                 const real& base_vmeas, const real& zmag, const real& zangle, const real& rn, const real& rs,
                 const real& rp, const real& lp, const real& z0mag, const real& z0angle, const real& r0,
                 const real& l0);

// Execution routine (29 arguments), every step in DSDYN: subsystem, six
// branches, subsystem and three nodes of the measured voltage, control
// mode (0 fixed, 1 voltage and power, 2 voltage, 3 power regulation),
// frequency (Hz), EMF magnitude (kV line-to-line RMS), ramp time constant
// (s), multipliers of phases A, B, C, EMF angle (rad), voltage reference
// (pu), its measurement and integrator time constants (s), power
// reference (pu), P and Q measurement time constant (s), angle integrator
// time constant (s); out: filtered P and Q (pu), EMF magnitude (pu), EMF
// angle (degrees).
void esys651_exe(const integer& ss, const integer& br_a, const integer& br_b, const integer& br_c,
                 const integer& br_ab, const integer& br_bc, const integer& br_ca, const integer& ss_meas,
                 const integer& m_a, const integer& m_b, const integer& m_c, const integer& mode,
                 const real& frequency, const real& emf, const real& ramp_t, const real& g_a, const real& g_b,
                 const real& g_c, const real& emf_angle, const real& vref, const real& t_vmeas,
                 const real& t_vint, const real& pref, const real& t_pmeas, const real& t_aint, real& p_out,
                 real& q_out, real& emf_out, real& angle_out);

// Classic branch form (39 arguments): subsystem, six branches, subsystem
// and three measured nodes, five impedance values (|Z+|, angle, RN, |Z0|,
// angle0; or, with the first <= 0, -Rp, Rs, Lp, R0, L0), base frequency,
// frequency, mode, EMF magnitude, ramp time constant, three multipliers,
// EMF angle, base voltage, base power, voltage reference, base voltage of
// the measured nodes, its measurement and integrator time constants, power
// reference, P and Q measurement time constant, angle integrator time
// constant, zero-sequence flag (1 yes); out: P, Q, EMF magnitude, angle.
void esys65_b(const integer& ss, const integer& br_a, const integer& br_b, const integer& br_c,
              const integer& br_ab, const integer& br_bc, const integer& br_ca, const integer& ss_meas,
              const integer& m_a, const integer& m_b, const integer& m_c, const real& z1, const real& z2,
              const real& z3, const real& z4, const real& z5, const real& base_frequency, const real& frequency,
              const integer& mode, const real& emf, const real& ramp_t, const real& g_a, const real& g_b,
              const real& g_c, const real& emf_angle, const real& base_voltage, const real& base_power,
              const real& vref, const real& base_vmeas, const real& t_vmeas, const real& t_vint, const real& pref,
              const real& t_pmeas, const real& t_aint, const integer& zero, real& p_out, real& q_out,
              real& emf_out, real& angle_out);

// Classic node form (40 arguments): subsystem, phase nodes A, B, C and the
// neutral (0 ground), then arguments 8 to 39 of esys65_b, then the phase
// currents A, B, C (kA) of the previous solution. With the three phase
// nodes 0 and a neutral, the single EMF of phase A acts between ground and
// the neutral node, negated, and the phase-A current, the magnitude, the
// angle and the powers come out negated.
void esys65(const integer& ss, const integer& n_a, const integer& n_b, const integer& n_c, const integer& n_n,
            const integer& ss_meas, const integer& m_a, const integer& m_b, const integer& m_c, const real& z1,
            const real& z2, const real& z3, const real& z4, const real& z5, const real& base_frequency,
            const real& frequency, const integer& mode, const real& emf, const real& ramp_t, const real& g_a,
            const real& g_b, const real& g_c, const real& emf_angle, const real& base_voltage,
            const real& base_power, const real& vref, const real& base_vmeas, const real& t_vmeas,
            const real& t_vint, const real& pref, const real& t_pmeas, const real& t_aint, const integer& zero,
            real& p_out, real& q_out, real& emf_out, real& angle_out, real& i_a, real& i_b, real& i_c);

}  // namespace karvo
