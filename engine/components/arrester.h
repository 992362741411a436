// Metal-oxide surge arrester: a switch branch whose V-I characteristic is
// piecewise linear and odd-symmetric. On each segment the branch is a
// conductance in series with an EMF; a change of segment is a switching of
// the branch. The model builds the segment table in component storage at
// time zero, picks the segment that holds the branch voltage at every step
// and leaves changes inside a step to the network solution (switch state
// code 5), which also integrates the energy the arrester absorbs.
#pragma once

#include <string_view>

#include "engine/base/types.h"

namespace karvo {

namespace arrester_layout {
inline constexpr integer kMaxPoints = 100;
// stor block of b .. b + 3N + 19, offsets from b.
inline constexpr integer kLast = 1, kLastUpdate = 2, kInService = 3, kTable = 15;
inline constexpr integer stor_count(integer n) { return 3 * n + 19; }
inline constexpr integer kStori = 2;  // marker (stays 0), stor base
}  // namespace arrester_layout

// Classic model, called every step (time zero included). At time zero it
// reads up to 100 pairs (current, voltage) from the data line at which the
// current input file stands, or takes its 11-point default when none is
// valid. vscale (kV) and iscale (kA) per table unit, 1 when not positive;
// in_service 1 in service.
void vzno50(const integer& ss, const integer& br, const real& vscale, const real& iscale,
            const integer& in_service);

// Configuration routine: mode 2 reads the characteristic from the V-I file
// named by file (current, then voltage per data line, up to "ENDFILE:" or
// the end of the file, at most 100 points); any other mode takes it from
// currents and voltages (arrays of 100).
void arresterzno_cfg(const integer& ss, const integer& br, const integer& mode, const real& vscale,
                     const real& iscale, const real* currents, const real* voltages, std::string_view file);
void arresterzno_exe(const integer& ss, const integer& br, const integer& in_service);

// Energy absorbed (kJ) by the arrester on branch br of ss; a branch that
// carries no arrester is a data error.
real e_vzno50(const integer& ss, const integer& br);

// Discontinued arrester entry: stops the simulation.
[[noreturn]] void vznint(const real& a1, const real& a2, const real& a3, const integer& i1, const integer& i2,
                         const integer& i3, const integer& i4, const integer& i5);

}  // namespace karvo
