// Sampled RMS meters: digital meters that take N samples per cycle of a
// given frequency, independent of the time step, and give the RMS over the
// last cycle of samples (a moving window).
//
// Building blocks, callable alone:
// - smpl_num: the sampling clock. Samples fall due on the grid 0,
//   interval, 2 interval ... (the grid does not drift with the step) and
//   are taken at the first step at or after each instant; it tells the
//   slot of the sample and how far back in the step the instant lies.
// - smpler: sample-and-hold, interpolating linearly back to the instant.
// - samp_buff: circular buffer of N samples with their running mean, the
//   sum rebuilt from the stored mean at each sample so that a call costs
//   the same for every N.
//
// Claims per call (storf, stori):
//   smpl_num: 2 storf (sample interval; time the next sample falls due),
//             2 stori (slot of the last sample; Ne)
//   smpler: 2 storf (the input of the step; the held sample)
//   samp_buff: N + 1 storf (the mean; the samples of slots 1 .. N)
//   dgtl_rms, dgtl_rms3: Ne + 5 storf and 2 stori, those of smpl_num,
//             smpler and samp_buff with N = Ne, in that order
//
// Ne, the samples per cycle in use, is fixed on the first step: N while a
// cycle holds more than N steps (F delt N < 1), else one sample per step
// and Ne the nearest integer of 1 / (delt F), at least 1. N below 1 counts
// as 1 and a frequency F <= 0 as a sample interval of 1e10 s.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// The sampling clock: fraction of the step from the sampling instant to the
// present time (0 without a sample), the samples per cycle in use ne, and
// the slot of this step's sample (1 .. ne, 0 for none).
void smpl_num(const integer& n, const real& f, real& fraction, integer& ne, integer& slot);
// Sample-and-hold: with a sample (slot not 0) the value at the sampling
// instant on the line between the previous and the present input.
void smpler(const integer& slot, const real& fraction, const real& x, real& out);
// Circular buffer of n samples starting at init: a sample replaces slot
// `slot` (1 .. n; 0 or any other value: no sample); mean of the buffer.
void samp_buff(const integer& slot, const integer& n, const real& sample, const real& init, real& mean);
// k times the RMS of x over the last cycle of samples, starting from x0.
void dgtl_rms(const integer& n, const real& f, const real& x, const real& k, const real& x0, real& out);
// k times the RMS line-to-line voltage of nodes a, b, c of subsystem ss (0
// is ground).
void dgtl_rms3(const integer& n, const integer& ss, const integer& a, const integer& b, const integer& c,
               const real& f, const real& k, const real& x0, real& out);

}  // namespace karvo
