// The start-up dialog with the front end: the settings of the whole series
// (input kind and file, output and snapshot settings, the number and kind
// of runs) and the load-flow display tables (station data, display buses,
// measuring points), each in a message of its own, up to message 19.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/fstr.h"
#include "engine/base/msg_format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/link/console_dialog.h"
#include "engine/link/exchange.h"
#include "engine/link/frontend.h"
#include "engine/link/link_api.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using FileName = FStr<34>;

// The next string of the message, without trailing blanks (at most the 511
// characters that the link API carries).
std::string take_string() {
  std::array<char, 511> text{};
  exgets(0, static_cast<integer>(text.size()), text.data());
  return std::string(trim_trailing(std::string_view(text.data(), text.size())));
}

// The next string as a file name of 34 characters. A longer name is
// refused: cut to its field it could name another file.
FileName take_file_name() {
  const std::string name = take_string();
  if (name.size() > FileName::size()) {
    say({std::string_view("ERROR: A file name from the front end is longer than 34 characters:")});
    say({std::string_view(name)});
    karvo_quit("DIALOGV3", 0);
  }
  return FileName(name);
}

// Values of a list whose length the front end gives are taken only while
// the message holds them, so that a count beyond the message never keeps
// the engine reading. False once the message has ended (the link reports
// the read past its end).
bool take_listed(integer& value) {
  const bool there = exNEBIS != nullptr && exNEBIS->Remaining() >= 4;
  exgeti(0, value);
  return there;
}

}  // namespace

void pf_received::reset_state() {
  buses = 0;
  next_point = 1;
}

void pfstationdata() {
  integer counts[5] = {};
  for (integer& c : counts) exgeti(0, c);
  allocate_pf(counts[0], counts[1], counts[2], counts[3], counts[4]);
  namespace pf = pf_display;
  pf::pfdata.fill(0.0);
  pf::pfsubs.fill(0);
  pf::pfnodes.fill(0);
  pf::pfbus.fill(0);
  pf::pfbranch.fill(0);
  pf::pftwindings.fill(0);
  pf::pfconductors.fill(0);
  pf::pfpqdata.fill(0.0);
  // New station data: the buses and measuring points that follow fill the
  // new tables from their first entries.
  pf_received::reset_state();
}

void pfbusdata() {
  integer ss = 0;
  integer n = 0;
  exgeti(0, ss);
  exgeti(0, n);
  integer slot[3] = {0, 0, 0};
  for (integer k = 1; k <= n; ++k) {
    integer node = 0;
    if (!take_listed(node)) break;
    slot[(k - 1) % 3] = node;
  }
  pf_received::buses += 1;
  if (pf_received::buses > ndde::nd50) return;  // dropped
  const integer b = pf_received::buses;
  pf_display::pfsubs(b, 1) = ss;
  pf_display::pfsubs(b, 2) = n;
  for (integer k = 1; k <= 3; ++k) pf_display::pfnodes(b, k) = slot[k - 1];
}

void pfbranchdata() {
  namespace pf = pf_display;
  using ndde::nd50;
  using ndde::nd65;
  const integer p = pf_received::next_point;
  const bool kept = p <= nd65;
  integer bus = 0;
  exgeti(0, bus);
  if (kept) pf::pfbus(p) = bus;
  const integer phases = bus >= 1 && bus <= nd50 ? pf::pfsubs(bus, 2) : 3;
  bool more = true;
  for (integer f = 1; f <= phases && more; ++f) {
    const bool phase_kept = kept && f <= 3;
    integer count = 0;
    more = take_listed(count);
    for (integer k = 1; k <= count && more; ++k) {
      integer br = 0;
      more = take_listed(br);
      if (more && phase_kept && k <= ndde::nd66) pf::pfbranch(p, f, k) = br;
    }
    // The (transformer, winding) and the (line, conductor) pairs.
    for (integer list = 1; list <= 2 && more; ++list) {
      more = take_listed(count);
      const integer limit = list == 1 ? ndde::nd67 : ndde::nd68;
      for (integer k = 1; k <= count && more; ++k) {
        integer first = 0;
        integer second = 0;
        more = take_listed(first) && take_listed(second);
        if (!more || !phase_kept || k > limit) continue;
        auto& table = list == 1 ? pf::pftwindings : pf::pfconductors;
        table(p, f, k, 1) = first;
        table(p, f, k, 2) = second;
      }
    }
  }
  pf_received::next_point += 1;
}

void dialogv3() {
  series_defaults();
  fnames::snam = "snap.snp";
  fnames::rtsnam = "runtime.snp";

  for (bool done = false; !done;) {
    if (!exrecv(0, true)) {
      // The link failed or the front end closed it: no run may start on
      // half-received settings. The front end is gone, so the abnormal
      // termination has nobody to tell.
      say({std::string_view("ERROR: The link to the front end closed before the start-up dialog was complete.")});
      nebisv3::guisoc = 0;
      karvo_quit("DIALOGV3", 0);
    }
    integer code = 0;
    exgeti(0, code);
    switch (code) {
      case 10:
        fnames::inam = take_file_name();
        assorc::input = "DATA";
        ctrl::zerot = 0.0;
        fnames::mapname = fnames::inam;
        break;
      case 11: {
        fnames::inam = take_file_name();
        integer zero = 0;
        real finish = 0.0;
        exgeti(0, zero);
        exgetr(0, finish);
        e_s1::fintim = finish;
        assorc::input = "SNAP";
        ctrl::zerot = zero == 1 ? 1.0 : 0.0;
        break;
      }
      case 12:
        outppp::outfil = 0;
        break;
      case 13:
        fnames::onam = take_file_name();
        outppp::outfil = 1;
        break;
      case 14:
        outppp::snpfil = 0;
        snpdat::tsnap = 1000000.0;
        snpdat::snpinc = 1000000.0;
        snpdat::newsnp = 0;
        break;
      case 15: {
        fnames::snam = take_file_name();
        real t = 0.0;
        integer mode = 0;
        exgetr(0, t);
        exgeti(0, mode);
        if (t < 0.0) {
          snpdat::tsnap = e_s1::fintim + 1e12;
        } else if (t == 0.0) {
          snpdat::tsnap = e_s1::delt;
        } else {
          snpdat::tsnap = t;
        }
        outppp::snpfil = 1;
        if (mode <= 0) {
          snpdat::snpinc = e_s1::fintim + 1e12;
          snpdat::newsnp = 0;
        } else {
          snpdat::snpinc = snpdat::tsnap;
          snpdat::newsnp = mode == 2 ? 1 : 0;
        }
        break;
      }
      case 16: {
        integer runs = 0;
        exgeti(0, runs);
        fnames::mnam = take_file_name();
        if (runs > 1) {
          ctrl::multirun = 1;
          ctrl::nrun = runs;
        } else if (runs <= 0) {
          ctrl::multirun = 1;
          ctrl::mrunctrl = 1;
          ctrl::nrun = 2;
        }
        break;
      }
      case 17:
        pfstationdata();
        break;
      case 18:
        pfbusdata();
        break;
      case 19:
        done = true;
        break;
      case 20:
        pfbranchdata();
        break;
      case 24:
        exgeti(0, ctrl::mruntype);
        break;
      default:
        break;  // not a start-up message: ignored
    }
  }

  if (!(assorc::input == "DATA")) {
    // check_snap does not return unless the snapshot file is usable.
    integer ok = 0;
    real t = 0.0;
    check_snap(ok, t);
    if (ok == 1) {
      exputi(0, 17);
      exputr(0, t);
      exsend(0);
    }
    return;
  }
  // The start file is tried on the file stack, as the run's input will
  // open it, and closed again.
  fnames::filename = fnames::inam.view();
  if (karvo_tryopenfile()) {
    karvo_closefile();
  } else {
    // Dropped under the front end; the run's input then fails on the same
    // file with its own report.
    outxmsg(3, 3, {fnames::inam});
  }
}

}  // namespace karvo
