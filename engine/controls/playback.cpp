#include "engine/controls/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/base/abnormal_stop.h"
#include "engine/base/fstr.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

// The unit below the first file of the file stack.
constexpr integer kStackBase = 49;
// Rows a looping playback may read within one call: a few passes over the
// file (and a small floor for files of a few rows). Rows so close in time
// that one step passes through the whole file more often than this count
// as unusable data; a call then costs at most a few times the file's rows.
constexpr std::int64_t kPassesPerCall = 4;
constexpr std::int64_t kMinRowsPerCall = 1024;

enum class Row { kOk, kEnd, kError };

// The name to open: "../" before the name unless the path flag is set,
// a trailing carriage return dropped, reduced to its first word, "\" made
// "/". False when the name does not fit its 72-character field.
bool build_file_name(std::string_view name, const integer& path_flag, FStr<72>& result) {
  std::string full = path_flag == 0 ? "../" + std::string(name) : std::string(name);
  std::size_t end = full.find_last_not_of(' ');
  if (end != std::string::npos && full[end] == '\r') {
    full.erase(end);
    end = full.find_last_not_of(' ');
  }
  full.erase(end == std::string::npos ? 0 : end + 1);
  // Only the first word is used; it must end within the 72-character
  // field, or it would name another file.
  const std::size_t begin = full.find_first_not_of(" \"'#");
  if (begin != std::string::npos) {
    std::size_t stop = full.find_first_of(" =\"'", begin);
    if (stop == std::string::npos) stop = full.size();
    if (stop > 72) return false;
  }
  result = karvo_firstwrd(FStr<72>(full).view());
  for (int i = 1; i <= 72; ++i)
    if (result.at(i) == '\\') result.at(i) = '/';
  return true;
}

// Closes a unit that a component holds open and lowers the file stack
// over every closed unit at its top, so that the depth comes back to what
// it was whichever order the components close in.
void release(integer u) {
  if (u > kStackBase && unit(u).is_open()) {
    if (u == fnames::iunit) {
      karvo_closefile();
    } else {
      unit(u).close();
    }
  }
  while (fnames::iunit > kStackBase && !unit(fnames::iunit).is_open()) fnames::iunit -= 1;
}

// A failure: the component's file is closed, the warning carries the text
// and the 72-character file name, and the run ends.
[[noreturn]] void fail(std::string_view name, const integer& path_flag, integer held, std::string_view text,
                       std::string_view routine) {
  release(held);
  FStr<72> file;
  if (!build_file_name(name, path_flag, file)) file = name;
  fnames::filename = file;
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, std::string(text) + fnames::filename.str());
  karvo_quit(routine, 0);
}

// Opens the component's file on the file stack; returns its unit.
integer open_named(std::string_view name, const integer& path_flag, std::string_view routine) {
  FStr<72> file;
  if (!build_file_name(name, path_flag, file)) {
    fnames::filename = name;
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "ERROR: File name longer than 72 characters: " + std::string(name));
    karvo_quit(routine, 0);
  }
  fnames::filename = file;
  try {
    karvo_openfile();
  } catch (const AbnormalStop&) {
    // The open raised the file stack before it failed: lower it again.
    release(0);
    throw;
  }
  return fnames::iunit;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// The next line that holds anything (blank lines are passed over).
Row next_line(integer u, std::string& line) {
  Unit& f = unit(u);
  while (true) {
    if (!f.read_record(line)) return f.read_failed() ? Row::kError : Row::kEnd;
    if (!blank(line)) return Row::kOk;
  }
}

// ---------------------------------------------------------------------------
// fileread

constexpr real kMinSamplingFreq = 1e-6;
constexpr integer kReopen = 1;  // state flag: open the file again at the next call
constexpr integer kSingle = 2;  // state flag: the file holds one row, which is held

// Locations of fileread's storf claim.
constexpr integer kInterval = 1;
constexpr integer kTimeB = 2;
constexpr integer kRowA = 3;
constexpr integer kRowB = kRowA + kFileRowValues;
constexpr integer kRowC = kRowB + kFileRowValues;

void copy_row(const Loc<real>& s, integer from, integer to) {
  for (integer j = 0; j < kFileRowValues; ++j) s(to + j) = s(from + j);
}

// Reads one row of m values into row `to`; a row stands on one line.
Row read_row(integer u, integer m, const Loc<real>& s, integer to) {
  std::string line;
  const Row r = next_line(u, line);
  if (r != Row::kOk) return r;
  real v[kFileRowValues] = {};
  ListReader reader(std::string_view{line});
  for (integer j = 0; j < m; ++j) reader >> v[j];
  if (!reader.ok()) return Row::kError;
  for (integer j = 0; j < kFileRowValues; ++j) s(to + j) = v[j];
  return Row::kOk;
}

}  // namespace

void fileread(std::string_view name, const integer& path_flag, const integer& m, const integer& sampling_mode,
              const integer& end_mode, const real& sampling_freq, real* out) {
  static constexpr std::string_view kRoutine = "FILEREAD";
  static constexpr std::string_view kReadError = "ERROR: Reading data from the file: ";
  const Loc<integer> si = claim_stori(playback_claims::fileread.stori);
  const Loc<real> s = claim_storf(playback_claims::fileread.storf);
  if (e_s1::firststep && (m < 1 || m > kFileRowValues))
    fail(name, path_flag, 0, "ERROR: Number of values per row must be 1 to 11 for the file: ", kRoutine);
  const integer mm = std::clamp<integer>(m, 0, kFileRowValues);

  integer u = si(1);
  integer k = si(2);
  integer flags = si(3);
  auto error = [&]() { fail(name, path_flag, u, kReadError, kRoutine); };
  auto skip = [&]() {
    std::string line;
    const Row r = next_line(u, line);
    if (r == Row::kError) error();
    return r == Row::kOk;
  };
  auto skip_header = [&]() {
    std::string line;
    if (!unit(u).read_record(line)) error();
  };

  // An end of file met before the advance, and the end mode it is handled
  // with.
  bool at_end = false;
  integer end_with = end_mode;
  const bool data_start = e_s1::firststep && assorc::input == "DATA";
  if (e_s1::firststep && !data_start) {
    // Snapshot start: stand after the rows already played.
    flags &= ~kReopen;
    u = open_named(name, path_flag, kRoutine);
    skip_header();
    for (integer row = 1; row <= std::max<integer>(k, 0) && !at_end; ++row) {
      if (skip()) continue;
      if (row == 1) error();
      at_end = true;
      end_with = row == 2 ? 0 : end_mode;
    }
  } else if ((flags & kReopen) != 0) {
    flags &= ~kReopen;
    u = open_named(name, path_flag, kRoutine);
    skip_header();
    if (!skip()) error();
    if ((flags & kSingle) == 0) {
      if (!skip()) {
        at_end = true;
        end_with = 0;
      }
      k = 2;
    }
  } else if (data_start) {
    u = open_named(name, path_flag, kRoutine);
    skip_header();
    if (read_row(u, mm, s, kRowA) != Row::kOk) error();
    k = 1;
    copy_row(s, kRowA, kRowC);
    const Row second = read_row(u, mm, s, kRowB);
    if (second == Row::kError) error();
    if (second == Row::kEnd) {
      copy_row(s, kRowA, kRowB);
      flags |= kSingle;
    } else {
      k = 2;
    }
    real interval = 1.0;
    if (sampling_mode == 1) {
      if (!(sampling_freq > kMinSamplingFreq) || !std::isfinite(sampling_freq)) {
        release(u);
        karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "ERROR: Sampling Frequency too small");
        karvo_quit(kRoutine, 0);
      }
      interval = 1.0 / sampling_freq;
    } else if ((flags & kSingle) == 0) {
      interval = s(kRowB) - s(kRowA);
      // A time column that does not increase gives no interval to play.
      if (!(interval > 0.0)) error();
    }
    s(kInterval) = interval;
    s(kTimeB) = interval;
    release(u);
    u = 0;
    flags |= kReopen;
  }

  const real time = e_s1::time;
  bool hold = false;
  if ((flags & kSingle) != 0) {
    hold = true;
  } else {
    std::int64_t rows_read = 0;     // rows read in this call
    std::int64_t pass_rows = 0;     // rows read since the last rewind
    std::int64_t longest_pass = 0;  // the most rows between two ends of the file
    while (true) {
      if (at_end) {
        at_end = false;
        if (end_with == 0) {
          hold = true;
          break;
        }
        if (end_with == 2) {
          copy_row(s, kRowC, kRowB);
          break;
        }
        if (end_with != 1) error();
        longest_pass = std::max(longest_pass, pass_rows);
        if (rows_read > std::max(kMinRowsPerCall, kPassesPerCall * longest_pass)) error();
        // Loop: from the last row to row 1 over the last interval.
        if (!unit(u).rewind()) error();
        copy_row(s, kRowB, kRowA);
        skip_header();
        if (read_row(u, mm, s, kRowB) != Row::kOk) error();
        rows_read += 1;
        pass_rows = 1;
        k = 1;
        s(kTimeB) += s(kInterval);
        continue;
      }
      if (!(s(kTimeB) <= time)) break;
      copy_row(s, kRowB, kRowC);
      const Row r = read_row(u, mm, s, kRowB);
      if (r == Row::kError) error();
      if (r == Row::kEnd) {
        at_end = true;
        end_with = end_mode;
        continue;
      }
      rows_read += 1;
      pass_rows += 1;
      k += 1;
      copy_row(s, kRowC, kRowA);
      if (sampling_mode == 0) {
        s(kInterval) = s(kRowB) - s(kRowA);
        if (!(s(kInterval) > 0.0)) error();
      }
      s(kTimeB) += s(kInterval);
    }
  }

  if (hold) {
    for (integer j = 0; j < mm; ++j) out[j] = s(kRowB + j);
  } else {
    const real interval = s(kInterval);
    real w = interval > 0.0 ? 1.0 - (s(kTimeB) - time) / interval : 1.0;
    if (e_s1::timezero) w = 0.0;
    for (integer j = 0; j < mm; ++j) out[j] = (1.0 - w) * s(kRowA + j) + w * s(kRowB + j);
  }

  if (e_s1::laststep && u > 0) {
    release(u);
    u = 0;
  }
  si(1) = u;
  si(2) = k;
  si(3) = flags;
}

// ---------------------------------------------------------------------------
// xytable_f

namespace {

constexpr std::string_view kXyRoutine = "XYTABLE";
constexpr std::string_view kNotEnough = "ERROR: Not enough data in the file: ";
constexpr std::string_view kXyReadError = "ERROR: Reading data from the file: ";
constexpr std::string_view kAscending = "ERROR: Data in the file should be in ascending order: ";

// Passes over the comment lines at the top of the file (first word
// beginning with "!" or "/", or none) and steps back before the first
// other line.
Row pass_comments(integer u) {
  Unit& f = unit(u);
  std::string line;
  while (true) {
    if (!f.read_record(line)) return f.read_failed() ? Row::kError : Row::kEnd;
    fnames::dumlin = line;
    const FStr<72> w = karvo_firstwrd(fnames::dumlin.view());
    if (w.is_blank() || w.at(1) == '!' || w.at(1) == '/') continue;
    f.backspace();
    return Row::kOk;
  }
}

// Reads x and m values into the row at p (free format).
Row read_xy_row(integer u, integer m, real* p) {
  ListReader r(u);
  r >> p[0];
  for (integer j = 1; j <= m; ++j) r >> p[j];
  if (r.ok()) return Row::kOk;
  return r.status() == ReadStatus::kEndOfFile ? Row::kEnd : Row::kError;
}

}  // namespace

void xytable_f(std::string_view name, const integer& path_flag, const integer& m, const integer& nearest,
               const real& x, real* out) {
  if (e_s1::firststep && (m < 1 || m > kTableColumns))
    fail(name, path_flag, 0, "ERROR: Number of output columns must be 1 to 10 for the file: ", kXyRoutine);
  const integer mm = std::clamp<integer>(m, 0, kTableColumns);
  const ClaimCounts c = playback_claims::xytable_f(mm);
  const Loc<logical> sl = claim_storl(c.storl);
  const Loc<integer> si = claim_stori(c.stori);
  const Loc<real> s = claim_storf(c.storf);
  real* upper = s.data();
  real* lower = s.data() + mm + 1;
  integer u = si(1);
  integer index = si(2);
  auto error = [&](std::string_view text) { fail(name, path_flag, u, text, kXyRoutine); };
  auto comments = [&]() {
    const Row r = pass_comments(u);
    if (r == Row::kEnd) error(kNotEnough);
    if (r == Row::kError) error(kXyReadError);
  };
  auto read_upper = [&]() {
    const Row r = read_xy_row(u, mm, upper);
    if (r == Row::kEnd) error(kNotEnough);
    if (r == Row::kError) error(kXyReadError);
  };
  auto first_row = [&]() {
    read_upper();
    index = 1;
    std::copy(upper, upper + mm + 1, lower);
  };

  if (e_s1::firststep || sl(1)) {
    u = open_named(name, path_flag, kXyRoutine);
    comments();
    if (e_s1::firststep) {
      // Count the rows and check that x ascends.
      integer count = 0;
      real previous = 0.0;
      while (true) {
        real v = 0.0;
        ListReader r(u);
        r >> v;
        if (r.status() == ReadStatus::kEndOfFile) break;
        if (!r.ok()) error(kXyReadError);
        if (count > 0 && !(v > previous)) error(kAscending);
        previous = v;
        count += 1;
      }
      if (count < 2) error(kNotEnough);
      if (!unit(u).rewind()) error(kXyReadError);
      comments();
      si(3) = count;
      // Open again at the second call of a data start; a snapshot start
      // keeps this opening.
      sl(1) = e_s1::timezero;
    } else {
      sl(1) = false;
    }
    first_row();
  }

  const integer count = si(3);
  real w = 1.0;
  while (true) {
    if (x <= upper[0]) {
      if (index <= 1) break;
      if (x >= lower[0]) {
        const real span = upper[0] - lower[0];
        w = span > 0.0 ? (x - lower[0]) / span : 1.0;
        if (flag_nonzero(nearest)) w = w >= 0.5 ? 1.0 : 0.0;
        break;
      }
      // Below the lower row: search again from the first row.
      if (!unit(u).rewind()) error(kXyReadError);
      comments();
      first_row();
      continue;
    }
    // Beyond the upper row (or not comparable): move forward.
    if (index >= count) break;
    std::copy(upper, upper + mm + 1, lower);
    read_upper();
    index += 1;
  }
  for (integer j = 0; j < kTableColumns; ++j) out[j] = 0.0;
  for (integer j = 1; j <= mm; ++j) out[j - 1] = (1.0 - w) * lower[j] + w * upper[j];

  if (e_s1::timezero && e_s1::firststep) {
    release(u);
    u = 0;
    index = 1;
  }
  if (e_s1::laststep && u > 0) {
    release(u);
    u = 0;
  }
  si(1) = u;
  si(2) = index;
}

// ---------------------------------------------------------------------------
// xytable_t

void xytable_t_cfg(const integer& n, const integer& m, const real* block) {
  static constexpr std::string_view kRoutine = "XY_TABLE_T";
  using L = XyTableLayout;
  const Loc<real> t = claim_rtcf(L::cfg.rtcf);
  auto refuse = [&](std::string_view text) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
    karvo_quit(kRoutine, 0);
  };
  if (n < 2 || n > kTablePoints) refuse("ERROR: Number of points in the table must be 2 to 10");
  if (m < 1 || m > kTableColumns) refuse("ERROR: Number of columns in the table must be 1 to 10");
  for (integer i = 1; i <= n; ++i) t(L::x(i)) = block[L::x(i) - 1];
  for (integer c = 1; c <= m; ++c)
    for (integer i = 1; i <= n; ++i) t(L::y(c, i)) = block[L::y(c, i) - 1];
  for (integer i = 1; i < n; ++i)
    if (!(t(L::x(i)) < t(L::x(i + 1)))) refuse("ERROR: Data in the table should be in ascending order");
}

void xytable_t_exe(const integer& n, const integer& m, const integer& nearest, const real& x, real* out) {
  using L = XyTableLayout;
  const Loc<real> t = claim_rtcf(L::exe.rtcf);
  for (integer j = 0; j < kTableColumns; ++j) out[j] = 0.0;
  // The configuration refused other counts; these bounds keep every read
  // inside the block whatever is passed.
  const integer np = std::clamp<integer>(n, 1, kTablePoints);
  const integer mm = std::clamp<integer>(m, 0, kTableColumns);
  integer f = 1;
  real w = 0.0;
  if (x <= t(L::x(1))) {
    f = 1;
    w = 0.0;
  } else if (x >= t(L::x(np))) {
    f = np;
    w = 0.0;
  } else {
    while (f < np - 1 && !(x <= t(L::x(f + 1)))) ++f;
    const real span = t(L::x(f + 1)) - t(L::x(f));
    w = span > 0.0 ? (x - t(L::x(f))) / span : 1.0;
    if (flag_nonzero(nearest)) w = w >= 0.5 ? 1.0 : 0.0;
  }
  const integer g = std::min(f + 1, np);
  for (integer c = 1; c <= mm; ++c) out[c - 1] = (1.0 - w) * t(L::y(c, f)) + w * t(L::y(c, g));
}

}  // namespace karvo
