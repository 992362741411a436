// The line sizing pre-scan: before any line table exists it walks the line
// sections of the case record by record, as the line input will, and
// counts what the line tables will hold (lines, modes, buffer slots,
// transformation terms, poles, phase-domain blocks, FDTD conductors, poles
// and segment points). The counts become the line keys of the required
// dimensions, so that a case need not state them in "DIMENSIONS:".
//
// Several sections add up: the line counts and running totals live in the
// counters the line input uses later (the per-run reset clears them), the
// maxima and the phase-domain totals in the pre-scan's own module.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/line_input.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/lines/line_setup.h"
#include "engine/lines/sctline.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"

namespace karvo {

namespace {

constexpr std::string_view kRoutine = "SCTLINE";
constexpr std::int64_t kIntegerMax = std::numeric_limits<integer>::max();
using Record = FStr<200>;

// The block being scanned.
struct Scan {
  bool file_form = false;
  std::string name;  // the line's name (file form)
  bool noint = false;
  bool inflength = false;
};

void name_line(const Scan& s) {
  if (s.file_form) say({"TLine Name:", std::string_view(s.name)});
}

[[noreturn]] void fatal(integer number, integer i1 = 0, integer i2 = 0) {
  outmsg(number, i1, i2, 0, 0.0, 0.0, getdum(0).view());
  karvo_quit("OUTMSG", 0);
}

// Numbered message 4 after an end of file, 37 after any other failure.
[[noreturn]] void read_failure(const Scan& s, ReadStatus st) {
  name_line(s);
  fatal(st == ReadStatus::kEndOfFile ? 4 : 37);
}
[[noreturn]] void data_error(const Scan& s) {
  name_line(s);
  fatal(37);
}

// Positions on the next data line of the block: a keyword or an end mark
// there means the block is incomplete.
void position(const Scan& s) {
  const NextRecord next = line_next_record();
  if (next == NextRecord::kData) return;
  // A file or page that ends where a record of the block is due: numbered
  // message 4, as for every record read directly.
  name_line(s);
  fatal(next == NextRecord::kKeyword ? 37 : 4);
}

void text(const Scan& s, Record& r) {
  const ReadStatus st = fread(fnames::iunit, "(A200)", {r});
  if (st != ReadStatus::kOk) read_failure(s, st);
}
void skip(const Scan& s, std::int64_t records = 1) {
  Record r;
  for (std::int64_t i = 0; i < records; ++i) text(s, r);
}
void check(const Scan& s, const ListReader& r) {
  if (!r.ok()) read_failure(s, r.status());
}
integer read_count(const Scan& s) {
  integer v = 0;
  ListReader r(fnames::iunit);
  r >> v;
  check(s, r);
  return v < 0 ? 0 : v;
}
real read_real(const Scan& s) {
  real v = 0.0;
  ListReader r(fnames::iunit);
  r >> v;
  check(s, r);
  return v;
}

void read_options(Scan& s) {
  line_option_records([&] { position(s); }, [&](Record& r) { text(s, r); }, s.noint, s.inflength);
}

// The running totals of the scan, 64-bit so that no sum wraps; written back
// (and checked against the 32-bit range) when the section ends.
struct Totals {
  std::int64_t line = 0;
  std::int64_t lineph = 0;
  std::int64_t linemfd = 0;
  std::int64_t nlmodeu = 0;
  std::int64_t ntwbufu = 0;
  std::int64_t ntermtu = 0;
  std::int64_t npolzu = 0;
  std::int64_t npolau = 0;
};

}  // namespace

integer travel_steps(real u, bool noint, bool inflength) {
  if (u < 1.0 || inflength) return 1;
  if (!(u < static_cast<real>(kIntegerMax))) return std::numeric_limits<integer>::max();
  const integer nt = noint ? static_cast<integer>(std::round(u)) : static_cast<integer>(u);
  return std::max<integer>(nt, 1);
}

namespace {

// The travel-time rule for one mode (tau in ms) or delay group (tau in s):
// the warnings, the short-travel counts and the buffer length in steps.
std::int64_t travel_time(const Scan& s, real tau, bool phase) {
  const real dt = e_s1::delt;
  const real u = phase ? tau / dt : tau * 0.001 / dt;
  if (!std::isfinite(u)) data_error(s);
  if (!phase && tau >= 1000.0)
    karvo_warn(0, 0, 1, "Very large travel time observed in " + std::string(fnames::filename.trim()));
  auto large = [&] {
    if (!(u > 1e6)) return;
    karvo_warn(0, 0, 3, "Very large travelling wave buffer requested by " + std::string(fnames::filename.trim()));
    karvo_warn(0, 0, 0, ". This can lead to memory allocation problems and can be ");
    karvo_warn(0, 0, -1, "mitigated by increasing the time step");
  };
  auto short_count = [&] {
    if (!(u < 1.0)) return;
    ++e_s7::ntldtwarn;
    if (u < 0.5) e_s7::tldterr = 1;
  };
  if (phase) {
    short_count();
    large();
  } else {
    large();
    short_count();
  }
  // A travel time beyond the 32-bit range of a buffer length is refused by
  // the line input; the scan refuses it as well.
  if (!(u < static_cast<real>(kIntegerMax))) data_error(s);
  return travel_steps(u, s.noint, s.inflength);
}

// A Bergeron line, from its first record (the model keyword record).
void bergeron(Scan& s, Totals& t) {
  integer n = 0;
  {
    unit(fnames::iunit).backspace();
    ListReader r(fnames::iunit);
    integer unused = 0;
    real values[5] = {};
    r >> n >> unused >> unused >> unused;
    for (real& v : values) r >> v;
    check(s, r);
  }
  read_options(s);
  for (integer g = 1; g <= n; ++g) {
    ++t.nlmodeu;
    position(s);
    integer k = 0;
    integer m = 0;
    real tau = 0.0;
    {
      ListReader r(fnames::iunit);
      r >> k >> m >> tau;
      check(s, r);
    }
    t.ntwbufu += travel_time(s, tau, false);
    t.ntermtu += n;
  }
  sctline_state::ncmax = std::max(sctline_state::ncmax, n);
}

// A mode-domain line, from its first record (the model keyword record).
void fredep(Scan& s, Totals& t) {
  integer n = 0;
  {
    unit(fnames::iunit).backspace();
    ListReader r(fnames::iunit);
    FStr<8> keyword;
    integer unused = 0;
    integer k_ss = 0;
    integer m_ss = 0;
    r >> keyword >> n >> unused >> k_ss >> m_ss;
    check(s, r);
    if (!s.file_form) {
      if (k_ss < 0) fatal(32, static_cast<integer>(t.line));
      if (m_ss < 0) fatal(33, static_cast<integer>(t.line));
    }
  }
  read_options(s);
  for (integer g = 1; g <= n; ++g) {
    ++t.nlmodeu;
    position(s);
    {
      integer k = 0;
      integer m = 0;
      real tau = 0.0;
      ListReader r(fnames::iunit);
      r >> k >> m >> tau;
      check(s, r);
      t.ntwbufu += travel_time(s, tau, false);
    }
    for (integer which = 0; which < n + 2; ++which) {
      position(s);
      integer np = 0;
      integer nz = 0;
      {
        ListReader r(fnames::iunit);
        real unused = 0.0;
        if (s.file_form)
          r >> np >> unused >> unused;
        else
          r >> nz >> np >> unused;
        check(s, r);
      }
      if (np < 1) np = 0;
      if (nz < 1) nz = 0;
      const std::int64_t groups_p = (std::int64_t{np} + 5) / 6;
      const std::int64_t groups_z = (std::int64_t{nz} + 5) / 6;
      skip(s, s.file_form ? 4 * groups_p : groups_z + groups_p);
      sctline_state::npolemax = std::max(sctline_state::npolemax, np);
      if (which == 0) t.npolzu += np;
      if (which == 1) t.npolau += np;
    }
    t.ntermtu += n;
  }
  sctline_state::ncmax = std::max(sctline_state::ncmax, n);
}

// A phase-domain line, after its keyword record: every value on its own
// record, complex values on two.
// n: the circuit's conductor count (record 2), by which the line input
// claims the line's conductor positions.
void frephase(Scan& s, integer n) {
  using namespace sctline_state;
  read_options(s);
  skip(s, 2);
  const integer nc = read_count(s);
  skip(s);
  ncphmax = std::max(ncphmax, nc);
  ndde::e_ndim(42) = static_cast<integer>(std::min<std::int64_t>(kIntegerMax, std::int64_t{ndde::e_ndim(42)} + n));
  for (integer c = 1; c <= nc; ++c) {
    const integer np = read_count(s);
    npolephmax = std::max(npolephmax, np);
    for (integer p = 1; p <= np; ++p) {
      skip(s, 2);
      for (integer r = 1; r <= nc; ++r) {
        skip(s, 2);
        ++tell2;
      }
    }
  }
  skip(s, std::int64_t{nc} * nc);
  skip(s, 2);
  const integer ng = read_count(s);
  skip(s);
  // The delay groups are bounded by the same limit as the conductors.
  ncphmax = std::max(ncphmax, ng);
  // The delays come before the poles; their buffer lengths are taken after
  // all records are read, where the line input converts them. The group
  // count is the file's word: the lists grow with the records actually
  // read, never reserved ahead for it (a count near the integer range would
  // ask for gigabytes before the file ends).
  std::vector<real> tau;
  for (integer g = 1; g <= ng; ++g) {
    const real d = read_real(s);
    if (d >= 1.0) karvo_warn(0, 0, 1, "Very large travel time observed in " + std::string(fnames::filename.trim()));
    tau.push_back(d);
  }
  skip(s);
  std::vector<integer> nh;
  for (integer g = 1; g <= ng; ++g) {
    const integer np = read_count(s);
    npolephmax = std::max(npolephmax, np);
    nh.push_back(np);
    skip(s, 2 * std::int64_t{np});
    tell3 += std::int64_t{nc} * np;
  }
  skip(s);
  for (integer g = 1; g <= ng; ++g) {
    const std::int64_t per_group = std::int64_t{nc} * nc * nh[static_cast<std::size_t>(g - 1)];
    skip(s, 2 * per_group);
    tell1 += per_group;
  }
  std::int64_t longest = 0;
  for (integer g = 1; g <= ng; ++g) {
    longest = std::max(longest, travel_time(s, tau[static_cast<std::size_t>(g - 1)], true));
    tell4 += std::int64_t{nc} * nc;
  }
  offs1 += (longest + 1) * nc;
}

// An FDTD line: conductors and poles from the keyword record, then the
// largest wave velocity and the length give the segments.
// n: the circuit's conductor count, as for a phase-domain line.
void mfdtd(Scan& s, const Record& keyword, integer n) {
  using namespace sctline_state;
  auto field = [&](int first) {
    integer v = 0;
    ListReader r(keyword.view().substr(static_cast<std::size_t>(first - 1), 2));
    r >> v;
    if (!r.ok()) {
      name_line(s);
      fatal(r.status() == ReadStatus::kError ? 37 : 4);
    }
    return v < 0 ? 0 : v;
  };
  const integer nc = field(7);
  const integer np = field(10);
  ndde::e_ndim(56) = std::max(ndde::e_ndim(56), np);
  ncmfdmax = std::max(ncmfdmax, nc);
  ncmax = std::max(ncmax, nc);
  ndde::e_ndim(54) = static_cast<integer>(std::min<std::int64_t>(kIntegerMax, std::int64_t{ndde::e_ndim(54)} + n));
  read_options(s);
  position(s);
  const real vmax = read_real(s);
  const real length = read_real(s);
  // A velocity that is not positive counts no segment: the line input
  // stops on it with its own message.
  std::int64_t segments = 0;
  const real dx = vmax * e_s1::delt;
  if (dx > 0.0 && length > 0.0) {
    const real q = length / dx;
    segments = q < static_cast<real>(kIntegerMax - 1) ? static_cast<std::int64_t>(q) : kIntegerMax - 1;
  }
  ndde::e_ndim(57) = std::max<integer>(ndde::e_ndim(57), static_cast<integer>(segments + 1));
}

// Records 2 to 6 of the file form; opens the constants file and returns n.
integer file_records(Scan& s, const Totals& t, Record& keyword) {
  position(s);
  integer n = 0;
  {
    ListReader r(fnames::iunit);
    r >> n;
    check(s, r);
  }
  const FStr<72> rec2 = fnames::dumlin;
  position(s);
  skip(s);
  position(s);
  skip(s);
  position(s);
  skip(s);
  position(s);
  Record r6;
  text(s, r6);
  // Without the constants file the rest of the block cannot be counted.
  if (!r6.view().starts_with("TLINE-OUTPUT-DATA")) data_error(s);
  std::string_view field = r6.view().substr(18);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  s.name = std::string(field);
  std::string_view file = field;
  while (!file.empty() && file.front() == ' ') file.remove_prefix(1);
  if (file.size() > 72) {
    say({"SCTLINE: The line-constants file name is longer than 72 characters:"});
    say({file});
    karvo_quit(kRoutine, 1);
  }
  fnames::filename = file;
  karvo_openfile1(1);
  position(s);
  text(s, keyword);
  if (n < 0) {
    say({"Line Name:", std::string_view(s.name)});
    outmsg(31, ndde::nd5, static_cast<integer>(t.line), 0, 0.0, 0.0, rec2.view());
    karvo_quit("OUTMSG", 0);
  }
  return n;
}

// The 64-bit total for a key of the 32-bit dimension table.
integer dimension(std::int64_t value, std::string_view key) {
  if (value > kIntegerMax) {
    say({"SCTLINE: The lines need more entries than a dimension can hold for ", key});
    karvo_quit(kRoutine, 1);
  }
  return static_cast<integer>(value);
}

}  // namespace

void sctline_state::reset_state() {
  ncmax = ncphmax = ncmfdmax = npolemax = npolephmax = 0;
  tell1 = tell2 = tell3 = tell4 = offs1 = 0;
}

void sctline() {
  rdcmnt();
  if (!in_line_section()) return;
  Totals t;
  t.line = e_s7::line;
  t.lineph = e_s7ph::lineph;
  t.linemfd = e_s7mfd::linemfd;
  t.nlmodeu = e_s7::nlmodeu;
  t.ntwbufu = e_s7::ntwbufu;
  t.ntermtu = e_s7::ntermtu;
  t.npolzu = e_s7::npolzu;
  t.npolau = e_s7::npolau;
  if (e_s7::line + e_s7ph::lineph == 0) {
    e_s7::ntldtwarn = 0;
    e_s7::tldterr = 0;
  }

  while (true) {
    Scan s;
    position(s);
    Record first;
    text(s, first);
    s.file_form = first.view().starts_with("NEBIS Line Constants");
    const integer section_unit = fnames::iunit;
    Record keyword = first;
    integer n = 0;
    if (s.file_form) n = file_records(s, t, keyword);

    const integer model = line_model_of(keyword);
    // Phase-domain and FDTD lines exist only in the file form; the line
    // input refuses them inline, and so does the scan.
    if ((model == 2 || model == 3) && !s.file_form) line_model_needs_file(model);
    if (model == 1) {
      ++t.line;
      fredep(s, t);
    } else if (model == 2) {
      ++t.lineph;
      frephase(s, n);
    } else if (model == 3) {
      ++t.linemfd;
      mfdtd(s, keyword, n);
    } else {
      ++t.line;
      bergeron(s, t);
    }
    // The line input takes the circuit's conductor count (record 2) before
    // it compares it with the constants file's: the tables it claims with
    // it are sized from it, so that a count that differs is reported as
    // such.
    sctline_state::ncmax = std::max(sctline_state::ncmax, n);

    if (s.file_form && fnames::iunit > section_unit) karvo_closefile();
    rdcmnt();
    if (in_line_section()) continue;

    // The keyword that ended the section is read again by the caller: it is
    // the last record read on the current file, unless it was an "INCLUDE"
    // line, which opened the file that is current now (stepping back there
    // would open the included file twice).
    if (!(fnames::section == "INCLUDE:") && !(fnames::section == "ENDPAGE:")) unit(fnames::iunit).backspace();

    e_s7::line = dimension(t.line, "TLINES");
    e_s7ph::lineph = dimension(t.lineph, "TLINES-PH");
    e_s7mfd::linemfd = dimension(t.linemfd, "TLINES-MFDTD");
    e_s7::nlmodeu = dimension(t.nlmodeu, "NUMMODES");
    e_s7::ntwbufu = dimension(t.ntwbufu, "TRAVWAVES");
    e_s7::ntermtu = dimension(t.ntermtu, "TRANSFORMS");
    e_s7::npolzu = dimension(t.npolzu, "SURGEPOLES");
    e_s7::npolau = dimension(t.npolau, "ATTPOLES");

    using namespace sctline_state;
    auto& d = ndde::e_ndim;
    d(5) = ncmax;
    d(6) = e_s7::line;
    d(8) = npolemax;
    d(31) = e_s7::ntwbufu;
    d(32) = e_s7::ntermtu;
    d(33) = e_s7::npoltu;
    d(34) = e_s7::npolau;
    d(35) = e_s7::npolzu;
    d(36) = e_s7::nlmodeu;
    d(41) = e_s7ph::lineph;
    d(43) = ncphmax;
    d(44) = dimension(offs1, "TRAVWAVES-PH");
    d(45) = dimension(tell4, "PROP-PH");
    d(46) = dimension(tell1, "HSERC-PH");
    d(47) = dimension(tell2, "YCSERC-PH");
    d(48) = dimension(tell3, "XHK-PH");
    d(49) = npolephmax;
    d(53) = e_s7mfd::linemfd;
    d(55) = ncmfdmax;
    d(58) = dimension(t.line + t.lineph + t.linemfd, "TLINES-TOTAL");
    return;
  }
}

}  // namespace karvo
