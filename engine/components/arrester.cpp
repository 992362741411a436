// Metal-oxide surge arrester: segment table, segment choice at the step,
// the V-I characteristic readers and the energy accessor.
#include "engine/components/arrester.h"

#include <array>
#include <cmath>
#include <string>

#include "engine/base/format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/base/utilities.h"
#include "engine/input/input_support.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/network/network.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

using namespace arrester_layout;

constexpr std::string_view kClassicName = "VZNO50      ";
constexpr std::string_view kConfiguredName = "ARRESTERZNO ";

using Points = std::array<real, kMaxPoints>;

constexpr std::array<real, 11> kDefaultV = {1.1, 1.6, 1.7, 1.739, 1.777, 1.815, 1.853, 1.881, 1.91, 1.948, 3.2};
constexpr std::array<real, 11> kDefaultI = {0.001, 0.01, 0.1, 0.2, 0.38, 0.65, 1.11, 1.5, 2.0, 2.8, 200.0};

real positive_or_one(real x) { return x > 0.0 ? x : 1.0; }

// The number of leading points whose current and voltage are both positive.
integer count_points(const real* i, const real* v) {
  integer n = 0;
  while (n < kMaxPoints && i[n] > 0.0 && v[n] > 0.0) ++n;
  return n;
}

// Writes the segment table of n points (scaled to kA and kV) into the
// block and registers the branch. Equal successive currents or voltages
// (an infinite or zero segment conductance) are refused.
void build_table(integer ss, integer br, const Loc<real>& blk, integer base, integer n, const real* i,
                 const real* v, real iscale, real vscale, integer in_service) {
  real ip = 0.0;
  real vp = 0.0;
  for (integer k = 1; k <= n; ++k) {
    const real ik = i[k - 1] * iscale;
    const real vk = v[k - 1] * vscale;
    if (std::abs(ip - ik) < 1e-20 || std::abs(vp - vk) < 1e-20)
      outmsg(446, ss, branches::ief(br, ss), branches::iet(br, ss), 0.0, 0.0, "");
    const real g = (ik - ip) / (vk - vp);
    blk(kTable + k) = g;
    blk(kTable + n + k) = ((vk + vp) - (ik + ip) / g) / 2.0;
    blk(kTable + 2 * n + k) = vp;
    if (k == n) blk(kTable + 3 * n + 1) = vk;
    ip = ik;
    vp = vk;
  }
  harmimp::branch_r(br, ss) = 1.0 / blk(kTable + 1);
  branches::ebrof(br, ss) = n;
  branches::geqof(br, ss) = base + kTable;
  blk(kLast) = base + stor_count(n);
  blk(kLastUpdate) = 0.0;
  blk(kInService) = in_service;
}

enum class Form { kClassic, kConfigured };

// One call after the block is claimed and, at time zero, built: the
// segment at the step, or the first segment out of service.
void run_arrester(integer ss, integer br, const Loc<real>& blk, integer base, integer n, integer in_service_arg,
                  Form form) {
  integer in_service = 0;
  if (e_s1::onstep) {
    in_service = in_service_arg;
    blk(kInService) = in_service;
  } else {
    in_service = nint(blk(kInService));
  }
  int1::xstor(br, ss) = 1.5;
  if (!e_s1::onstep) return;
  Loc<integer> entry = claim_stori(kStori);
  if (e_s1::timezero) {
    entry(2) = base;
    branches::thisbr(br, ss) = storage::nstori - kStori;
  }
  const integer t = kTable;
  if (in_service == 1) {
    int1::iorv(br, ss) = 5;
    const real v = vbranch(ss, br);
    const real a = std::abs(v);
    integer seg = n - 1;
    for (integer k = 1; k <= n; ++k) {
      const real hi = k < n ? blk(t + 2 * n + k + 1) : blk(t + 3 * n + 1);
      if (blk(t + 2 * n + k) <= a && a < hi) {
        seg = k - 1;
        break;
      }
    }
    const integer level = v >= 0.0 ? seg : -seg;
    // The signed level: a reversal of polarity on the same segment number
    // must take the EMF of the other sign.
    if (!e_s1::timezero && nint(branches::swlevl(br, ss)) == level) return;
    branches::geqon(br, ss) = blk(t + seg + 1);
    const real e = blk(t + n + seg + 1);
    branches::ebron(br, ss) = v >= 0.0 ? -e : e;
    karvo_turnon(ss, br, 5, static_cast<real>(level));
    if (options::interpss(ss) && !e_s1::timezero) {
      if (form == Form::kClassic) {
        say({"Arrester WARNING: Non-Interpolated Switching"});
      } else {
        karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Non-Interpolated Switching in arrester");
      }
    }
  } else {
    int1::iorv(br, ss) = 6;
    const integer p = stor_count(n);
    blk(p - 2) = 0.0;
    blk(p - 1) = 0.0;
    blk(p) = 0.0;
    blk(kLastUpdate) = e_s1::time;
    const real g1 = blk(t + 1);
    if (std::abs(g1 - branches::geq(br, ss)) > 1e-20) {
      branches::ebron(br, ss) = 0.0;
      branches::geqon(br, ss) = g1;
      karvo_turnon(ss, br, 6, 0.0);
    }
  }
}

[[noreturn]] void read_failed(std::string_view name, integer mode) {
  say({"Error while reading data"});
  karvo_quit(name, mode);
}

// The points of the V-I file named file: one point (current, voltage) per
// data line, up to "ENDFILE:" or the end of the file, at most 100. The file
// is read through the line reader, so an "INCLUDE" line reads the points of
// the file it names in its place: the end of an included file, its
// "ENDPAGE" or its "ENDFILE:" returns to the file that included it. Another
// keyword, or "ENDPAGE" in the V-I file itself, ends the list. Whatever
// ends it, every file opened here is closed again, so that the file stack
// is back where it was.
void read_vi_file(std::string_view file, Points& i, Points& v) {
  const FStr<72> saved_name = fnames::filename;
  const FStr<72> saved_section = fnames::section;
  fnames::filename = FStr<72>(file.substr(0, std::min<std::size_t>(file.size(), 72)));
  karvo_openfile();
  const integer base = fnames::iunit;
  i.fill(-1.0);
  v.fill(-1.0);
  // The next data line of the file stack above the caller's files: true
  // with the current file positioned on it, false at the end of the list.
  const auto next_data_line = [base]() {
    while (true) {
      Unit& u = unit(fnames::iunit);
      const bool included = fnames::iunit > base;
      std::string record;
      if (!u.read_record(record)) {
        if (u.read_failed()) read_failed(kConfiguredName, 1);
        if (!included) return false;
        karvo_closefile();
        continue;
      }
      const FStr<72> line(record);
      // Comment lines are passed over here: the line reader would read on
      // past them, into the end of the file.
      if (input_support::classify(line) == input_support::LineKind::kComment) continue;
      const FStr<72> w = karvo_firstwrd(line.view());
      // The line reader would close the file at its "ENDPAGE" and read on
      // in the file below: of the V-I file, that is the caller's file.
      if (w == "ENDPAGE" || w == "ENDPAGE:") {
        if (!included) return false;
        karvo_closefile();
        continue;
      }
      u.backspace();
      fnames::section = "";
      rdcmnt();
      if (fnames::section == "INCLUDE:") continue;
      if (fnames::section == "ENDFILE:" && included) {
        karvo_closefile();
        continue;
      }
      return fnames::section.is_blank();
    }
  };
  for (integer k = 0; k < kMaxPoints && next_data_line(); ++k) {
    ListReader r(fnames::iunit);
    r >> i[k] >> v[k];
    if (!r.ok()) read_failed(kConfiguredName, 1);
  }
  while (fnames::iunit >= base) karvo_closefile();
  fnames::filename = saved_name;
  fnames::section = saved_section;
}

}  // namespace

void vzno50(const integer& ss, const integer& br, const real& vscale, const real& iscale,
            const integer& in_service) {
  const integer base = e_s2::nexc;
  integer n = 0;
  if (e_s1::timezero) {
    karvo_testbrn(kClassicName, br, ss);
    karvo_testswa(kClassicName, br, ss);
    Points i{};
    Points v{};
    rdcmnt();
    {
      ListReader r(fnames::iunit);
      for (integer k = 0; k < kMaxPoints && r.ok(); ++k) r >> i[k] >> v[k];
      if (!r.ok()) read_failed(kClassicName, 1);
    }
    n = count_points(i.data(), v.data());
    const real* pi = i.data();
    const real* pv = v.data();
    if (n < 1) {
      n = static_cast<integer>(kDefaultI.size());
      pi = kDefaultI.data();
      pv = kDefaultV.data();
    }
    const Loc<real> blk = claim_stor(stor_count(n));
    build_table(ss, br, blk, base, n, pi, pv, positive_or_one(iscale), positive_or_one(vscale), in_service);
    branches::source(br, ss) = true;
    run_arrester(ss, br, blk, base, n, in_service, Form::kClassic);
    return;
  }
  n = nint(branches::ebrof(br, ss));
  const Loc<real> blk = claim_stor(stor_count(n));
  branches::source(br, ss) = true;
  run_arrester(ss, br, blk, base, n, in_service, Form::kClassic);
}

void arresterzno_cfg(const integer& ss, const integer& br, const integer& mode, const real& vscale,
                     const real& iscale, const real* currents, const real* voltages, std::string_view file) {
  karvo_testbrn(kConfiguredName, br, ss);
  karvo_testswa(kConfiguredName, br, ss);
  Points i{};
  Points v{};
  if (mode == 2) {
    read_vi_file(file, i, v);
  } else {
    for (integer k = 0; k < kMaxPoints; ++k) {
      i[k] = currents[k];
      v[k] = voltages[k];
    }
  }
  const integer n = count_points(i.data(), v.data());
  bool ordered = true;
  for (integer k = 1; k < n; ++k)
    if (i[k] <= i[k - 1] || v[k] <= v[k - 1]) ordered = false;
  if (!ordered)
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "Points of the V-I charactristic curve should be entered in ascending order");
  for (integer k = 2; k < n; ++k) {
    const real d1 = i[k] - i[k - 1];
    const real d0 = i[k - 1] - i[k - 2];
    if (d1 == 0.0 || d0 == 0.0) continue;
    if ((v[k] - v[k - 1]) / d1 > (v[k - 1] - v[k - 2]) / d0) {
      karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Successive curve segment slopes must decrease in magnitude");
    }
  }
  if (!ordered) karvo_quit(kConfiguredName, 0);
  if (n < 1) {
    // No default characteristic here: a characteristic without a point
    // cannot be simulated.
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "The V-I characteristic of the arrester has no point with positive current and voltage");
    karvo_quit(kConfiguredName, 0);
  }
  Loc<integer> count = claim_rtci(1);
  Loc<real> f = claim_rtcf(2 * n + 2);
  count(1) = n;
  f(1) = positive_or_one(iscale);
  f(2) = positive_or_one(vscale);
  for (integer k = 1; k <= n; ++k) {
    f(2 + k) = i[k - 1];
    f(2 + n + k) = v[k - 1];
  }
}

void arresterzno_exe(const integer& ss, const integer& br, const integer& in_service) {
  const integer base = e_s2::nexc;
  if (!e_s1::onstep) {
    const integer n = nint(branches::ebrof(br, ss));
    const Loc<real> blk = claim_stor(stor_count(n));
    branches::source(br, ss) = true;
    run_arrester(ss, br, blk, base, n, in_service, Form::kConfigured);
    return;
  }
  const Loc<integer> count = claim_rtci(1);
  const integer n = count(1);
  if (n < 1 || n > kMaxPoints) {
    // The configuration routine did not run for this arrester (it never
    // stores fewer than one or more than 100 points).
    say({std::string_view("ARRESTERZNO: no V-I characteristic configured for branch"), br,
         std::string_view("in subsystem"), ss});
    karvo_quit(kConfiguredName, 0);
  }
  const Loc<real> f = claim_rtcf(2 * n + 2);
  const Loc<real> blk = claim_stor(stor_count(n));
  if (e_s1::timezero) {
    Points i{};
    Points v{};
    for (integer k = 1; k <= n; ++k) {
      i[k - 1] = f(2 + k);
      v[k - 1] = f(2 + n + k);
    }
    build_table(ss, br, blk, base, n, i.data(), v.data(), f(1), f(2), in_service);
  }
  branches::source(br, ss) = true;
  run_arrester(ss, br, blk, base, n, in_service, Form::kConfigured);
}

real e_vzno50(const integer& ss, const integer& br) {
  constexpr std::string_view kName = "E_VZNO50";
  karvo_testbrn(kName, br, ss);
  // The branch's entry must be an arrester's: a zero marker, a stor base
  // whose block names the branch's segment table and ends where its first
  // location says.
  bool ok = false;
  const integer e = branches::thisbr(br, ss);
  if (e > 0 && e + 1 <= storage::stori.extent(1) && branches::switch_(br, ss) && storage::stori(e) == 0) {
    const integer b = storage::stori(e + 1);
    const real nn = branches::ebrof(br, ss);
    const integer n = nint(nn);
    if (b >= 0 && n >= 1 && n <= kMaxPoints && nn == n && branches::geqof(br, ss) == b + kTable &&
        b + stor_count(n) <= e_s2::stor.extent(1) && nint(e_s2::stor(b + kLast)) == b + stor_count(n))
      ok = true;
    if (ok) return e_s2::stor(b + stor_count(n));
  }
  say({std::string_view("E_VZNO50: no surge arrester on branch"), br, std::string_view("in subsystem"), ss});
  karvo_quit(kName, 0);
}

void vznint(const real& a1, const real& a2, const real& a3, const integer& i1, const integer& i2,
            const integer& i3, const integer& i4, const integer& i5) {
  say({std::string_view("CALL VZNINT("), a1, a2, a3, i1, i2, i3, i4, i5, std::string_view(")")});
  say({"VZNINT has been discontinued and is no longer supported."});
  say({"See Migrating to KARVO 3.1 section in on-line help."});
  karvo_quit("VZNINT      ", 0);
}

}  // namespace karvo
