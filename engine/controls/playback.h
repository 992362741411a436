// Signal sources that take their values from tables: file playback
// (fileread), the X-Y table from a file (xytable_f) and the X-Y table in
// run-time configuration storage (xytable_t_cfg / xytable_t_exe).
//
// The two file components open their files on the file stack. On a data
// start they open, read and close the file at time zero, open it again at
// the second call and keep it open until the last step of the run; on a
// snapshot start they open it at the first step (fileread passing over the
// rows already played). Names are looked for one directory above the
// working directory ("../" before the name) unless the path flag is set.
//
// Claims per call:
//   fileread:  3 stori (unit, rows read, state flags), 35 storf (interval,
//              time of row B, rows A, B and C of 11 values each)
//   xytable_f: 1 storl (re-open flag), 3 stori (unit, upper-row index, row
//              count), 2 (m + 1) storf (upper row, lower row)
//   xytable_t_cfg, xytable_t_exe: 110 rtcf (the table block)
#pragma once

#include <string_view>

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

// Values per row of fileread, output columns of the X-Y tables, points of
// the table block.
inline constexpr integer kFileRowValues = 11;
inline constexpr integer kTableColumns = 10;
inline constexpr integer kTablePoints = 10;

namespace playback_claims {
inline constexpr ClaimCounts fileread{.stori = 3, .storf = 3 * kFileRowValues + 2};
inline constexpr ClaimCounts xytable_f(integer m) { return ClaimCounts{.storl = 1, .stori = 3, .storf = 2 * (m + 1)}; }
}  // namespace playback_claims

// The table block of xytable_t_cfg: x of point i at x(i), y of column c at
// point i at y(c, i); the same layout in the caller's array and in
// run-time configuration storage.
struct XyTableLayout {
  static constexpr integer kBlock = kTablePoints * (kTableColumns + 1);  // 110
  static constexpr ClaimCounts cfg{.rtcf = kBlock};
  static constexpr ClaimCounts exe{.rtcf = kBlock};
  static constexpr integer x(integer i) { return i; }
  static constexpr integer y(integer c, integer i) { return kTablePoints * c + i; }
};

// Plays the rows of a text file (a header line, then one row per line) as
// m outputs interpolated in time. sampling_mode 1: rows 1/sampling_freq
// apart; 0: times from the first column of every row; other: the interval
// of the first two rows throughout. end_mode 0 holds the last row, 1 loops
// to the first, 2 continues along the last two rows.
void fileread(std::string_view name, const integer& path_flag, const integer& m, const integer& sampling_mode,
              const integer& end_mode, const real& sampling_freq, real* out);

// Looks up x in a file of rows "x y1 .. ym" with strictly ascending x:
// linear between rows, or the nearest row when `nearest` is not 0; the
// first or last row outside. out[0..9] are cleared, out[0..m-1] set.
void xytable_f(std::string_view name, const integer& path_flag, const integer& m, const integer& nearest,
               const real& x, real* out);

// Copies n points of m columns of the block into run-time configuration
// storage and checks that x ascends strictly.
void xytable_t_cfg(const integer& n, const integer& m, const real* block);
// The lookup of xytable_f in the configured table.
void xytable_t_exe(const integer& n, const integer& m, const integer& nearest, const real& x, real* out);

}  // namespace karvo
