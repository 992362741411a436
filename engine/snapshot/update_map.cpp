// The map update of a snapshot start: the output channels, the print step
// and the dimension-report switch taken from the case's map file as it is
// now, after a check that the network it describes still has the
// snapshot's size.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/input_support.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/input/readdata.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using Line = FStr<72>;
constexpr std::string_view kName = "UPDATE_MAP";

[[noreturn]] void read_failed(bool error) {
  say({error ? "Error while reading data from line:" : "Unexpected End_Of_File"});
  karvo_quit(kName, 1);
}

void check(const ListReader& r) {
  if (!r.ok()) read_failed(r.status() == ReadStatus::kError);
}

// The data line that the line reader left next, 72 columns.
Line data_line() {
  Line line;
  const ReadStatus s = fread(fnames::iunit, "(A72)", {line});
  if (s != ReadStatus::kOk) read_failed(s == ReadStatus::kError);
  return line;
}

// The value text of a line; one without any value is an early end.
Line value_text(const Line& line) {
  const Line rhs = karvo_rhs72str(line.view());
  if (!input_support::value_present(rhs)) read_failed(false);
  return rhs;
}

[[noreturn]] void incompatible() {
  karvo_warn(0, 0, 3, "Snapshot file is incompatible.");
  karvo_warn(0, 0, 0, "This may be due to modifications done to the project or the definition");
  karvo_warn(0, 0, -1, "of a component in the project after the Snapshot file created.");
  karvo_quit(kName, 0);
}

// The channel count of the map file. The channel tables hold the larger of
// it and the snapshot's count, so that later runs of the series, whose
// storage sections again hold the snapshot's count, find room for both.
void channel_count(integer count) {
  if (count < 0) read_failed(true);
  outppp::jplt = count;
  if (count == ndde::e_ndim(13)) return;
  if (ctrl::mmm == 1) {
    const integer n = std::max({count, ndde::e_ndim(13), integer{1}});
    // The tables re-sized for the count must fit the memory bound with the
    // rest of the case's tables; their size, the next multiple of 10 above
    // the count, is formed in 64 bits (a count near the integer range would
    // overflow it).
    const integer snapshot_count = ndde::e_ndim(13);
    ndde::e_ndim(13) = n;
    const std::int64_t bytes = nd_table_bytes();
    ndde::e_ndim(13) = snapshot_count;
    const std::int64_t limit = table_byte_limit();
    const std::int64_t size = (std::int64_t{n} / 10 + 1) * 10;
    if (bytes > limit || size > std::numeric_limits<integer>::max()) {
      report_table_limit("PGBS", bytes, limit);
      karvo_quit(kName, 1);
    }
    reallocate_pgb(static_cast<integer>(size));
  } else if (count > ndde::nd13) {
    say({"ERROR: The map file's channel count exceeds the channel table:", count, ndde::nd13});
    karvo_quit(kName, 0);
  }
  ndde::e_ndim(13) = count;
  for (integer k = 1; k <= count; ++k) {
    e_s4::pgb(k) = 0.0;
    outppp::pgbname(k) = "PGB";
  }
}

// The map file's count v of dimension n against the snapshot's. The
// snapshot records the node map entries and the page storage that the run
// used, which may pass what the map file declares by the one location that
// every table has (a limit is never below 1): for those counts the tables
// that a data start of the map file would size are compared.
bool same_count(int n, integer v) {
  const integer recorded = ndde::e_ndim(n);
  if (v == recorded) return true;
  const bool used_counts = n == 21 || (n >= 23 && n <= 26);
  return used_counts && std::max(v, integer{1}) == std::max(recorded, integer{1});
}

void dimensions() {
  struct Compared {
    const char* key;
    int n;
  };
  static constexpr Compared kCompared[] = {{"NODES", 1}, {"SUBSYS", 2}, {"BRANCHES", 15}, {"NNODES", 21},
                                           {"STOL", 23},  {"STOI", 24},   {"STOF", 25},     {"STOC", 26}};
  while (true) {
    rdcmnt();
    if (!(fnames::section == "DIMENSIONS:")) return;
    if (!input_support::at_data_line()) continue;
    const Line line = data_line();
    const Line key = karvo_firstwrd(line.view());
    integer v = 0;
    ListReader r(value_text(line));
    r >> v;
    check(r);
    if (key == "PGBS") {
      channel_count(v);
      continue;
    }
    for (const Compared& c : kCompared)
      if (key == c.key && !same_count(c.n, v)) incompatible();
  }
}

void parameters() {
  while (true) {
    if (!(fnames::section == "PARAMETERS:")) return;
    rdcmnt();
    if (!(fnames::section == "PARAMETERS:")) return;
    if (!input_support::at_data_line()) continue;
    const Line line = data_line();
    const Line key = karvo_firstwrd(line.view());
    const Line rhs = karvo_rhs72str(line.view());
    if (key == "PRINT_STEP") {
      if (rhs.is_blank()) continue;
      real x = 0.0;
      ListReader r(value_text(line));
      r >> x;
      check(r);
      e_s1::print = x < e_s1::delt ? e_s1::delt : x;
    } else if (key == "PRINT_DIMENSIONS") {
      if (karvo_firstwrd(rhs.view()) == "YES") options::prndim = 1;
    }
  }
}

// "MPGBS:" and "PGBList:", from the keyword line that the last line reader
// call consumed; returns after "PGBList:" with the map file read.
void channels() {
  bool pending = true;  // a keyword line consumed and not yet acted on
  while (true) {
    if (!pending) rdcmnt();
    pending = false;
    const bool data = input_support::at_data_line();
    const Line section = fnames::section;
    if (section == "PGBList:" && !data) {
      // The descriptions are read whole: a channel named like a comment or
      // a keyword is still a channel.
      for (integer k = 1; k <= outppp::jplt; ++k) {
        std::string record;
        Unit& u = unit(fnames::iunit);
        if (!u.read_record(record)) read_failed(u.read_failed());
        fnames::dumlin = record;
        outppp::pgbname(k) = record;
      }
      return;
    }
    if (section == "MPGBS:" && data) {
      ListReader r(fnames::iunit);
      integer n = 0;
      r >> n;
      check(r);
      if (n < 0 || n > ndde::nd13 || n > outppp::mpgbi.extent(1)) {
        say({"ERROR: Invalid # of multiple-run channels: ", n});
        read_failed(true);
      }
      outppp::mplt = n;
      for (integer k = 1; k <= n && r.ok(); ++k) r >> outppp::mpgbi(k);
      check(r);
      for (integer k = 1; k <= n; ++k) {
        if (outppp::mpgbi(k) < 1 || outppp::mpgbi(k) > ndde::nd13) {
          say({"Invalid output channel index in MPGBS: ", outppp::mpgbi(k)});
          read_failed(true);
        }
      }
    } else if (data) {
      // Any other section: its lines are passed over up to the next keyword.
      karvo_nextkey();
      pending = true;
    }
  }
}

}  // namespace

void update_from_map() {
  rdcmnt();
  if (!(fnames::section == "MAP_UPDATE:")) read_failed(false);
  {
    ListReader r(fnames::iunit);
    FStr<34> name;
    r >> name;
    check(r);
    fnames::mapname = name;
  }
  // Opened on the file stack at once (no separate probe that could open
  // what the stack would refuse, or wait on a device).
  fnames::filename = fnames::mapname.view();
  if (!karvo_tryopenfile()) {
    say({"Specified Mapfile not found: ", fnames::mapname.view()});
    say({"Continuing with original parameters."});
    return;
  }
  fnames::section = "DIMENSIONS:";
  karvo_gotosection();
  dimensions();
  parameters();
  if (outppp::jplt > 0) channels();
  karvo_closefile();
}

}  // namespace karvo
