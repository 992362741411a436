// Where each Bergeron or mode-domain line finds its blocks in the packed
// line tables, so that the per-step update reaches line L directly instead
// of adding up the blocks of lines 1 .. L-1.
//
// Built after the line input of a run (and again on the first step of every
// run, which covers a snapshot start, whose tables come back without the
// line input).
#pragma once

#include "engine/base/farray.h"
#include "engine/base/types.h"

namespace karvo {

namespace e_s7walk {
// Per Bergeron or mode-domain line L (nd6 entries), the sums over the lines
// before it:
inline FArray<integer, 1> img{"e_s7walk%img"};      // reading-order index over all models
inline FArray<integer, 1> pos{"e_s7walk%pos"};      // conductor positions (e0)
inline FArray<integer, 1> term{"e_s7walk%term"};    // transformation terms (tb)
inline FArray<integer, 1> slot{"e_s7walk%slot"};    // ring-buffer slots (b)
inline FArray<integer, 1> polea{"e_s7walk%polea"};  // propagation poles (pa)
inline FArray<integer, 1> polez{"e_s7walk%polez"};  // characteristic-impedance poles (pz)
inline integer lines = 0;  // lines covered
void reset_state();
}  // namespace e_s7walk

// Builds the walk for lines 1 .. e_s7::line from e_s7::linemodel, mode, nt,
// npolea and npolez; allocates its tables (nd6 entries) on first use.
void karvo_linewalk();

}  // namespace karvo
