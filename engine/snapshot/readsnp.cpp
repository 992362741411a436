// The snapshot reader: the version check, the snapshot start and its
// storage and map sections.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/input_support.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/input/readdata.h"
#include "engine/input/readers.h"
#include "engine/snapshot/snap_cursor.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/storage/nan_fill.h"

namespace karvo {

namespace {

using ndde::e_ndim;

// The first value of the version line, which the line reader has left
// next; the file is closed before a failure ends the simulation.
void version_value(real& version, std::string_view routine, real* time = nullptr, real* delt = nullptr) {
  ListReader r(fnames::iunit);
  r >> version;
  if (time != nullptr) r >> *time >> *delt;
  if (r.ok()) return;
  say({r.status() == ReadStatus::kError ? "KARVO: Error while reading snap file:" : "KARVO: Unexpected End_Of_File"});
  karvo_closefile();
  karvo_quit(routine, 1);
}

// One storage kind: its label, count and table.
template <class T>
void storage_kind(SnapCursor& c, std::string_view label, integer count, FArray<T, 1>& table) {
  if (count < 1) return;
  c.label(label, true);
  if (!table.allocated() || count > table.extent(1)) c.fail(true);
  c.group([&](ListReader& r) {
    for (integer k = 1; k <= count && r.ok(); ++k) r >> table(k);
  });
}

// A map-section table of n values (an empty line when n is 0).
template <class T>
void map_table(SnapCursor& c, integer n, FArray<T, 1>& table) {
  if (n < 1) {
    c.empty();
    return;
  }
  if (!table.allocated() || n > table.extent(1)) c.fail(true);
  c.group([&](ListReader& r) {
    for (integer k = 1; k <= n && r.ok(); ++k) r >> table(k);
  });
}

// The held run-time configuration blocks, a section that follows the
// output channels only in a snapshot of a case that holds any: the next
// label line is looked at, and left for the next reader when it is not
// theirs. Each block must lie inside the restored storage.
void held_rtcf_blocks(SnapCursor& c) {
  if (snpio::cursor != SnapCursor::kDirect) return;
  std::string line = c.record();
  while (line.find_first_not_of(' ') == std::string::npos) line = c.record();
  fnames::dumlin = line;
  const std::size_t start = line.find_first_not_of(' ');
  constexpr std::string_view kLabel = "!RTCFHELD:";
  if (line.compare(start, kLabel.size(), kLabel) != 0) {
    snpio::cursor = SnapCursor::kLabelTaken;
    return;
  }
  const integer count = rt_config::nrtcf - 1;
  FArray<integer, 1>& held = rt_config::rtcf_held;
  if (count < 1 || !held.allocated() || count > held.extent(1)) c.fail(true);
  c.group([&](ListReader& r) {
    for (integer k = 1; k <= count; ++k) r >> held(k);
  });
  for (integer k = 1; k <= count; ++k)
    if (held(k) < 0 || std::int64_t{k} + held(k) - 1 > count) c.fail(true);
}

// The step number of "PARAMETERS:" against the time of the head: the
// snapshot was taken at step n, at time n x delt, within the tolerance with
// which the writer places a snapshot time on a step.
void check_step(real head_time) {
  if (snpdat::iiisnp < 0) {
    say({"KARVO: The snapshot file holds no step number (SNAP_IIISNP)"});
    karvo_quit("READSNP", 1);
  }
  const real step_time = snpdat::iiisnp * e_s1::delt;
  if (!(std::abs(step_time - head_time) < 0.5001 * e_s1::delt)) {
    say({"KARVO: The snapshot's step number and time disagree:"});
    say({"SNAP_IIISNP = " + std::to_string(snpdat::iiisnp) + " is the time", step_time,
         " s; the snapshot was taken at", head_time, " s"});
    karvo_quit("READSNP", 1);
  }
}

}  // namespace

void check_snap(integer& status, real& time) {
  constexpr std::string_view kName = "SNAP_OK";
  integer mode = 1;
  karvo_snapfile(mode);
  rdcmnt();
  const FStr<72> word = karvo_firstwrd(fnames::dumlin.view());
  if (word.at(1) != '4') {
    say({"ERROR: KARVO: Incompatible snap-shot file"});
    if (word == "******") say({"Seems like a NEBIS V2 snap-shot file"});
    if (word.at(1) == '3') say({"Seems like a NEBIS V3 snap-shot file"});
    karvo_closefile();
    karvo_quit(kName, 1);
  }
  real version = 0.0;
  real t = 0.0;
  real dt = 0.0;
  version_value(version, kName, &t, &dt);
  time = t;
  if (std::abs(version - versin::version) > 1e-6) {
    status = 0;
    karvo_closefile();
    outmsg(107, 0, 0, 0, 0.0, 0.0, fnames::inam.sub(1, 10));
    karvo_quit(kName, 1);
  }
  e_s1::time = t;
  e_s1::delt = dt;
  status = 1;
  // Snapshot times asked for count from the start of the continued run; a
  // snapshot at the end of the run (a negative time) is placed there later.
  if (outppp::snpfil != 0 && snpdat::tsnap >= 0.0) snpdat::tsnap += t;
  karvo_closefile();
}

void karvo_readstors() {
  SnapCursor c(fnames::iunit, "Error while reading data from line:", "READSTORS");
  c.after_line_reader();
  e_s2::nexc = e_ndim(10);
  nebisv3::ntxfr = e_ndim(22);
  nebisv3::nstol = e_ndim(23);
  nebisv3::nstoi = e_ndim(24);
  nebisv3::nstof = e_ndim(25);
  nebisv3::nstoc = e_ndim(26);
  storage::nstorl = e_ndim(27);
  storage::nstori = e_ndim(28);
  storage::nstorf = e_ndim(29);
  storage::nstorc = e_ndim(30);
  rt_config::nrtcl = e_ndim(61);
  rt_config::nrtci = e_ndim(62);
  rt_config::nrtcf = e_ndim(63);
  rt_config::nrtcc = e_ndim(64);
  storage::nstxfrl = e_ndim(51);
  storage::nstxfri = e_ndim(52);
  storage::nstxfrf = e_ndim(59);
  storage::nstxfrc = e_ndim(60);

  storage_kind(c, "!STOL:", nebisv3::nstol, nebisv3::stol);
  storage_kind(c, "!STOI:", nebisv3::nstoi, nebisv3::stoi);
  storage_kind(c, "!STOF:", nebisv3::nstof, nebisv3::stof);
  storage_kind(c, "!STOC:", nebisv3::nstoc, nebisv3::stoc);
  storage_kind(c, "!STOR:", e_s2::nexc, e_s2::stor);
  // The next-free pointers name the location after the restored ones.
  const auto next_free = [&](std::string_view label, integer& pointer, auto& table) {
    storage_kind(c, label, pointer, table);
    // A count at the integer range leaves no next location to name.
    if (pointer == std::numeric_limits<integer>::max()) c.fail(true);
    pointer += 1;
  };
  next_free("!STORL:", storage::nstorl, storage::storl);
  next_free("!STORI:", storage::nstori, storage::stori);
  next_free("!STORF:", storage::nstorf, storage::storf);
  next_free("!STORC:", storage::nstorc, storage::storc);
  next_free("!RTCL:", rt_config::nrtcl, rt_config::rtcl);
  next_free("!RTCI:", rt_config::nrtci, rt_config::rtci);
  next_free("!RTCF:", rt_config::nrtcf, rt_config::rtcf);
  next_free("!RTCC:", rt_config::nrtcc, rt_config::rtcc);
  next_free("!STXFRL:", storage::nstxfrl, storage::stxfrl);
  next_free("!STXFRI:", storage::nstxfri, storage::stxfri);
  next_free("!STXFRF:", storage::nstxfrf, storage::stxfrf);
  next_free("!STXFRC:", storage::nstxfrc, storage::stxfrc);
  storage_kind(c, "!PGB:", e_ndim(13), e_s4::pgb);
  held_rtcf_blocks(c);
}

void karvo_readmap() {
  SnapCursor c(fnames::iunit, "Error while reading map info from line:", "READMAP");
  c.label("! MAP", false);
  nebisv3::nnode = e_ndim(21);
  nebisv3::ncx = e_ndim(16);
  nebisv3::nsubs = 0;
  map_table(c, e_ndim(21), nebisv3::node);
  // The node map holds, for every page instance, its subsystem, its ground
  // entry and the global node of each of its nodes, as a data start checks
  // them; the instances' extents are not in the file, so every entry is held
  // to the larger of the two bounds (the page instances check their
  // subsystems, and their nodes against the node tables, when they use them).
  if (karvo_invalid_nodes(1, e_ndim(21), std::max(ndde::nd1, int2::nmat))) {
    say({"Errors occurred in MAP section of snap file"});
    karvo_quit("READMAP", 1);
  }
  map_table(c, e_ndim(7), nebisv3::subs);
  map_table(c, e_ndim(37), radiolinks::tx);
  map_table(c, e_ndim(38), radiolinks::txrx);
  map_table(c, e_ndim(16), nebisv3::cx);
  map_table(c, e_ndim(17), nebisv3::cxmap);

  c.label("! MPGBS:", false);
  c.group([&](ListReader& r) {
    integer n = 0;
    r >> n;
    if (!r.ok()) return;
    // The list of the non-last runs holds at most one entry per channel.
    if (n < 0 || n > ndde::nd13 || !outppp::mpgbi.allocated() || n > outppp::mpgbi.extent(1)) c.fail(true);
    outppp::mplt = n;
    for (integer k = 1; k <= n && r.ok(); ++k) r >> outppp::mpgbi(k);
    if (!r.ok()) return;
    for (integer k = 1; k <= n; ++k)
      if (outppp::mpgbi(k) < 1 || outppp::mpgbi(k) > ndde::nd13) c.fail(true);
  });

  // The description count stands on the label line; it must be the channel
  // count of the storage section.
  const FStr<72> line = c.label("! PGBNAME:", false);
  {
    integer n = -1;
    ListReader r(std::string_view(line.view()).substr(line.view().find(':') + 1));
    r >> n;
    if (!r.ok() || n != outppp::jplt) c.fail(true);
  }
  const integer n = outppp::jplt;
  if (n > 0 && (!outppp::pgbname.allocated() || n > outppp::pgbname.extent(1))) c.fail(true);
  for (integer k = 1; k <= n; ++k) outppp::pgbname(k) = c.record();
}

void karvo_readsnap() {
  constexpr std::string_view kName = "READSNP";
  if (ctrl::firstrun != 0) say({"Reading data for snap file: ", fnames::inam.view()});
  integer mode = 1;
  karvo_snapfile(mode);
  const integer u = fnames::iunit;
  rdcmnt();
  real version = 0.0;
  real head_time = 0.0;
  real head_delt = 0.0;
  version_value(version, kName, &head_time, &head_delt);

  karvo_rddim();
  const bool nan_fill = snapshot_nan_fill() && ctrl::mmm == 1;
  if (nan_fill) nan_fill_tables();
  karvo_initialz();
  // The step number is required: the run goes on from the step after it.
  snpdat::iiisnp = -1;
  karvo_rdparm();
  check_step(head_time);
  e_s5::jset = e_ndim(4);
  e_s7::line = e_ndim(6);
  karvo_readsubsysdim();
  // The matrices of a snapshot's subsystems are bounded as a data start's.
  karvo_allocate_matrices(kName);
  if (nan_fill) nan_fill_factors();
  karvo_readstors();
  karvo_readmap();
  outppp::jplt2 = outppp::jplt;
  update_from_map();
  if (fnames::iunit != u) {
    say({"KARVO: Snapshot file stack out of step after the map update"});
    karvo_quit(kName, 1);
  }
  if (int2::nmat != 0) karvo_readnetwork(u);
  karvo_closefile();
}

}  // namespace karvo
