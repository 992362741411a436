// The snapshot writer and its section writers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/input/readdata.h"
#include "engine/snapshot/snap_forms.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using snap_forms::form;
using snap_forms::kInteger;
using snap_forms::kReal;

// One record step of the writer: counts it and, when the failure injection
// names it, leaves the unit failed.
void step(integer unit_number) {
  snpio::written += 1;
  if (snpio::fail_at > 0 && snpio::written == snpio::fail_at) unit(unit_number).bind(nullptr, &snpio::failed_stream);
}

[[noreturn]] void failed(std::string_view message, std::string_view routine);

// The routine whose records are being written, for the failure message.
struct Writer {
  std::string_view message;
  std::string_view routine;
  integer unit_number;

  void check(bool ok) const {
    if (!ok) failed(message, routine);
  }
  // A list record.
  void list(std::initializer_list<FValue> values) const {
    step(unit_number);
    check(write_free(unit_number, values));
  }
  void empty() const {
    step(unit_number);
    check(unit(unit_number).write_record(""));
  }
  void format(std::string_view fmt, std::initializer_list<FValue> values) const {
    step(unit_number);
    check(fwrite(unit_number, fmt, values));
  }
  // A value record of values 1 ... n of a table in its form (an empty line
  // when n is 0); n must not pass the table's end.
  template <class T>
  void values(const FArray<T, 1>& table, integer n, std::string_view fmt, integer first = 0,
              bool with_first = false) const {
    step(unit_number);
    if (n > 0 && (!table.allocated() || n > table.extent(1))) check(false);
    std::vector<FValue> v;
    v.reserve(static_cast<std::size_t>(n) + 1);
    if (with_first) v.emplace_back(first);
    for (integer k = 1; k <= n; ++k) v.emplace_back(table(k));
    if (v.empty()) {
      check(unit(unit_number).write_record(""));
    } else {
      check(fwrite(unit_number, fmt, std::span<const FValue>(v.data(), v.size())));
    }
  }
};

[[noreturn]] void failed(std::string_view message, std::string_view routine) {
  say({message});
  karvo_quit(routine, 0);
}

const Writer snap_writer(integer u) { return Writer{"Error occurred while writing snap file", "WRITESNP", u}; }

template <class T>
void storage_kind(const Writer& w, std::string_view label, int n, const FArray<T, 1>& table) {
  const integer count = ndde::e_ndim(n);
  if (count < 1) return;
  if (count > ndde::nd(n)) w.check(false);
  w.list({label, count});
  w.values(table, count, form<T>());
}

// The next snapshot time after a scheduled snapshot: on by whole intervals
// until it lies beyond the present step (an interval below the time step
// would otherwise leave it behind the run and stop all later snapshots).
void advance_snapshot_time() {
  const real limit = e_s1::time + 0.5 * e_s1::delt;
  if (!(snpdat::snpinc > 0.0)) {
    snpdat::tsnap = std::numeric_limits<real>::max();
    return;
  }
  real next = snpdat::tsnap + snpdat::snpinc;
  if (next <= limit) next = snpdat::tsnap + (std::floor((limit - snpdat::tsnap) / snpdat::snpinc) + 1.0) * snpdat::snpinc;
  while (next <= limit) next += snpdat::snpinc;
  snpdat::tsnap = next;
}

}  // namespace

void snpio::reset_state() {
  fail_at = 0;
  written = 0;
}

void karvo_writeline(const integer& unit_number) {
  step(unit_number);
  if (!fwrite(unit_number, "('!=======================================================')", {}))
    failed("Error occurred while writing to UNIT=" + std::to_string(unit_number), "WRITELINE");
}

void karvo_writesubsysdim(const integer& unit_number) {
  const Writer w{"Error occurred while writing subsystem parameters to file", "WRITESSYSDIM", unit_number};
  w.empty();
  w.list({std::string_view("SUBSYSDIM:")});
  w.values(e_s0::ssdim, ndde::nd2, kInteger, ndde::nd2, true);
  w.empty();
}

void karvo_writestors() {
  const Writer w{"Error occurred while writing STORs to file", "WRITESTORS", fnames::iunit};
  w.empty();
  storage_kind(w, "!STOL:", 23, nebisv3::stol);
  storage_kind(w, "!STOI:", 24, nebisv3::stoi);
  storage_kind(w, "!STOF:", 25, nebisv3::stof);
  storage_kind(w, "!STOC:", 26, nebisv3::stoc);
  storage_kind(w, "!STOR:", 10, e_s2::stor);
  storage_kind(w, "!STORL:", 27, storage::storl);
  storage_kind(w, "!STORI:", 28, storage::stori);
  storage_kind(w, "!STORF:", 29, storage::storf);
  storage_kind(w, "!STORC:", 30, storage::storc);
  storage_kind(w, "!RTCL:", 61, rt_config::rtcl);
  storage_kind(w, "!RTCI:", 62, rt_config::rtci);
  storage_kind(w, "!RTCF:", 63, rt_config::rtcf);
  storage_kind(w, "!RTCC:", 64, rt_config::rtcc);
  storage_kind(w, "!STXFRL:", 51, storage::stxfrl);
  storage_kind(w, "!STXFRI:", 52, storage::stxfri);
  storage_kind(w, "!STXFRF:", 59, storage::stxfrf);
  storage_kind(w, "!STXFRC:", 60, storage::stxfrc);
  storage_kind(w, "!PGB:", 13, e_s4::pgb);
  // The run-time configuration blocks the engine claims again in every
  // step, only for a case that holds any: a snapshot start has no
  // configuration pass to hold them anew.
  const integer held = std::min<integer>(ndde::e_ndim(63), rt_config::rtcf_held.allocated()
                                                               ? static_cast<integer>(rt_config::rtcf_held.extent(1))
                                                               : 0);
  for (integer k = 1; k <= held; ++k)
    if (rt_config::rtcf_held(k) != 0) {
      storage_kind(w, "!RTCFHELD:", 63, rt_config::rtcf_held);
      break;
    }
  w.empty();
}

void karvo_writemap() {
  const Writer w{"Error occurred while writing Node Map to file", "WRITEMAP", fnames::iunit};
  using ndde::e_ndim;
  w.list({std::string_view("! MAP ")});
  w.values(nebisv3::node, e_ndim(21), "(15( I11, 1X))");
  w.values(nebisv3::subs, e_ndim(7), "(15( I11, 1X))");
  w.values(radiolinks::tx, e_ndim(37), kReal);
  w.values(radiolinks::txrx, e_ndim(38), "(15( I11, 1X))");
  w.values(nebisv3::cx, e_ndim(16), kReal);
  w.values(nebisv3::cxmap, e_ndim(17), "(15( I11, 1X))");
  w.list({std::string_view("! MPGBS: "), outppp::mplt});
  w.values(outppp::mpgbi, outppp::mplt, "(15( I11, 1X))", outppp::mplt, true);
  w.list({std::string_view("! PGBNAME: "), outppp::jplt});
  if (outppp::jplt > 0 && (!outppp::pgbname.allocated() || outppp::jplt > outppp::pgbname.extent(1))) w.check(false);
  for (integer k = 1; k <= outppp::jplt; ++k) {
    step(w.unit_number);
    w.check(unit(w.unit_number).write_record(outppp::pgbname(k).trim()));
  }
  w.empty();
}

namespace {

// The page storage, node map entries, page instances and control values a
// step uses: a case may use more than its "DIMENSIONS:" section names (the
// limits have head-room), and the snapshot must hold all of it, or the
// restored pages would find their storage short and the restart would lose
// their state. Only counts below what a step uses are raised: the map
// update of a snapshot start compares the recorded counts with the map
// file's, so a count the map file names stays as it is whenever it is
// enough. The run that writes the snapshot goes on with its own table.
class CountsInUse {
 public:
  CountsInUse() {
    const std::pair<int, integer> used[] = {
        {23, nebisv3::nstol}, {24, nebisv3::nstoi}, {25, nebisv3::nstof}, {26, nebisv3::nstoc},
        {21, nebisv3::nnode}, {22, nebisv3::ntxfr}, {16, nebisv3::ncx}};
    for (const auto& [k, n] : used) {
      if (n <= ndde::e_ndim(k) || n > ndde::nd(k)) continue;
      saved_[n_++] = {k, ndde::e_ndim(k)};
      ndde::e_ndim(k) = n;
    }
  }
  ~CountsInUse() {
    for (int k = 0; k < n_; ++k) ndde::e_ndim(saved_[k].first) = saved_[k].second;
  }
  CountsInUse(const CountsInUse&) = delete;
  CountsInUse& operator=(const CountsInUse&) = delete;

 private:
  std::pair<int, integer> saved_[7];
  int n_ = 0;
};

void write_sections(integer u) {
  const Writer w = snap_writer(u);
  const CountsInUse counts;
  w.format("('! KARVO SNAP-SHOT - Version, Time, Delt')", {});
  w.format(snap_forms::kVersionLine, {versin::version, e_s1::time, e_s1::delt});
  w.format("('! ',A60)", {assorc::title.sub(1, 60)});
  karvo_writeline(u);

  // The dimension and parameter writers write their own records; a failed
  // record of the dimension report shows on the unit's flush.
  step(u);
  karvo_writedim(u);
  w.check(unit(u).flush());
  step(u);
  karvo_writeparm(u, snap_forms::kParameter);
  karvo_writesubsysdim(u);
  karvo_writestors();
  karvo_writemap();
  w.list({std::string_view("MAP_UPDATE:")});
  w.list({fnames::mapname.view()});
  if (int2::nmat != 0) karvo_writenetwork(u);
  karvo_writeline(u);
  w.list({std::string_view("! End of Snap-shot")});
}

}  // namespace

void karvo_writesnap() {
  snpio::written = 0;
  integer mode = 3;
  karvo_snapfile(mode);
  const integer u = fnames::iunit;
  const std::string temporary = unit(u).path();
  const FStr<34> name(fnames::filename.sub(1, 34));
  const std::string target = file_path(name.view());
  try {
    write_sections(u);
    // Only a complete, closed file takes the snapshot's name.
    const bool closed = unit(u).close_checked();
    fnames::iunit = u - 1;
    if (!closed || std::rename(temporary.c_str(), target.c_str()) != 0) failed("Error occurred while writing snap file", "WRITESNP");
  } catch (const AbnormalStop&) {
    // The partial file is dropped and the file stack left as it was; the
    // snapshot it was to replace stays, and so does the next snapshot time.
    if (fnames::iunit == u) {
      unit(u).close();
      fnames::iunit = u - 1;
    }
    std::remove(temporary.c_str());
    throw;
  }
  if (snpdat::rtsnap == 0) advance_snapshot_time();
  fwrite(kvoio::iout, "('Snapshot: Time: ',G15.8,'  File: ', A34)", {e_s1::time, name.view()});
}

}  // namespace karvo
