// The line interface initialisation: the reader of the "TLINES:" and
// "GLOBAL_TLINES:" sections and of the line-constants files they name, the
// Bergeron line model, and the terminal conductance of every line stamped
// into the subsystems at both of its ends.
//
// A section is a sequence of line blocks. A block in the file form starts
// with "NEBIS Line Constants" and gives the conductor count, both ends and
// the names, then the constants come from the file named by its
// "TLINE-OUTPUT-DATA" record; a block in the inline form is the constants
// themselves, with the subsystems in the first record and the nodes in
// every mode record.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/format.h"
#include "engine/input/input_support.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/input/nodemap.h"
#include "engine/base/units.h"
#include "engine/input/line_input.h"
#include "engine/lines/line_setup.h"
#include "engine/lines/line_walk.h"
#include "engine/lines/matrix_stamp.h"
#include "engine/lines/mfdtd.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

constexpr std::string_view kRoutine = "DSLINT";
using Record = FStr<200>;

// A fatal numbered message quoting the last data line (or `quoted`).
[[noreturn]] void fatal(integer number, integer i1 = 0, integer i2 = 0, integer i3 = 0) {
  outmsg(number, i1, i2, i3, 0.0, 0.0, getdum(0).view());
  karvo_quit("OUTMSG", 0);  // every number used here is fatal already
}
[[noreturn]] void fatal_quoting(const FStr<72>& quoted, integer number, integer i1 = 0, integer i2 = 0) {
  outmsg(number, i1, i2, 0, 0.0, 0.0, quoted.view());
  karvo_quit("OUTMSG", 0);
}

void check(const LineBlock& blk, const ListReader& r) {
  if (!r.ok()) line_read_failure(blk, r.status());
}

void position(const LineBlock& blk) { line_position(blk); }
void read_record(const LineBlock& blk, Record& r) { line_read_text(blk, r); }

bool starts_with_any(const Record& r, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (r.view().starts_with(w)) return true;
  return false;
}

using Totals = LineTotals;

// One Bergeron line: the constants from the first record on (which is the
// model keyword record, read again as numbers), up to the line's terminal
// conductance in e_s7::dm.
void bergeron(LineBlock& blk, Totals& t, integer line, integer record2_n, integer subsystem_base, integer node_base,
              integer position0, std::int64_t term0) {
  using namespace e_s7;
  integer n = 0;
  integer k_ss = 0;
  integer m_ss = 0;
  real flow = 0.0;
  real fhigh = -1.0;
  real length = 0.0;
  real t1 = 0.0;
  real t2 = 0.0;
  {
    unit(fnames::iunit).backspace();
    ListReader r(fnames::iunit);
    integer unused = 0;
    if (blk.file_form)
      r >> n >> unused >> unused >> unused;
    else
      r >> n >> unused >> k_ss >> m_ss;
    r >> flow >> fhigh >> length >> t1 >> t2;
    check(blk, r);
  }
  line_conductors(blk, line, n, record2_n, subsystem_base, k_ss, m_ss, position0);
  if (fhigh >= -0.5) line_read_options(blk);
  inflength(line) = blk.inflength;
  k_ss = kss(line);
  m_ss = mss(line);

  // A first record ended by "/" before Fhigh gives no frequency data (Fhigh
  // stays at its preset -1, and there are no option records): no split.
  // Otherwise the split frequency is the geometric mean of the two: with
  // Flow below Fhigh it needs Fhigh above 0.
  const bool frequencies = fhigh >= -0.5;
  if (frequencies && (flow > fhigh || (flow < fhigh && !(fhigh > 0.0)))) {
    line_name_short(blk);
    fatal(34, line);
  }
  const real dt = e_s1::delt;
  if (!frequencies || flow >= fhigh) {
    splitk(line) = 1.0;
  } else {
    const real f1 = flow <= 0.0 ? 1.0 : flow;
    const real fs = std::pow(10.0, (std::log10(f1) + std::log10(fhigh)) / 2.0);
    splitk(line) = 1.0 - std::exp(-dt * 2.0 * std::numbers::pi * fs);
  }

  line_claim(blk, term0, std::int64_t{n} * n, ndde::nd32, "TRANSFORMS", "transformation terms");
  bool default_matrix = false;
  for (integer g = 1; g <= n; ++g) {
    const integer e = position0 + g;
    const std::int64_t row = term0 + std::int64_t{g - 1} * n;
    for (integer j = 1; j <= n; ++j) ti(row + j) = 0.0;
    position(blk);
    integer local_k = 0;
    integer local_m = 0;
    real tau = 0.0;
    real zc = 0.0;
    real r_low = 0.0;
    real r_high = 0.0;
    {
      ListReader r(fnames::iunit);
      r >> local_k >> local_m >> tau >> zc >> r_low >> r_high;
      for (integer j = 1; j <= n; ++j) r >> ti(row + j);
      check(blk, r);
    }
    if (!blk.file_form) {
      const integer nk = line_end_node(blk, node_base, local_k, k_ss);
      const integer nm = line_end_node(blk, node_base, local_m, m_ss);
      if (nk < 1 || nm < 1) line_grounded_end(blk, false, line);
      knode(e) = nk;
      mnode(e) = nm;
    }

    line_travel_time(blk, tau, e, g, t.ntwbufu);

    // Lumped losses: a quarter of the series resistance at each end, half
    // in the middle; the reflections split the delayed waves with h.
    const real rq = r_low * length / 4.0;
    const real r2q = r_high * length / 4.0;
    if (!(zc + rq > 0.0) || !(zc + r2q > 0.0) || !std::isfinite(zc + rq) || !std::isfinite(zc + r2q)) {
      line_name_line(blk);
      say({"DSLINT: Line # ", line, std::string_view(", mode "), g,
           std::string_view(": the surge impedance plus a quarter of the line resistance")});
      say({"(Zc + R length/4 and Zc + R2 length/4) must be positive:", zc + rq, zc + r2q});
      fatal(37);
    }
    a0y(e) = 1.0 / (zc + rq);
    const real h = (zc - rq) / (zc + rq);
    fk(e, 1) = (1.0 + h) / 2.0;
    fk(e, 2) = (1.0 - h) / 2.0;
    const real h2 = (zc - r2q) / (zc + r2q);
    fm(e, 1) = (1.0 + h2) / 2.0;
    fm(e, 2) = (1.0 - h2) / 2.0;

    real sum = 0.0;
    for (integer j = 1; j <= n; ++j) {
      sum += std::abs(ti(row + j));
      npolet(row + j) = 0;
    }
    if (sum < 1e-6) default_matrix = true;

    if (g == 1) shapek(1, line) = 1.0 - std::exp(t1 > 1e-10 ? -dt * 1000.0 / t1 : -dt * 1000.0);
    if (g == n && n >= 2) shapek(2, line) = t2 > 1e-10 ? 1.0 - std::exp(-dt * 1000.0 / t2) : 1.0;
    npolea(e) = 0;
    npolez(e) = 0;
  }
  t.ntermtu = term0 + std::int64_t{n} * n;

  if (default_matrix) {
    // Mode 1 the same on every conductor, mode j the difference between
    // conductor j-1 and the mean of the conductors after it; columns of unit
    // length, so that the matrix is orthonormal.
    for (integer j = 1; j <= n; ++j) {
      real norm = 0.0;
      for (integer i = 1; i <= n; ++i) {
        real v = 0.0;
        if (j == 1 || j == i + 1)
          v = 1.0;
        else if (j <= i)
          v = -1.0 / (n - j + 1);
        ti(term0 + std::int64_t{i - 1} * n + j) = v;
        norm += v * v;
      }
      norm = std::sqrt(norm);
      if (norm > 1e-30)
        for (integer i = 1; i <= n; ++i) ti(term0 + std::int64_t{i - 1} * n + j) /= norm;
    }
  }

  modal_conductance(n, position0, term0);
}

// karvo_dslintssn for the line block blk (nullptr: none known), whose name
// line comes before each report.
void map_line_subsystems(const LineBlock* blk, integer subsystem_base, integer& k_ss, integer& m_ss) {
  const auto name_line = [&] {
    if (blk != nullptr) line_name_line(*blk);
  };
  if (!(fnames::section == "TLINES:")) return;
  if (k_ss > 0 && m_ss > 0) {
    // The page's local numbers must lie in the subsystem map.
    for (integer local : {k_ss, m_ss})
      if (std::int64_t{subsystem_base} + local > nebisv3::subs.size()) {
        name_line();
        say({"ERROR: DSLINT: Subsystem number ", local, std::string_view(" in TLine data is not in the subsystem map")});
        karvo_quit("DSLINTSSN", 1);
      }
    k_ss = nebisv3::subs(subsystem_base + k_ss);
    m_ss = nebisv3::subs(subsystem_base + m_ss);
  } else if (k_ss == 0 || m_ss == 0) {
    name_line();
    say({"ERROR: DSLINT: Zero subsystem number in TLine data"});
    karvo_quit("DSLINTSSN", 1);
  }
  for (integer ss : {k_ss, m_ss}) {
    // karvo_checkssn reports a subsystem outside 1 ... nmat.
    if (ss < 1 || ss > int2::nmat) name_line();
    karvo_checkssn(ss);
  }
}

// Records 2 to 6 of the file form: the conductor count, both ends and the
// names; opens the constants file. Returns n.
integer file_records(LineBlock& blk, integer node_base, integer subsystem_base, integer lines_before, integer& k_ss,
                     integer& m_ss, std::string& name) {
  integer n = 0;
  position(blk);
  {
    ListReader r(fnames::iunit);
    integer unused = 0;
    r >> n >> unused;
    check(blk, r);
  }
  const FStr<72> rec2 = fnames::dumlin;
  // The count bounds the node lists below: it is tested before any node is
  // stored.
  if (n < 0 || n > ndde::nd5) {
    line_name_line(blk);
    fatal_quoting(rec2, 31, ndde::nd5, lines_before);
  }
  integer* kn = &e_tlint::knodet(1);
  integer* mn = &e_tlint::mnodet(1);
  FStr<72> rec[2];
  for (int end = 0; end < 2; ++end) {
    position(blk);
    ListReader r(fnames::iunit);
    r >> (end == 0 ? k_ss : m_ss);
    for (integer i = 0; i < n; ++i) r >> (end == 0 ? kn : mn)[i];
    check(blk, r);
    rec[end] = fnames::dumlin;
  }
  Record r5;
  position(blk);
  read_record(blk, r5);
  if (r5.view().starts_with("TLINE-INPUT-DATA")) name = std::string(r5.view().substr(18));

  Record r6;
  position(blk);
  read_record(blk, r6);
  // Without the constants file the rest of the line cannot be read: the
  // block is refused rather than read on in the data file.
  if (!r6.view().starts_with("TLINE-OUTPUT-DATA")) line_data_error(blk);
  const std::string_view field = r6.view().substr(18);
  const std::size_t dot = field.find('.');
  blk.message_name = "'" + std::string(field.substr(0, dot)) + "'";
  std::string_view file = field;
  while (!file.empty() && file.front() == ' ') file.remove_prefix(1);
  while (!file.empty() && file.back() == ' ') file.remove_suffix(1);
  if (file.size() > 72) {
    line_name_line(blk);
    say({"DSLINT: The line-constants file name is longer than 72 characters:"});
    say({file});
    karvo_quit(kRoutine, 1);
  }
  // The ends are checked once the records that name the line are read, so
  // that every report names it; the node reports quote record 4, the last
  // record of the ends.
  const FStr<72> last_read = fnames::dumlin;
  fnames::dumlin = rec[1];
  map_line_subsystems(&blk, subsystem_base, k_ss, m_ss);
  if (k_ss < 1 || k_ss > ndde::nd2) {
    line_name_line(blk);
    fatal_quoting(rec[0], 32, lines_before + 1);
  }
  if (m_ss < 1 || m_ss > ndde::nd2) {
    line_name_line(blk);
    fatal_quoting(rec[1], 33, lines_before + 1);
  }
  for (integer i = 0; i < n; ++i) {
    kn[i] = line_end_node(blk, node_base, kn[i], k_ss);
    mn[i] = line_end_node(blk, node_base, mn[i], m_ss);
    if (kn[i] < 1 || mn[i] < 1) line_grounded_end(blk, true, lines_before + 1);
  }

  fnames::dumlin = last_read;
  fnames::filename = file;
  karvo_openfile1(1);
  return n;
}

}  // namespace

bool in_line_section() { return fnames::section == "TLINES:" || fnames::section == "GLOBAL_TLINES:"; }

integer line_model_of(const Record& r) {
  if (starts_with_any(r, {"FRE-DEP", "Fre-Dep", "fre-dep"})) return 1;
  if (starts_with_any(r, {"FRE-PHASE", "Fre-Phase", "fre-phase"})) return 2;
  if (starts_with_any(r, {"MFDTD", "mfdtd"})) return 3;
  return 0;
}

void line_model_needs_file(integer model) {
  say({model == 2 ? std::string_view("A phase-domain line (FRE-PHASE) is read from its line-constants file only:")
                  : std::string_view("An FDTD line (MFDTD) is read from its line-constants file only:")});
  say({"give it as a \"NEBIS Line Constants\" block naming that file, not inline."});
  fatal(37);
}

NextRecord line_next_record() {
  // A file that ends where a record is due is told apart from a keyword
  // there before the line reader would stop on it.
  {
    Unit& u = unit(fnames::iunit);
    std::string next;
    if (!u.read_record(next) && !u.read_failed()) return NextRecord::kEndOfFile;
    if (!u.read_failed()) u.backspace();
  }
  rdcmnt();
  if (input_support::at_data_line()) return NextRecord::kData;
  const bool end_mark =
      fnames::section == "ENDPAGE:" || fnames::section == "ENDFILE:" || fnames::section == "ENDCASE:";
  return end_mark ? NextRecord::kEndMark : NextRecord::kKeyword;
}

bool line_option(const Record& r, bool& noint, bool& inflength) {
  if (starts_with_any(r, {"NOINT", "noint", "NoInt", "Noint"})) {
    noint = true;
    return true;
  }
  if (starts_with_any(r, {"INFLENGTH", "inflength", "InfLength", "Inflength"})) {
    inflength = true;
    return true;
  }
  return false;
}

void line_step_back() { unit(fnames::iunit).backspace(); }

integer line_end_node(const LineBlock& blk, integer base, integer local, integer ss) {
  integer node = 0;
  karvo_node(base, local, node);
  if (node > e_s0::mbus(ss)) {
    line_name_line(blk);
    fatal(38, node, ss, e_s0::mbus(ss));
  }
  return node;
}

void line_grounded_end(const LineBlock& blk, bool file_records, integer line_number) {
  line_name_line(blk);
  say({"DSLINT: ERROR!"});
  say({"Invalid Node Numbers at terminations of a"});
  say({"Transmission Line or Cable!"});
  say({"If you want a line or cable connection to"});
  if (file_records) {
    say({"be grounded, use a small resistance (do not"});
    say({"connect a line/cable directly to ground)!"});
  } else {
    say({"be grounded, use a small resistance (do"});
    say({"not connect a line/cable directly"});
    say({"to ground)!"});
  }
  fatal(39, line_number);
}

void line_position(const LineBlock& blk) {
  const NextRecord next = line_next_record();
  // A file that ends where a record of the block is due: numbered message
  // 4, as for every record read directly.
  if (next == NextRecord::kEndOfFile) line_read_failure(blk, ReadStatus::kEndOfFile);
  if (next != NextRecord::kData) line_data_error(blk);
}

void line_read_text(const LineBlock& blk, FStr<200>& r) {
  const ReadStatus s = fread(fnames::iunit, "(A200)", {r});
  if (s != ReadStatus::kOk) line_read_failure(blk, s);
}

void line_read_failure(const LineBlock& blk, ReadStatus s) {
  line_name_line(blk);
  fatal(s == ReadStatus::kEndOfFile ? 4 : 37);
}

void line_fatal(integer number, integer i1, integer i2, integer i3) { fatal(number, i1, i2, i3); }

void line_conductors(const LineBlock& blk, integer line, integer n, integer record2_n, integer subsystem_base,
                     integer k_ss, integer m_ss, integer position0) {
  if (blk.file_form) {
    if (n != record2_n) {
      line_conductor_count_report(blk);
      line_data_error(blk);
    }
    line_claim(blk, position0, n, ndde::nd36, "NUMMODES", "conductor positions");
    for (integer i = 1; i <= n; ++i) {
      e_s7::knode(position0 + i) = e_tlint::knodet(i);
      e_s7::mnode(position0 + i) = e_tlint::mnodet(i);
    }
    return;
  }
  if (n < 0 || n > ndde::nd5) fatal(31, ndde::nd5, line);
  karvo_dslintssn(subsystem_base, k_ss, m_ss);
  if (k_ss < 1 || k_ss > ndde::nd2) fatal(32, line);
  if (m_ss < 1 || m_ss > ndde::nd2) fatal(33, line);
  e_s7::kss(line) = k_ss;
  e_s7::mss(line) = m_ss;
  e_s7::mode(line) = n;
  line_claim(blk, position0, n, ndde::nd36, "NUMMODES", "conductor positions");
}

void line_constants_error(const LineBlock& blk, std::string_view text) {
  line_name_line(blk);
  say({text});
  fatal(37);
}

// Option records: any number of "NOINT" and "INFLENGTH" records; the first
// other record is read again as the next record of the layout.
void line_read_options(LineBlock& blk) {
  line_option_records([&] { position(blk); }, [&](Record& r) { read_record(blk, r); }, blk.noint, blk.inflength);
}

void line_conductor_count_report(const LineBlock& blk) {
  const std::string stars(35, '*');
  for (std::string_view s :
       {std::string_view(stars), std::string_view("ERROR: DSLINT Transmission Line Data"),
        std::string_view("The number of electrical connections"),
        std::string_view("specified in the NEBIS Circuit Data File"),
        std::string_view("does not match the number of conductors"),
        std::string_view("specified in the Line/Cable Constants Sub-Page!"), std::string_view(" "),
        std::string_view("Overhead Line Notes:"), std::string_view("- Make sure you have the correct number of"),
        std::string_view("  tower components on the Tline sub-page."),
        std::string_view("- Remember ground wires are eliminated and do"),
        std::string_view("  not have electrical connections."), std::string_view(" "),
        std::string_view("Underground Coax Cable Notes:"), std::string_view("- Make sure you have the correct number of"),
        std::string_view("  coax cable components on the Cable sub-page."),
        std::string_view("- If the last layer in a cable is either a"),
        std::string_view("  sheath or an armour, this layer is eliminated"),
        std::string_view("  and does not have electrical connections."),
        std::string_view("- If the last layer in a cable is either"),
        std::string_view("  insulator # 2 or 3, this layer is eliminated"),
        std::string_view("  only if you have selected the option entitled"),
        std::string_view("  Ground Last Metallic Layer."), std::string_view("- If a layer is grounded, ensure the"),
        std::string_view("  corresponding connection to the electrical"),
        std::string_view("  circuit is also eliminated.")})
    say({s});
  say({"Line/Cable Name: ", std::string_view(blk.message_name)});
  say({std::string_view(stars)});
}

void modal_conductance(integer n, integer position0, std::int64_t term0) {
  using namespace e_s7;
  // D = Ti diag(a0y) Ti^T: dn = Ti diag(a0y), dm = dn Ti^T.
  for (integer i = 1; i <= n; ++i)
    for (integer k = 1; k <= n; ++k) dn(i, k) = ti(term0 + std::int64_t{i - 1} * n + k) * a0y(position0 + k);
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) {
      real s = 0.0;
      for (integer k = 1; k <= n; ++k) s += dn(i, k) * ti(term0 + std::int64_t{j - 1} * n + k);
      dm(i, j) = s;
    }
}

void line_name_line(const LineBlock& blk) {
  if (blk.file_form) say({"Line/Cable Name: ", std::string_view(blk.message_name)});
}

void line_name_short(const LineBlock& blk) {
  if (blk.file_form) say({"Line Name: ", std::string_view(blk.message_name)});
}

void line_data_error(const LineBlock& blk) {
  line_name_line(blk);
  fatal(37);
}

void line_claim(const LineBlock& blk, std::int64_t used, std::int64_t more, integer limit, std::string_view key,
                std::string_view what) {
  if (used + more <= limit) return;
  line_name_line(blk);
  say({"DSLINT: The lines need ", std::to_string(used + more), std::string_view(" "), what});
  say({"but only ", limit, std::string_view(" have been dimensioned ("), key, std::string_view(")")});
  karvo_quit(kRoutine, 1);
}

void line_short_travel(const LineBlock& blk, real us, bool phase) {
  auto text = [](real v) {
    std::string s = fformat("(G23.16)", {v}).front();
    const std::size_t a = s.find_first_not_of(' ');
    const std::size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  if (us < e_s7::tstepmin) e_s7::tstepmin = us;
  e_s7::ntldtwarn -= 1;
  karvo_warn(0, 0, 2, "Time step is too large for the tline/cable " + blk.message_name + ". ");
  karvo_warn(0, 0, -1, "Reduce the time step to " + text(us) + " [us] or less, or Use pi section models.");
  if (e_s7::ntldtwarn == 0) {
    if (phase) {
      karvo_warn(0, 0, 3, "For better accuracy, make time step less than ");
      karvo_warn(0, 0, 0, "1/10th of the shortest travel time which is " + text(e_s7::tstepmin) + " [us].");
    } else {
      karvo_warn(0, 0, 3, "For better accuracy, make time step less than");
      karvo_warn(0, 0, 0, " 1/10th of the shortest travel time which is " + text(e_s7::tstepmin) + " [us].");
    }
    if (e_s7::tldterr != 0) {
      karvo_warn(0, 0, -1, " Aborting due to time step being too large.");
      karvo_quit(kRoutine, 0);
    }
    karvo_warn(0, 0, -1, " Continuing with travel time(s) adjusted to one time step.");
  }
}

void line_travel_time(const LineBlock& blk, real tau_ms, integer pos, integer mode_number, std::int64_t& slots) {
  const real dt = e_s1::delt;
  real u = tau_ms * 0.001 / dt;
  if (!std::isfinite(u)) {
    line_name_line(blk);
    say({"DSLINT: Invalid travel time: ", tau_ms});
    fatal(37);
  }
  if (u < 1.0) {
    line_short_travel(blk, u * dt * 1e6, false);
    u = 1.0;
  }
  if (blk.inflength) u = 1.0;
  // The buffer length must be a 32-bit count.
  if (u >= static_cast<real>(std::numeric_limits<integer>::max())) {
    line_name_line(blk);
    say({"DSLINT: The travel time of mode ", mode_number, std::string_view(" is too long for the time step: "), u,
         std::string_view(" steps")});
    fatal(37);
  }
  integer nt = 0;
  real fnt = 0.0;
  if (blk.noint || blk.inflength) {
    nt = static_cast<integer>(std::round(u));
  } else {
    nt = static_cast<integer>(u);
    fnt = u - nt;
  }
  if (blk.inflength) fnt = 0.0;
  e_s7::nt(pos) = nt;
  e_s7::fnt(pos) = fnt;
  slots += nt;
  if (slots > ndde::nd31) {
    line_name_line(blk);
    fatal(36, nt, mode_number, ndde::nd31);
  }
}

void karvo_dslintssn(const integer& subsystem_base, integer& k_ss, integer& m_ss) {
  map_line_subsystems(nullptr, subsystem_base, k_ss, m_ss);
}

void dslint(const integer& page_base, const integer& subsystem_base) {
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  rdcmnt();
  if (!in_line_section()) return;
  fnames::dumlin = "";

  Totals t;
  t.line = e_s7::line;
  t.lineph = e_s7ph::lineph;
  t.linemfd = e_s7mfd::linemfd;
  t.nlmodeu = e_s7::nlmodeu;
  t.ntermtu = e_s7::ntermtu;
  t.ntwbufu = e_s7::ntwbufu;
  t.npolzu = e_s7::npolzu;
  t.npolau = e_s7::npolau;
  t.npoltu = e_s7::npoltu;
  t.nlmodeuph = e_s7ph::nlmodeuph;
  t.nlmodeumfd = e_s7mfd::nlmodeumfd;
  const Totals entry = t;

  while (true) {
    LineBlock blk;
    const integer position0 = static_cast<integer>(t.nlmodeu);
    const std::int64_t term0 = t.ntermtu;
    std::string name;

    position(blk);
    Record first;
    read_record(blk, first);
    blk.file_form = first.view().starts_with("NEBIS Line Constants");
    integer n = 0;
    integer k_ss = 0;
    integer m_ss = 0;
    const integer constants_unit = fnames::iunit + 1;
    Record keyword = first;
    if (blk.file_form) {
      n = file_records(blk, page_base, subsystem_base, t.line, k_ss, m_ss, name);
      position(blk);
      read_record(blk, keyword);
    }

    const integer model = line_model_of(keyword);
    // Phase-domain and FDTD lines are given only in the file form: inline
    // their conductor count is still 0.
    if ((model == 2 || model == 3) && !blk.file_form) line_model_needs_file(model);

    const integer img = ++e_s7::img;
    const FArray<integer, 1>* knodes = &e_s7::knode;
    const FArray<integer, 1>* mnodes = &e_s7::mnode;
    integer offset = position0;
    integer k_end = 0;
    integer m_end = 0;
    if (model == 3) {
      mfdtd_conductors(blk, keyword, n);
      const integer lmfd = ++t.linemfd;
      if (lmfd > ndde::nd53) {
        line_name_short(blk);
        fatal(30, ndde::nd53);
      }
      if (img > ndde::nd58) {
        line_name_short(blk);
        fatal(30, ndde::nd58);
      }
      offset = static_cast<integer>(t.nlmodeumfd);
      line_claim(blk, offset, n, ndde::nd54, "NUMMODES-MFDTD", "FDTD conductor positions");
      e_s7mfd::kssmfd(lmfd) = k_ss;
      e_s7mfd::mssmfd(lmfd) = m_ss;
      e_s7mfd::modemfd(lmfd) = n;
      e_s7mfd::inflengthmfd(lmfd) = false;
      e_s7mfd::tlnamemfd(lmfd) = name;
      e_s7::linemodel(img, 1) = model;
      e_s7::linemodel(img, 2) = lmfd;
      e_s7::linemodel(img, 3) = offset;
      for (integer i = 1; i <= n; ++i) {
        e_s7mfd::knodemfd(offset + i) = e_tlint::knodet(i);
        e_s7mfd::mnodemfd(offset + i) = e_tlint::mnodet(i);
      }
      mfdtd(blk, lmfd, n, name);
      knodes = &e_s7mfd::knodemfd;
      mnodes = &e_s7mfd::mnodemfd;
      k_end = k_ss;
      m_end = m_ss;
      t.nlmodeumfd = offset + n;
    } else if (model == 2) {
      const integer lph = ++t.lineph;
      frephase_conductors(blk, lph, n);
      if (lph > ndde::nd41) {
        line_name_short(blk);
        fatal(30, ndde::nd41);
      }
      if (img > ndde::nd58) {
        line_name_short(blk);
        fatal(30, ndde::nd58);
      }
      offset = static_cast<integer>(t.nlmodeuph);
      e_s7ph::kssph(lph) = k_ss;
      e_s7ph::mssph(lph) = m_ss;
      e_s7ph::modeph(lph) = n;
      e_s7ph::inflengthph(lph) = false;
      e_s7ph::tlnameph(lph) = name;
      e_s7::linemodel(img, 1) = model;
      e_s7::linemodel(img, 2) = lph;
      e_s7::linemodel(img, 3) = offset;
      line_claim(blk, offset, n, ndde::nd42, "NUMMODES-PH", "phase-domain conductor positions");
      for (integer i = 1; i <= n; ++i) {
        e_s7ph::knodeph(offset + i) = e_tlint::knodet(i);
        e_s7ph::mnodeph(offset + i) = e_tlint::mnodet(i);
      }
      frephase(blk, lph, n);
      knodes = &e_s7ph::knodeph;
      mnodes = &e_s7ph::mnodeph;
      k_end = k_ss;
      m_end = m_ss;
      t.nlmodeuph = offset + n;
    } else {
      const integer line = ++t.line;
      if (line > ndde::nd6) {
        line_name_short(blk);
        fatal(30, ndde::nd6);
      }
      // Every line of any model has its row of the model table and its
      // conductance matrix.
      if (img > ndde::nd58) {
        line_name_short(blk);
        fatal(30, ndde::nd58);
      }
      e_s7::kss(line) = k_ss;
      e_s7::mss(line) = m_ss;
      e_s7::mode(line) = n;
      e_s7::inflength(line) = false;
      e_s7::tlname(line) = name;
      e_s7::model(line) = model;
      e_s7::linemodel(img, 1) = model;
      e_s7::linemodel(img, 2) = line;
      e_s7::linemodel(img, 3) = position0;
      if (model == 1)
        fredep(blk, t, line, n, subsystem_base, page_base, position0, term0);
      else
        bergeron(blk, t, line, n, subsystem_base, page_base, position0, term0);
      n = e_s7::mode(line);
      t.nlmodeu = position0 + n;
      k_end = e_s7::kss(line);
      m_end = e_s7::mss(line);
    }

    if (blk.file_form && fnames::iunit == constants_unit) karvo_closefile();

    // Stamp into both ends, keep the matrix.
    for (integer end = 1; end <= 2; ++end) {
      const integer ss = end == 1 ? k_end : m_end;
      integer* nodes = &e_tlint::knodet(1);
      for (integer i = 1; i <= n; ++i) nodes[i - 1] = end == 1 ? (*knodes)(offset + i) : (*mnodes)(offset + i);
      stamp_terminal_matrix(ss, std::span<const integer>(nodes, static_cast<std::size_t>(n)), &e_s7::dm(1, 1),
                            e_s7::dm.extent(1), kRoutine);
    }
    for (integer j = 1; j <= n; ++j)
      for (integer i = 1; i <= n; ++i) e_s7::globaldm(i, j, img) = e_s7::dm(i, j);

    rdcmnt();
    if (in_line_section()) continue;

    // The section has ended: the new lines' histories start from rest.
    e_s7::line = t.line;
    e_s7ph::lineph = t.lineph;
    e_s7mfd::linemfd = t.linemfd;
    for (std::int64_t q = entry.npolau + 1; q <= t.npolau; ++q) {
      e_s7::ska(q) = 0.0;
      e_s7::sma(q) = 0.0;
    }
    for (std::int64_t e = entry.nlmodeu + 1; e <= t.nlmodeu; ++e) {
      e_s7::m1(e) = 1;
      e_s7::vdck(e) = 0.0;
      e_s7::vdcm(e) = 0.0;
      e_s7::ck(e) = 0.0;
      e_s7::cm(e) = 0.0;
      e_s7::ckk(e) = 0.0;
      e_s7::cmm(e) = 0.0;
    }
    for (std::int64_t q = entry.npolzu + 1; q <= t.npolzu; ++q) {
      e_s7::cky(q) = 0.0;
      e_s7::cmy(q) = 0.0;
    }
    for (std::int64_t s = entry.ntwbufu + 1; s <= t.ntwbufu; ++s) {
      e_s7::bk(s) = 0.0;
      e_s7::bm(s) = 0.0;
      e_s7::vk(s) = 0.0;
      e_s7::vm(s) = 0.0;
    }
    e_s7::ntwbufu = static_cast<integer>(t.ntwbufu);
    e_s7::ntermtu = static_cast<integer>(t.ntermtu);
    e_s7::npoltu = static_cast<integer>(t.npoltu);
    e_s7::npolau = static_cast<integer>(t.npolau);
    e_s7::npolzu = static_cast<integer>(t.npolzu);
    e_s7::nlmodeu = static_cast<integer>(t.nlmodeu);
    e_s7ph::nlmodeuph = static_cast<integer>(t.nlmodeuph);
    e_s7mfd::nlmodeumfd = static_cast<integer>(t.nlmodeumfd);
    karvo_linewalk();
    return;
  }
}

}  // namespace karvo
