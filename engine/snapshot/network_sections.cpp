// The network-side sections of a snapshot: per subsystem its counts, node
// vectors, sparsity lists, fill pattern, conductances, branch tables and
// switch records; the coupled-winding sets with their saturable cores; the
// Bergeron and mode-domain lines; the phase-domain lines; the FDTD lines;
// the line-model table and the harmonic impedance records.
//
// One description of the layout serves both directions: sections() walks
// the records in file order with a writer or a reader. The reader fills
// every count before the records that it sizes, and checks each count and
// each restored index against the table it indexes before anything uses it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/listread.h"
#include "engine/snapshot/snap_cursor.h"
#include "engine/snapshot/snap_forms.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/transformers/umec.h"

namespace karvo {

namespace {

using namespace snap_forms;

// Common end of a failed write. It does not come back, so a caller needs no path for the time
// after a failure and a half-written record is never followed by more records.
[[noreturn]] void write_failed() {
  say({"Error occurred while writing snap file"});
  karvo_quit("WRITESNP", 0);
}

// Writes the records on the snapshot's unit.
class NetWriter {
 public:
  // Direction flag known at compile time: the steps under "if constexpr (Io::kReading)" in
  // subsystem() and sections() drop out for the writer, which leaves the tables as they are.
  static constexpr bool kReading = false;
  explicit NetWriter(integer u) : u_(u) {}

  void label(std::string_view text) { ok(write_free(u_, {text})); }
  void heading(integer s) { ok(fwrite(u_, "(/'!*** SUBSYSTEM: ',I3)", {s})); }
  void numbered(std::string_view text, integer l) { ok(write_free(u_, {text, l})); }
  // The value stands first and its description after it on the same line. NetReader::count() takes
  // the value and ignores the text, so the wording can change without changing what is restored.
  template <class T>
  void count(T& v, std::string_view text) {
    ok(write_free(u_, {v, text}));
  }
  // One record of n values f(1) ... f(n) in the form of their type.
  template <class T, class F>
  void rec(integer n, F f) {
    put<T>(form<T>(), n, f);
  }
  // A wide real record of n values.
  template <class F>
  void wide(integer n, F f) {
    put<real>(kWide, n, f);
  }
  // A complex pair record.
  void pair(complex& z) { ok(fwrite(u_, kPair, {z})); }
  // A list record of logicals.
  template <class F>
  void flags(integer n, F f) {
    // values_ is a member that the record functions share, so it still holds the previous record
    // here and must be emptied first.
    values_.clear();
    for (integer k = 1; k <= n; ++k) values_.emplace_back(static_cast<logical>(f(k)));
    ok(write_free(u_, std::span<const FValue>(values_.data(), values_.size())));
  }
  // The 1X leaves column 1 blank, so the name starts in column 2, which is where NetReader::name()
  // cuts it out.
  void name(FStr<200>& v) { ok(fwrite(u_, "( 1X, A200 )", {v.view()})); }
  // Fill-pattern row of n entries, 255 digits a line.
  template <class F>
  void pattern(integer n, F f) {
    std::string line;
    // A line goes out when it is full or when the row ends. A row of 300 entries gives lines of
    // 255 and 45 digits, and one of 510 gives two full lines with no empty third. A row of no
    // entries writes no line, and the reader's loop then takes none.
    for (integer k = 1; k <= n; ++k) {
      line += f(k) ? '1' : '0';
      if (line.size() == 255 || k == n) {
        ok(unit(u_).write_record(line));
        line.clear();
      }
    }
  }
  // The writer's tables come from a run that checked them; a state outside
  // the tables cannot be written.
  void check(bool cond, std::string_view section) {
    if (!cond) {
      say({"KARVO: Snapshot state out of range in section: ", section});
      write_failed();
    }
  }
  // A code or index that its table may not hold, named with its value.
  void check(bool cond, std::string_view section, std::string_view what, integer value) {
    if (!cond) {
      say({"KARVO: Snapshot state out of range in section: ", section});
      say({what, value});
      write_failed();
    }
  }

 private:
  template <class T, class F>
  void put(std::string_view fmt, integer n, F f) {
    values_.clear();
    for (integer k = 1; k <= n; ++k) values_.emplace_back(static_cast<T>(f(k)));
    // A record of no values still takes one line in the file. The reader calls c_.empty() in the
    // same case, so both directions stay on the same line.
    if (values_.empty()) {
      ok(unit(u_).write_record(""));
    } else {
      ok(fwrite(u_, fmt, std::span<const FValue>(values_.data(), values_.size())));
    }
  }
  void ok(bool done) {
    if (!done) write_failed();
  }
  integer u_;
  std::vector<FValue> values_;
};

// Reads the records back from the snapshot's unit, each value record
// directly (not through the line reader), so that empty records and names
// that look like comments restore exactly.
class NetReader {
 public:
  static constexpr bool kReading = true;
  explicit NetReader(integer u) : c_(u, "KARVO: Error while reading snap file:", "READSNP") {}

  void label(std::string_view text) { c_.label(text, false); }
  // Hands on just the fixed text. The number that the writer puts behind it plays no part in
  // reading: the loop in sections() decides which subsystem is filled.
  void heading(integer) { c_.label("!*** SUBSYSTEM:", false); }
  void numbered(std::string_view text, integer) { c_.label(text, false); }
  // Reads into v itself, which is a module's own entry. The caller therefore sees the restored
  // count at once, can size the next records with it, and has to check it before doing so.
  template <class T>
  void count(T& v, std::string_view) {
    c_.group([&](ListReader& r) { r >> v; });
  }
  // f(k) must return a reference into the module's table, because the table is filled by assigning
  // through it. The writer calls the same lambda and just copies the value out, which is how one
  // description of a record serves both directions.
  template <class T, class F>
  void rec(integer n, F f) {
    if (n < 1) {
      c_.empty();
      return;
    }
    c_.group([&](ListReader& r) {
      for (integer k = 1; k <= n && r.ok(); ++k) {
        // Each value starts from zero, so if the list reader leaves v untouched, the table gets
        // zero and not the value of the entry before.
        T v{};
        r >> v;
        f(k) = v;
      }
    });
  }
  template <class F>
  void flags(integer n, F f) {
    if (n < 1) {
      c_.empty();
      return;
    }
    rec<logical>(n, f);
  }
  // Wide reals are read in free format like the other reals.
  template <class F>
  void wide(integer n, F f) {
    rec<real>(n, f);
  }
  // The two 24-character fields of a complex pair, read as fields: the
  // values may touch, so they are not blank-separated.
  void pair(complex& z) {
    const std::string line = c_.record();
    // Stored before the first test below, so that the record is already in fnames::dumlin when
    // c_.fail() is called.
    fnames::dumlin = line;
    real part[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < 2; ++i) {
      // The line must reach to the end of the field being cut: 24 characters for the real part, 48
      // for the imaginary part.
      if (line.size() < (i + 1) * kPairField) c_.fail(true);
      std::string_view field = std::string_view(line).substr(i * kPairField, kPairField);
      const std::size_t first = field.find_first_not_of(' ');
      if (first == std::string_view::npos) c_.fail(true);
      // Cuts the blanks at both ends, since parse_real gets the bare number. With 5 leading blanks
      // in a full field, first is 5, the last character is at 23, and the length is 23 + 1 - 5 =
      // 19.
      field = field.substr(first, field.find_last_not_of(' ') + 1 - first);
      if (!parse_real(field, part[i])) c_.fail(true);
    }
    z = complex(part[0], part[1]);
  }
  // The name in its fixed field: column 2 on.
  void name(FStr<200>& v) {
    const std::string line = c_.record();
    fnames::dumlin = line;
    // A line of one character or none holds no name, and substr(1) on an empty line would throw,
    // so both cases give an empty name.
    v = line.size() > 1 ? std::string_view(line).substr(1) : std::string_view();
  }
  template <class F>
  void pattern(integer n, F f) {
    integer k = 0;
    while (k < n) {
      const std::string line = c_.record();
      fnames::dumlin = line;
      // The writer's line length again: a row of 300 takes 255 digits and then 45. A shorter line
      // fails, while characters after the wanted ones are not looked at. k runs on across the
      // lines, so the second line starts with entry 256.
      const integer take = std::min<integer>(255, n - k);
      if (static_cast<integer>(line.size()) < take) c_.fail(true);
      for (integer i = 0; i < take; ++i) {
        const char d = line[static_cast<std::size_t>(i)];
        if (d != '0' && d != '1') c_.fail(true);
        f(++k) = d == '1';
      }
    }
  }
  // The message blames the file's data where the writer's check blames the state of the run, and
  // the exit code is 1 where write_failed() passes 0.
  void check(bool cond, std::string_view section) {
    if (!cond) {
      say({"KARVO: Snapshot data out of range in section: ", section});
      karvo_quit("READSNP", 1);
    }
  }
  void check(bool cond, std::string_view section, std::string_view what, integer value) {
    if (!cond) {
      say({"KARVO: Snapshot data out of range in section: ", section});
      say({what, value});
      karvo_quit("READSNP", 1);
    }
  }
 private:
  SnapCursor c_;
};

// Bounds are taken in 64 bits, so that a bound derived from a restored
// value (a count plus one, an offset plus a length) cannot overflow.
bool in(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// Extent of dimension d, or 0 for a table that is not allocated. A range check from 0 up to this
// value then lets a count of 0 pass and refuses a larger one before anything indexes the missing
// table.
template <class T, std::size_t R>
integer ext(const FArray<T, R>& t, int d) {
  return t.allocated() ? t.extent(d) : 0;
}

// 1. One network subsystem.
template <class Io>
void subsystem(Io& io, integer ss) {
  constexpr std::string_view kSec = "SUBSYSTEM";
  io.heading(ss);
  // The seven counts come first, because the records after them have no length of their own in the
  // file: the reader knows how many values to take just from these.
  io.count(e_s0::mbus(ss), " / Busses");
  io.count(int2::nmb(ss), " / Norton buses");
  io.count(int2::insb(ss), " / Branches");
  io.count(branches::nsw(ss), " / Switches");
  io.count(e_s5::numt(ss), " / Transformers");
  io.count(e_s0::idealss(ss), " / Ideal Subsystem?");
  io.count(e_s8::mxinv(ss), " / Start Node for Triang.");
  // Taken after the counts, so in reading it is the restored number of nodes. The first check
  // holds it within both the node limit and the size of this subsystem's matrix, since it serves
  // below as the length of node vectors and as the side of the matrix.
  const integer n = e_s0::mbus(ss);
  io.check(in(n, 0, std::min(ndde::nd1, e_s0::ss_matrix_size(ss))), kSec);
  io.check(in(int2::nmb(ss), 0, n), kSec);
  io.check(in(int2::insb(ss), 0, ext(branches::cbr, 1)), kSec);
  // A switch is a branch that brnsw names, so there cannot be more switches than branches.
  io.check(in(branches::nsw(ss), 0, int2::insb(ss)), kSec);
  io.check(in(e_s5::numt(ss), 0, ndde::nd4), kSec);
  // A start node one past the last node is allowed. For a subsystem without nodes the range
  // shrinks to 1 .. 1.
  io.check(in(e_s8::mxinv(ss), 1, n + 1), kSec);

  if (int2::nmb(ss) > 0) {
    io.label("!*** Norton buses");
    for (integer j = 1; j <= int2::nmb(ss); ++j) {
      // A reference, so that after count() k is the restored node number. It is checked before it
      // serves as the row of ccind and ggind, which the reader writes to.
      integer& k = int2::ll(j, ss);
      io.count(k, "");
      io.check(in(k, 1, n), kSec);
      io.template rec<real>(2, [&](integer i) -> real& { return i == 1 ? int4::ccind(k, ss) : int4::ggind(k, ss); });
    }
  }
  io.label("!*** General node data");
  // The order in this list is the order of the records in the file. They carry no label of their
  // own, so moving an entry would put values into the wrong table without any error.
  for (FArray<real, 2>* t : {&e_s0::vdc, &ideal::gms, &e_s0::ccgm, &e_s0::ccgmd, &e_s0::ccli, &int4::cclid})
    io.template rec<real>(n, [&](integer i) -> real& { return (*t)(i, ss); });

  io.label("!*** Sparsity information");
  const integer ncol = ext(sparse::lcol, 1);
  // One record holds two vectors: entries 1 to n are the row begins, entries n + 1 to 2n the row
  // ends. With n = 3, entry 5 is lend(2).
  io.template rec<integer>(2 * n, [&](integer i) -> integer& { return i <= n ? sparse::lbegin(i, ss) : sparse::lend(i - n, ss); });
  // The length of the list is not stored by itself: it is the end of the last row, which the
  // record above has just restored. It is checked against the extent of lcol before the reader
  // fills that many entries.
  const integer nl = n > 0 ? sparse::lend(n, ss) : 0;
  io.check(in(nl, 0, ncol), kSec);
  io.template rec<integer>(nl, [&](integer i) -> integer& { return sparse::lcol(i, ss); });
  // The upper lists follow the same scheme: begins and ends in one record, then the column list,
  // as long as the end of the last row says.
  io.template rec<integer>(2 * n, [&](integer i) -> integer& { return i <= n ? sparse::ubegin(i, ss) : sparse::uend(i - n, ss); });
  const integer nu = n > 0 ? sparse::uend(n, ss) : 0;
  io.check(in(nu, 0, ncol), kSec);
  io.template rec<integer>(nu, [&](integer i) -> integer& { return sparse::ucol(i, ss); });
  // The row lists index lcol and ucol in the factorization; a restored run
  // rebuilds its factors from them only through the symbolic analysis, but
  // they must still lie inside the lists.
  for (integer i = 1; i <= n; ++i) {
    // A begin may lie one past the list, as for an empty last row with begin nl + 1 and end nl. An
    // end may not.
    io.check(in(sparse::lend(i, ss), 0, nl) && in(sparse::lbegin(i, ss), 0, nl + 1), kSec);
    io.check(in(sparse::uend(i, ss), 0, nu) && in(sparse::ubegin(i, ss), 0, nu + 1), kSec);
  }
  // The entries of both lists are node numbers of this subsystem, so 0 is refused here, unlike for
  // the ends of a branch below.
  for (integer i = 1; i <= nl; ++i) io.check(in(sparse::lcol(i, ss), 1, n), kSec);
  for (integer i = 1; i <= nu; ++i) io.check(in(sparse::ucol(i, ss), 1, n), kSec);

  FView<real, 2> gm;
  FView<logical, 2> filled;
  // Both are views set to the matrices of this subsystem, so what the lambdas below assign while
  // reading goes through the views.
  e_s0::assign_gm_ptr(ss, gm);
  e_s0::assign_filled_ptr(ss, filled);
  io.label("!*** Sparsity matrix");
  // The pattern must be complete before the conductances, because it decides which of them have a
  // record.
  for (integer i = 1; i <= n; ++i) io.pattern(n, [&](integer j) -> logical& { return filled(i, j); });
  io.label("!*** Node conductances [GM]");
  // One record for each filled entry, row by row, and none for the others: a 3-by-3 matrix with
  // just its diagonal filled gives 3 records. When reading, an entry that is not filled keeps the
  // value it had before.
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j)
      if (filled(i, j)) io.template rec<real>(1, [&](integer) -> real& { return gm(i, j); });

  const integer nb = int2::insb(ss);
  if (nb >= 1) {
    io.label("!*** Branch data");
    using R = FArray<real, 2>;
    // Label and table of each record pair. The position in this list is the position in the file,
    // so inserting, removing or moving an entry changes the layout and snapshots written before no
    // longer fit.
    const std::pair<std::string_view, R*> reals[] = {
        {"!CBR", &branches::cbr},         {"!CCBR", &branches::ccbr},       {"!CCBRD", &branches::ccbrd},
        {"!EBR", &branches::ebr},         {"!EBRD", &branches::ebrd},       {"!GEQ", &branches::geq},
        {"!GEQD", &branches::geqd},       {"!RLG", &branches::rlg},         {"!RCG", &branches::rcg},
        {"!RCL", &branches::rcl},         {"!RSC", &branches::rsc},         {"!RSL", &branches::rsl},
        {"!CCL", &branches::ccl},         {"!CCLD", &branches::ccld},       {"!CCC", &branches::ccc},
        {"!CCCD", &branches::cccd},       {"!G2L", &branches::g2l},         {"!G2C", &branches::g2c},
        {"!V12L", &branches::v12l},       {"!V20L", &branches::v20l},       {"!BRANCH_R", &harmimp::branch_r},
        {"!BRANCH_L", &harmimp::branch_l}, {"!BRANCH_C", &harmimp::branch_c}};
    for (const auto& entry : reals) {
      auto* t = entry.second;
      io.label(entry.first);
      io.template rec<real>(nb, [&](integer b) -> real& { return (*t)(b, ss); });
    }
    using I = FArray<integer, 2>;
    const std::pair<std::string_view, I*> ints[] = {
        {"!IEF", &branches::ief}, {"!IET", &branches::iet}, {"!THISBR", &branches::thisbr}, {"!IORV", &int1::iorv}};
    for (const auto& entry : ints) {
      auto* t = entry.second;
      io.label(entry.first);
      io.template rec<integer>(nb, [&](integer b) -> integer& { return (*t)(b, ss); });
    }
    using L = FArray<logical, 2>;
    // The logicals go through rec() in the form of their type, not through flags(), which the line
    // sections use for their list records.
    const std::pair<std::string_view, L*> logs[] = {
        {"!RESISTOR", &branches::resistor}, {"!INDUCTOR", &branches::inductor}, {"!CAPACITR", &branches::capacitr},
        {"!SOURCE", &branches::source},     {"!SWITCH", &branches::switch_},    {"!IDEALBR", &branches::idealbr},
        {"!OPENBR", &branches::openbr},     {"!DEFRDBR", &branches::defrdbr},   {"!FLIPIDLBR", &branches::flipidlbr}};
    for (const auto& entry : logs) {
      auto* t = entry.second;
      io.label(entry.first);
      io.template rec<logical>(nb, [&](integer b) -> logical& { return (*t)(b, ss); });
    }
    for (integer b = 1; b <= nb; ++b) {
      // An end of 0 is ground, so it passes here. Both ends are looked at only after the whole
      // branch table is in, which is early enough because nothing above uses them as an index.
      io.check(in(branches::ief(b, ss), 0, n) && in(branches::iet(b, ss), 0, n), kSec);
      io.check(in(branches::thisbr(b, ss), 0, ext(storage::stori, 1)), kSec);
    }
  }
  if (branches::nsw(ss) > 0) {
    io.label("!*** SWITCHING BRANCH DATA");
    for (integer k = 1; k <= branches::nsw(ss); ++k) {
      // Bound to the table entry, so it holds the restored branch number after count(). It is the
      // row for the six values below and must pass its check first.
      integer& b = branches::brnsw(k, ss);
      io.count(b, "");
      io.check(in(b, 1, nb), kSec);
      FArray<real, 2>* const t[] = {&int1::xstor,     &branches::ebron, &branches::ebrof,
                                    &branches::geqon, &branches::geqof, &branches::swlevl};
      io.template rec<real>(6, [&](integer i) -> real& { return (*t[i - 1])(b, ss); });
      // Sets the flag whatever the !SWITCH record held, so that in a restored run a branch named
      // in the switch list is also marked as a switch.
      if constexpr (Io::kReading) branches::switch_(b, ss) = true;
    }
  }
}

// What the core model of a set relies on: at most 23 magnetic branches;
// for a saturable core the windings and branches of its core type and,
// with saturation enabled, B-H points strictly increasing in H from a
// positive first point, over the curve as the input leaves it (up to the
// first point without a positive B), so that no segment slope divides by
// a zero step in H.
template <class Io>
void core_checks(Io& io, integer t) {
  constexpr std::string_view kSec = "TRANSFORMER DATA";
  using umec::xt, umec::yt;
  // Holds for a set of any form. The tests after it apply to a saturable core (form 1), and those
  // on the curve only when its saturation switch is 1 as well.
  io.check(in(umec::bn(t), 0, kCoreBranches), kSec);
  if (e_s5::nummag(t) != 1) return;
  const integer type = umec::cor(t);
  // Must come before the next line, where the type is an index into kCoreShapes.
  io.check(in(type, 0, 5), kSec);
  const auto& shape = kCoreShapes[static_cast<std::size_t>(type)];
  io.check(e_s5::msiz(t) == shape[0] && umec::bn(t) == shape[1], kSec);
  if (umec::satenab(t) != 1) return;
  // Counts the points in use. With yt positive at points 2 to 4 and zero at point 5, the count
  // ends at 4. The test against 10 stands first, so yt is not read at point 11.
  integer points = 1;
  while (points < 10 && yt(points + 1, t) > 0.0) ++points;
  io.check(xt(1, t) > 0.0, kSec);
  for (integer p = 2; p <= points; ++p) io.check(xt(p, t) > xt(p - 1, t), kSec);
}

// 2. The coupled-winding sets.
template <class Io>
void transformers(Io& io) {
  constexpr std::string_view kSec = "TRANSFORMER DATA";
  // The number of sets is not part of this section in either direction. It must be in place before
  // the call, or the reader would take the wrong number of records.
  if (e_s5::jset <= 0) return;
  io.check(e_s5::jset <= ndde::nd4, kSec);
  io.label("!*** TRANSFORMER DATA");
  for (integer t = 1; t <= e_s5::jset; ++t) {
    io.template rec<integer>(2, [&](integer i) -> integer& { return i == 1 ? e_s5::msiz(t) : e_s5tap::tss(t); });
    const integer n = e_s5::msiz(t);
    // The subsystem number may be negative, and its absolute value is the subsystem: -2 passes
    // when there are two or more. It is widened before std::abs, because the most negative integer
    // has no positive counterpart in its own type.
    io.check(in(n, 0, ndde::nd3) && in(std::abs(std::int64_t{e_s5tap::tss(t)}), 1, int2::nmat), kSec);
    for (FArray<integer, 2>* a : {&e_s5::mcb, &e_s5::ncb})
      io.template rec<integer>(n, [&](integer i) -> integer& { return (*a)(i, t); });
    for (integer i = 1; i <= n; ++i) {
      // The check above has already held the absolute value to 1 .. nmat, so it can index mbus
      // here. A winding end of 0 is allowed, as for branches.
      const integer nodes = e_s0::mbus(std::abs(e_s5tap::tss(t)));
      io.check(in(e_s5::mcb(i, t), 0, nodes) && in(e_s5::ncb(i, t), 0, nodes), kSec);
    }
    for (FArray<real, 2>* a : {&e_s0::cdctr, &e_s5::ccmc, &e_s5::ccmcd, &umec::fininjs, &umec::fininjsd, &umec::dvolt,
                               &umec::dvoltd})
      io.template rec<real>(n, [&](integer i) -> real& { return (*a)(i, t); });
    FArray<real, 1>* const core[] = {&umec::awlm, &umec::lwlm, &umec::ayok, &umec::lyok,
                                     &umec::aol,  &umec::lol,  &umec::msl1, &umec::zes};
    io.template rec<real>(8, [&](integer i) -> real& { return (*core[i - 1])(t); });
    for (FArray<real, 2>* a : {&umec::nturn, &umec::ai})
      io.template rec<real>(n, [&](integer i) -> real& { return (*a)(i, t); });
    // The 23 values of a core are split into records of 8, 8 and 7, hence the offsets 8 and 16:
    // the third value of the third record is entry 19.
    for (FArray<real, 2>* a : {&umec::dphi, &umec::dphid}) {
      io.template rec<real>(8, [&](integer i) -> real& { return (*a)(i, t); });
      io.template rec<real>(8, [&](integer i) -> real& { return (*a)(i + 8, t); });
      io.template rec<real>(7, [&](integer i) -> real& { return (*a)(i + 16, t); });
    }
    // The ten points of the curve take two records of five, first both for xt and then both for
    // yt.
    for (FArray<real, 2>* a : {&umec::xt, &umec::yt}) {
      io.template rec<real>(5, [&](integer i) -> real& { return (*a)(i, t); });
      io.template rec<real>(5, [&](integer i) -> real& { return (*a)(i + 5, t); });
    }
    FArray<integer, 1>* const codes[] = {&umec::satenab, &umec::wn, &umec::bn, &umec::cor, &e_s5::nummag};
    io.template rec<integer>(5, [&](integer i) -> integer& { return (*codes[i - 1])(t); });
    io.template rec<integer>(23, [&](integer i) -> integer& { return umec::satflag(i, t); });
    // The codes of the set: its form (R-L, R with inverse L, saturable
    // core), the core's saturation switch and each core branch's segment
    // (linear or saturated).
    io.check(in(e_s5::nummag(t), -1, 1), kSec, "Form of a coupled-winding set: ", e_s5::nummag(t));
    io.check(in(umec::satenab(t), 0, 1), kSec, "Saturation switch of a core: ", umec::satenab(t));
    for (integer b = 1; b <= 23; ++b)
      io.check(in(umec::satflag(b, t), 0, 1), kSec, "Saturation flag of a core branch: ", umec::satflag(b, t));
    // Needs this set's sizes, curve and codes, so it can run only after their records.
    core_checks(io, t);
    // The four tables alternate in the file: for m = 1 one record of each, then for m = 2 one of
    // each, and so on.
    for (integer m = 1; m <= n; ++m)
      for (FArray<real, 3>* a : {&e_s5::sm, &e_s5::hm, &e_s5tap::lorig, &e_s5tap::rorig})
        io.template rec<real>(n, [&](integer i) -> real& { return (*a)(i, m, t); });
  }
}

// 3. Bergeron and mode-domain lines.
template <class Io>
void lines(Io& io) {
  using namespace e_s7;
  constexpr std::string_view kSec = "TRANSMISSION LINE DATA";
  // As with jset, the number of lines is not read here and must be set before. With no lines the
  // section leaves nothing in the file, not even its label.
  if (line <= 0) return;
  io.check(line <= ndde::nd6, kSec);
  io.label("!*** TRANSMISSION LINE DATA");
  io.label("!*** Dimensions:");
  // Used lengths of the packed tables that the lines share. They come first because they size the
  // records below.
  integer* const totals[] = {&ntwbufu, &ntermtu, &npoltu, &npolzu, &npolau, &nlmodeu};
  io.template rec<integer>(6, [&](integer i) -> integer& { return *totals[i - 1]; });
  // Each total is held against the extent of one table of its group. nlmodeu is held against two,
  // nt and npolet.
  io.check(in(ntwbufu, 0, ext(bk, 1)) && in(ntermtu, 0, ext(ti, 1)) && in(npoltu, 0, ext(skvt, 1)) &&
               in(npolzu, 0, ext(zreq, 1)) && in(npolau, 0, ext(ska, 1)) && in(nlmodeu, 0, ext(nt, 1)) &&
               nlmodeu <= ext(npolet, 1),
           kSec);
  io.label("!*** Basic info:");
  for (integer l = 1; l <= line; ++l) io.name(tlname(l));
  for (FArray<integer, 1>* a : {&kss, &mss, &mode, &model})
    io.template rec<integer>(line, [&](integer l) -> integer& { return (*a)(l); });
  io.flags(line, [&](integer l) -> logical& { return inflength(l); });
  // Summed in 64 bits, because mode(l) has no upper limit of its own here: it is the check of the
  // sum against nlmodeu that bounds it.
  std::int64_t conductors = 0;
  for (integer l = 1; l <= line; ++l) {
    io.check(in(kss(l), 1, int2::nmat) && in(mss(l), 1, int2::nmat) && mode(l) >= 0, kSec);
    io.check(in(model(l), 0, 1), kSec, "Model of a line (0 Bergeron, 1 frequency-dependent): ", model(l));
    conductors += mode(l);
  }
  io.check(conductors <= nlmodeu, kSec);
  if (nlmodeu > 0) {
    io.label("!*** Modes:");
    for (FArray<integer, 1>* a : {&npolez, &npolea, &npolet, &mnode, &knode, &nt, &m1})
      io.template rec<integer>(nlmodeu, [&](integer i) -> integer& { return (*a)(i); });
    for (FArray<real, 1>* a : {&vdck, &vdcm, &ck, &cm, &ckk, &cmm, &a0a, &a0y, &fnt})
      io.template rec<real>(nlmodeu, [&](integer i) -> real& { return (*a)(i); });
    for (FArray<real, 2>* a : {&fk, &fm})
      for (integer c = 1; c <= 2; ++c) io.template rec<real>(nlmodeu, [&](integer i) -> real& { return (*a)(i, c); });
    // Every mode's ring lies inside the buffers, and its position inside
    // its ring; the end nodes are checked with the line-model table.
    std::int64_t ring = 0;
    for (integer k = 1; k <= nlmodeu; ++k) {
      io.check(nt(k) >= 1 && in(m1(k), 1, nt(k)), kSec);
      io.check(npolez(k) >= 0 && npolea(k) >= 0 && npolet(k) >= 0, kSec);
      // The rings lie one behind the other: with lengths 5 and 3 the second takes entries 6 to 8
      // and the sum is 8. The test inside the loop stops at the first mode that passes the limit,
      // and the one after it demands that the rings fill the used buffer exactly.
      ring += nt(k);
      io.check(ring <= ndde::nd31, kSec);
    }
    io.check(ring == ntwbufu, kSec);
    // The line update walks the lines in order, each taking its modes'
    // end nodes, its n-by-n transformation terms and its modes' poles next
    // in the packed tables: all of them lie inside the used parts.
    std::int64_t terms = 0, poles_a = 0, poles_z = 0;
    // e is the number of modes before line l. Lines of 2 and 3 modes give e = 0 and then 2, so j
    // runs over 1 to 2 and 3 to 5, and terms becomes 4 + 9 = 13. The step adds mode(l) before it
    // moves l on; the other way round the offset would use the next line's count.
    for (integer l = 1, e = 0; l <= line; e += mode(l), ++l) {
      terms += std::int64_t{mode(l)} * mode(l);
      for (integer j = e + 1; j <= e + mode(l); ++j) {
        // The check of conductors against nlmodeu above keeps j inside the node lists, and the
        // subsystem numbers were checked with it, so both lookups in mbus are in range.
        io.check(in(knode(j), 1, e_s0::mbus(kss(l))) && in(mnode(j), 1, e_s0::mbus(mss(l))), kSec);
        poles_a += npolea(j);
        poles_z += npolez(j);
      }
    }
    io.check(terms <= ntermtu && poles_a <= npolau && poles_z <= npolzu, kSec);
  }
  // A group of length 0 leaves out its label and its records altogether. This differs from rec(),
  // which takes an empty line for a length of 0, so the condition must be the same in both
  // directions.
  if (ntwbufu > 0) {
    io.label("!*** Travelling wave buffers:");
    for (FArray<real, 1>* a : {&bk, &bm, &vk, &vm})
      io.template rec<real>(ntwbufu, [&](integer i) -> real& { return (*a)(i); });
  }
  if (ntermtu > 0) {
    io.label("!*** Constant transformation terms (TI):");
    io.template rec<real>(ntermtu, [&](integer i) -> real& { return ti(i); });
  }
  if (npoltu > 0) {
    io.label("!*** Recur. conv. data for transforms:");
    for (FArray<real, 1>* a : {&skvt, &smvt, &skit, &smit, &alphat, &lamdat, &mut})
      io.template rec<real>(npoltu, [&](integer i) -> real& { return (*a)(i); });
  }
  if (npolau > 0) {
    io.label("!*** Recur. conv. data for prop. func.:");
    for (FArray<complex, 1>* a : {&ska, &sma, &alphaa, &lamdaa, &mua})
      io.template rec<complex>(npolau, [&](integer i) -> complex& { return (*a)(i); });
  }
  if (npolzu > 0) {
    io.label("!*** Fre-dep data for surge impedance:");
    for (FArray<complex, 1>* a : {&zreq, &zgc, &cky, &cmy})
      io.template rec<complex>(npolzu, [&](integer i) -> complex& { return (*a)(i); });
  }
  io.label("!*** Additional bergeron data:");
  io.template rec<real>(line, [&](integer l) -> real& { return splitk(l); });
  for (integer r = 1; r <= 2; ++r) io.template rec<real>(line, [&](integer l) -> real& { return shapek(r, l); });
}

// 4. Phase-domain lines.
template <class Io>
void phase_lines(Io& io) {
  using namespace e_s7ph;
  constexpr std::string_view kSec = "PHASE DOMAIN TRANSMISSION LINE DATA";
  // Stored in every snapshot, ahead of the label and outside the test: a run without such lines
  // leaves a single record with 0, and the reader learns from it that nothing follows.
  io.template rec<integer>(1, [&](integer) -> integer& { return lineph; });
  io.check(in(lineph, 0, ndde::nd41), kSec);
  if (lineph <= 0) return;
  io.label("!*** PHASE DOMAIN TRANSMISSION LINE DATA");
  io.label("!*** Basic Information:");
  for (integer l = 1; l <= lineph; ++l) io.name(tlnameph(l));
  io.template rec<integer>(1, [&](integer) -> integer& { return nlmodeuph; });
  io.check(in(nlmodeuph, 0, ndde::nd42), kSec);
  for (FArray<integer, 1>* a : {&kssph, &mssph, &modeph, &ppek, &ng, &maxtauj})
    io.template rec<integer>(lineph, [&](integer l) -> integer& { return (*a)(l); });
  io.flags(lineph, [&](integer l) -> logical& { return inflengthph(l); });
  if (nlmodeuph > 0) {
    io.template rec<integer>(nlmodeuph, [&](integer i) -> integer& { return mnodeph(i); });
    io.template rec<integer>(nlmodeuph, [&](integer i) -> integer& { return knodeph(i); });
  }
  // The pole counts nh and nyc are both held against this extent of alfah, and the summed delay
  // storage against the extent of ikr.
  const integer poles = ext(alfah, 1);
  const integer maxdelay = ext(ikr, 1);
  std::int64_t conductors = 0;
  for (integer l = 1; l <= lineph; ++l) {
    const integer n = modeph(l);
    io.check(in(kssph(l), 1, int2::nmat) && in(mssph(l), 1, int2::nmat), kSec);
    io.check(in(n, 0, ndde::nd43) && in(ng(l), 0, ndde::nd43) && maxtauj(l) >= 1, kSec);
    // A position may be as high as maxtauj + 1, because a line's delay storage has maxtauj + 1
    // places for each conductor, as the sum s5 shows. The sum is widened so that a large restored
    // maxtauj cannot overflow.
    io.check(in(ppek(l), 0, std::int64_t{maxtauj(l)} + 1), kSec);
    conductors += n;
  }
  io.check(conductors <= nlmodeuph, kSec);
  // Sizes of the packed tables, added up line by line: s1 for hserc, s2 for ycserc, s3 for xhk and
  // xhm, s4 for gh, s5 for ikr and imr. A line with n = 3, one group of nh = 4, nyc = 2 for each
  // conductor and maxtauj = 10 adds 4*3*3 = 36, 3*(3*2) = 18, 4*3 = 12, 3*3 = 9 and 3*11 = 33.
  std::int64_t s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
  for (integer l = 1; l <= lineph; ++l) {
    const integer n = modeph(l);
    const integer g = ng(l);
    io.numbered("!*** Data for Line: ", l);
    if (g > 0) {
      io.label("!*** NG Parameters");
      io.template rec<integer>(g, [&](integer k) -> integer& { return pek2(k, l); });
      // The index order differs between the tables: tauj and epsarr take the line first, pek2 and
      // nh the group first.
      io.template rec<integer>(g, [&](integer k) -> integer& { return tauj(l, k); });
      io.template rec<integer>(g, [&](integer k) -> integer& { return nh(k, l); });
      io.template rec<real>(g, [&](integer k) -> real& { return epsarr(l, k); });
      // The delays and pole counts are checked right after their records, since nh sizes the pole
      // records and enters the sums further down.
      for (integer k = 1; k <= g; ++k) {
        io.check(in(tauj(l, k), 1, maxtauj(l)) && in(pek2(k, l), 1, std::int64_t{maxtauj(l)} + 1), kSec);
        io.check(in(nh(k, l), 0, poles), kSec);
      }
    }
    if (n > 0) {
      io.label("!*** MODEPH Parameters");
      io.template rec<integer>(n, [&](integer c) -> integer& { return nyc(c, l); });
      for (integer c = 1; c <= n; ++c) io.check(in(nyc(c, l), 0, poles), kSec);
      for (FArray<real, 2>* a : {&ihisk, &ihism, &iki, &imi})
        io.template rec<real>(n, [&](integer c) -> real& { return (*a)(c, l); });
      // The whole matrix is one record with the first index running fastest. With n = 3, value 6
      // gives 5 % 3 + 1 = 3 and 5 / 3 + 1 = 2, so it is gyc(3, 2).
      io.template rec<real>(n * n, [&](integer k) -> real& { return gyc((k - 1) % n + 1, (k - 1) / n + 1, l); });
    }
    // Groups and conductors with no poles leave out their pole records, so the reader depends on
    // nh and nyc having been restored above.
    for (integer k = 1; k <= g; ++k) {
      if (nh(k, l) > 0) io.template rec<complex>(nh(k, l), [&](integer i) -> complex& { return alfah(i, k, l); });
      if (n > 0) {
        io.template rec<real>(n, [&](integer c) -> real& { return oldinterpk(c, k, l); });
        io.template rec<real>(n, [&](integer c) -> real& { return oldinterpm(c, k, l); });
      }
      s1 += std::int64_t{nh(k, l)} * n * n;
      s3 += std::int64_t{nh(k, l)} * n;
      s4 += std::int64_t{n} * n;
    }
    for (integer c = 1; c <= n; ++c) {
      const integer m = nyc(c, l);
      if (m > 0)
        for (FArray<complex, 3>* a : {&alfayc, &xyck, &xycm})
          io.template rec<complex>(m, [&](integer i) -> complex& { return (*a)(i, c, l); });
      s2 += std::int64_t{n} * m;
    }
    s5 += std::int64_t{n} * (std::int64_t{maxtauj(l)} + 1);
  }
  io.label("!*** Sparse Stored Parameters");
  // A sum above 2^30 is cut to 2^30 before the cast. The check against the tables then sees a
  // large number and not one that wrapped round to a small or negative value.
  integer sizes[5] = {static_cast<integer>(std::min<std::int64_t>(s1, 1LL << 30)),
                      static_cast<integer>(std::min<std::int64_t>(s2, 1LL << 30)),
                      static_cast<integer>(std::min<std::int64_t>(s3, 1LL << 30)),
                      static_cast<integer>(std::min<std::int64_t>(s4, 1LL << 30)),
                      static_cast<integer>(std::min<std::int64_t>(s5, 1LL << 30))};
  // A copy of the computed sizes, because the reader overwrites sizes with the file's values in
  // the next record. The loop below compares the two; in writing they are equal from the start.
  const integer summed[5] = {sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]};
  io.template rec<integer>(5, [&](integer i) -> integer& { return sizes[i - 1]; });
  // The sizes follow from the per-line blocks; a file whose sizes disagree
  // with them, or pass the tables, is refused.
  for (int i = 0; i < 5; ++i) io.check(sizes[i] == summed[i], kSec);
  io.check(sizes[0] <= ext(hserc, 1) && sizes[1] <= ext(ycserc, 1) && sizes[2] <= ext(xhk, 1) &&
               sizes[3] <= ext(gh, 1) && sizes[4] <= maxdelay,
           kSec);
  // From here the sizes are known to fit the tables. xhm and imr have no check of their own and
  // take the sizes of xhk and ikr.
  if (sizes[0] > 0) io.template rec<complex>(sizes[0], [&](integer i) -> complex& { return hserc(i); });
  if (sizes[1] > 0) io.template rec<complex>(sizes[1], [&](integer i) -> complex& { return ycserc(i); });
  if (sizes[2] > 0) {
    io.template rec<complex>(sizes[2], [&](integer i) -> complex& { return xhk(i); });
    io.template rec<complex>(sizes[2], [&](integer i) -> complex& { return xhm(i); });
  }
  if (sizes[3] > 0) io.template rec<real>(sizes[3], [&](integer i) -> real& { return gh(i); });
  if (sizes[4] > 0) {
    io.template rec<real>(sizes[4], [&](integer i) -> real& { return ikr(i); });
    io.template rec<real>(sizes[4], [&](integer i) -> real& { return imr(i); });
  }
}

// 5. FDTD lines: the count, always; then every line's tables at their full
// allocated sizes (the dimension limits, not the line's own counts).
template <class Io>
void fdtd_lines(Io& io) {
  using namespace e_s7mfd;
  using namespace e_tldyn;
  constexpr std::string_view kSec = "MFDTD TRANSMISSION LINE DATA";
  io.template rec<integer>(1, [&](integer) -> integer& { return linemfd; });
  io.check(in(linemfd, 0, ext(nmfd, 1)), kSec);
  if (linemfd < 1) return;
  // These limits are the loop bounds for the records of each line, so a snapshot can be read back
  // only with the same limits it was written with.
  const integer modes = ndde::nd55;
  const integer poles = ndde::nd56;
  const integer points = ndde::nd57;
  io.label("!*** MFDTD TRANSMISSION LINE DATA");
  io.label("!*** Basic Data:");
  for (integer l = 1; l <= linemfd; ++l) io.name(tlnamemfd(l));
  io.template rec<integer>(1, [&](integer) -> integer& { return nlmodeumfd; });
  io.check(in(nlmodeumfd, 0, ext(knodemfd, 1)), kSec);
  for (FArray<integer, 1>* a : {&kssmfd, &mssmfd, &modemfd})
    io.template rec<integer>(linemfd, [&](integer l) -> integer& { return (*a)(l); });
  integer conductors = 0;
  for (integer l = 1; l <= linemfd; ++l) {
    io.check(in(kssmfd(l), 1, int2::nmat) && in(mssmfd(l), 1, int2::nmat) && in(modemfd(l), 0, modes), kSec);
    conductors += modemfd(l);
  }
  io.check(conductors <= nlmodeumfd, kSec);
  // Takes all nd54 pairs, not just the first nlmodeumfd, one pair to a record with knodemfd first.
  io.label("!Node Numbers (All MFDTD Lines):");
  for (integer k = 1; k <= ndde::nd54; ++k)
    io.template rec<integer>(2, [&](integer i) -> integer& { return i == 1 ? knodemfd(k) : mnodemfd(k); });
  io.flags(linemfd, [&](integer l) -> logical& { return inflengthmfd(l); });

  using Matrix = FArray<real, 3>;
  const std::pair<std::string_view, Matrix*> matrices[] = {
      {"!Zeta1:", &zeta1mfd}, {"!Xhi1:", &xhi1mfd},   {"!Zp^-1:", &zplusimfd}, {"!Zm:", &zminusmfd},
      {"!Yp:", &yplusmfd},    {"!Yp^-1:", &yplusimfd}, {"!Ym:", &yminusmfd},    {"!Yh:", &yhmfd}};
  using Points = FArray<real, 3>;
  // As with the branch tables, the list order is the file order: ihmfd0 comes last although its
  // number is the lowest.
  const std::pair<std::string_view, Points*> histories[] = {{"!History Voltage Array:", &vhmfd},
                                                            {"!History Current 1 Array:", &ihmfd1},
                                                            {"!History Current 2 Array:", &ihmfd2},
                                                            {"!History Current 3 Array:", &ihmfd3},
                                                            {"!Current Array:", &ihmfd0}};
  for (integer l = 1; l <= linemfd; ++l) {
    io.numbered("!*** Static Data for Line:", l);
    io.template rec<integer>(1, [&](integer) -> integer& { return nmfd(l); });
    io.template rec<integer>(1, [&](integer) -> integer& { return npolesmfd(l); });
    io.wide(1, [&](integer) -> real& { return dxmfd(l); });
    // The update walks segment points 1 .. nmfd + 1 and the poles of the fit.
    io.check(nmfd(l) >= 1 && nmfd(l) < points && in(npolesmfd(l), 0, poles), kSec);
    // A record is one row i of the matrix, so the second index runs fastest here, the opposite of
    // gyc in the phase-domain section.
    for (const auto& entry : matrices) {
      auto* t = entry.second;
      io.label(entry.first);
      for (integer i = 1; i <= modes; ++i) io.wide(modes, [&](integer j) -> real& { return (*t)(i, j, l); });
    }
    io.label("!Zeta2:");
    io.wide(poles, [&](integer k) -> real& { return zeta2mfd(k, l); });
    io.label("!Xhi2:");
    io.wide(poles, [&](integer k) -> real& { return xhi2mfd(k, l); });
    io.label("!Alpha:");
    for (integer k = 1; k <= poles; ++k) io.pair(alphamfd(k, l));
    io.label("!Ai:");
    // One line for each pair, with the pole running fastest: limits of 3 modes and 4 poles give
    // 3*3*4 = 36 lines.
    for (integer i = 1; i <= modes; ++i)
      for (integer j = 1; j <= modes; ++j)
        for (integer k = 1; k <= poles; ++k) io.pair(aimfd(i, j, k, l));

    io.numbered("!*** Dynamic Data for Line:", l);
    io.label("!ISH:");
    io.wide(modes, [&](integer c) -> real& { return ishmfd(c, l); });
    io.label("!ILH:");
    io.wide(modes, [&](integer c) -> real& { return irhmfd(c, l); });
    for (const auto& entry : histories) {
      auto* t = entry.second;
      io.label(entry.first);
      for (integer p = 1; p <= points; ++p) io.wide(modes, [&](integer c) -> real& { return (*t)(c, p, l); });
    }
    io.label("!History Psi:");
    // Also stored in full, including points beyond nmfd + 1: limits of 5 points, 4 poles and 3
    // modes give 60 lines for each transmission line.
    for (integer p = 1; p <= points; ++p)
      for (integer k = 1; k <= poles; ++k)
        for (integer i = 1; i <= modes; ++i) io.pair(psiihmfd(i, p, k, l));
  }
}

// The order of the calls is the order of the file, and it also matters for the checks: the winding
// and line sections compare node numbers with mbus, which the subsystem loop restores first. nmat
// is not read here and must be set before.
template <class Io>
void sections(Io& io) {
  for (integer ss = 1; ss <= int2::nmat; ++ss) subsystem(io, ss);
  transformers(io);
  lines(io);
  phase_lines(io);
  fdtd_lines(io);
  // Formed after the line sections, so in reading it counts the restored phase-domain and FDTD
  // lines. It decides whether the line-model table is in the file at all.
  const integer all = e_s7::line + e_s7ph::lineph + e_s7mfd::linemfd;
  if (all > 0) {
    constexpr std::string_view kSec = "LINE MODELS";
    io.check(all <= ndde::nd58, kSec);
    // The table is stored with all nd58 slots, while the checks below look just at the first "all"
    // of them, the slots in use.
    for (integer k = 1; k <= ndde::nd58; ++k)
      io.template rec<integer>(3, [&](integer j) -> integer& { return e_s7::linemodel(k, j); });
    for (integer k = 1; k <= ndde::nd58; ++k)
      for (integer j = 1; j <= ndde::nd5; ++j)
        io.template rec<real>(ndde::nd5, [&](integer i) -> real& { return e_s7::globaldm(i, j, k); });
    // Each line slot names a line of its kind (0 Bergeron and 1
    // frequency-dependent mode-domain, as the line's own model says, 2
    // phase-domain, 3 FDTD), every line once, whose conductors lie inside
    // the node lists and name nodes of the line's subsystems. Sums of a
    // restored offset and a count are formed in 64 bits.
    std::vector<integer> named[3] = {std::vector<integer>(static_cast<std::size_t>(std::max(e_s7::line, 0)) + 1, 0),
                                     std::vector<integer>(static_cast<std::size_t>(std::max(e_s7ph::lineph, 0)) + 1, 0),
                                     std::vector<integer>(static_cast<std::size_t>(std::max(e_s7mfd::linemfd, 0)) + 1, 0)};
    for (integer k = 1; k <= all; ++k) {
      const integer kind = e_s7::linemodel(k, 1);
      const integer l = e_s7::linemodel(k, 2);
      const integer at = e_s7::linemodel(k, 3);
      io.check(in(kind, 0, 3), kSec, "Line-model kind: ", kind);
      // Kinds 0 and 1 share the mode-domain lines and so group 0; kind 2 gives group 1 and kind 3
      // group 2.
      const integer group = kind <= 1 ? 0 : kind - 1;
      // The counters have one place more than there are lines, because place 0 is unused and line
      // l counts in place l.
      const integer count = static_cast<integer>(named[group].size()) - 1;
      io.check(in(l, 1, count), kSec, "Line of a line-model slot: ", l);
      // A second slot naming the same line raises its counter to 2 and is refused. As there are as
      // many slots as lines, no repeat also means that no line is left out.
      io.check(++named[group][static_cast<std::size_t>(l)] == 1, kSec, "Line named by two line-model slots: ", l);
      if (kind == 2) {
        // A line's conductors are at + 1 to at + n in the node lists: offset 4 with 3 conductors
        // uses entries 5 to 7 and needs a list of at least 7. This must pass before the loop reads
        // the lists.
        io.check(at >= 0 && std::int64_t{at} + e_s7ph::modeph(l) <= e_s7ph::nlmodeuph, kSec,
                 "Conductor offset of a line-model slot: ", at);
        for (integer c = at + 1; c <= at + e_s7ph::modeph(l); ++c)
          io.check(in(e_s7ph::knodeph(c), 1, e_s0::mbus(e_s7ph::kssph(l))) &&
                       in(e_s7ph::mnodeph(c), 1, e_s0::mbus(e_s7ph::mssph(l))),
                   kSec);
      } else if (kind == 3) {
        io.check(at >= 0 && std::int64_t{at} + e_s7mfd::modemfd(l) <= e_s7mfd::nlmodeumfd, kSec,
                 "Conductor offset of a line-model slot: ", at);
        for (integer c = at + 1; c <= at + e_s7mfd::modemfd(l); ++c)
          io.check(in(e_s7mfd::knodemfd(c), 1, e_s0::mbus(e_s7mfd::kssmfd(l))) &&
                       in(e_s7mfd::mnodemfd(c), 1, e_s0::mbus(e_s7mfd::mssmfd(l))),
                   kSec);
      } else {
        // Both kinds share one line list, so the slot's kind must agree with the model that the
        // line section restored for this line.
        io.check(kind == e_s7::model(l), kSec, "Line-model kind of a line of the other model: ", kind);
        io.check(at >= 0 && std::int64_t{at} + e_s7::mode(l) <= e_s7::nlmodeu, kSec,
                 "Conductor offset of a line-model slot: ", at);
        for (integer c = at + 1; c <= at + e_s7::mode(l); ++c)
          io.check(in(e_s7::knode(c), 1, e_s0::mbus(e_s7::kss(l))) &&
                       in(e_s7::mnode(c), 1, e_s0::mbus(e_s7::mss(l))),
                   kSec);
      }
    }
  }
  // The slot count is not stored but derived. The line stands outside the block above, so that
  // reading a snapshot without lines sets it to 0 and does not leave an earlier value.
  if constexpr (Io::kReading) e_s7::img = all;
  constexpr std::string_view kHarm = "HARMONIC SOLUTION DATA";
  integer& h = harmimp::harm_num;
  // Like the phase-domain count, this one is always in the file, and 0 ends the section.
  io.template rec<integer>(1, [&](integer) -> integer& { return h; });
  io.check(in(h, 0, harmimp::kMaxRecords), kHarm);
  if (h >= 1) {
    io.label("!*** HARMONIC SOLUTION DATA");
    io.template rec<integer>(h, [&](integer i) -> integer& { return harmimp::harm_type(i); });
    // Stored by columns: six records of h values each, one for each node position, and not one
    // record for each harmonic record.
    for (integer c = 1; c <= 6; ++c)
      io.template rec<integer>(h, [&](integer i) -> integer& { return harmimp::harm_node(i, c); });
    io.template rec<integer>(h, [&](integer i) -> integer& { return harmimp::harm_ss(i); });
    for (integer c = 1; c <= 5; ++c)
      io.template rec<real>(h, [&](integer i) -> real& { return harmimp::harm_var(i, c); });
    // A record's component subsystem and its nodes (or, for a branch
    // record, its branch).
    for (integer i = 1; i <= h; ++i) {
      io.check(in(harmimp::harm_ss(i), 1, int2::nmat), kHarm, "Subsystem of a harmonic record: ", harmimp::harm_ss(i));
      // The same columns may hold a branch in place of a node, so the upper bound is the larger of
      // the two limits. An entry of 0 passes.
      for (integer c = 1; c <= 6; ++c)
        io.check(in(harmimp::harm_node(i, c), 0, std::max(ndde::nd1, ndde::nd15)), kHarm,
                 "Node of a harmonic record: ", harmimp::harm_node(i, c));
    }
  }
}

}  // namespace

// Writes at the unit's current position. A failure ends in write_failed(), so a return means that
// each record was accepted.
void karvo_writenetwork(const integer& unit_number) {
  NetWriter w(unit_number);
  sections(w);
}

void karvo_readnetwork(const integer& unit_number) {
  // Set before the reader takes its first record, since the records are to come straight from the
  // unit.
  snpio::cursor = SnapCursor::kDirect;
  NetReader r(unit_number);
  // Must run before the loop below, which uses the restored branch counts and currents. cbrnew has
  // no subsystem index, so a later subsystem overwrites an earlier one: with 5 and then 3
  // branches, entries 1 to 3 come from the second and 4 to 5 stay from the first.
  sections(r);
  // The tentative branch currents are a work table that the snapshot does
  // not hold, and the step's last acceptance takes an ideal branch's
  // current from it before its own current balance replaces it: it starts
  // from the restored currents, which the run that wrote the snapshot left
  // in it, subsystem after subsystem as the solution writes it.
  for (integer ss = 1; ss <= int2::nmat; ++ss)
    for (integer b = 1, nb = int2::insb(ss); b <= nb; ++b) spcial::cbrnew(b) = branches::cbr(b, ss);
}

}  // namespace karvo
