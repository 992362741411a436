#include "engine/link/outputfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/base/utilities.h"
#include "engine/input/linereader.h"
#include "engine/network/solution_check.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

constexpr integer kMaxFiles = 999;

void say(std::string_view text) { write_free(kvoio::iout, {text}); }

// Channels of the present run's files, by the last-run flag: every channel
// on the last run, the selected ones on the others.
integer channel_count(bool all) { return all ? outppp::jplt : outppp::mplt; }

integer file_count(integer n) { return std::min((n - 1) / 10 + 1, kMaxFiles); }

// The channel that column k carries.
integer channel(bool all, integer k) { return all ? k : outppp::mpgbi(k); }

// The channel set must lie inside the channel tables: the counts within
// the limit, every selected channel one of the case's channels.
void check_channels(bool all, integer n) {
  const integer limit = std::min<integer>(ndde::nd13, e_s4::pgb.allocated() ? e_s4::pgb.extent(1) : 0);
  bool bad = n > limit || outppp::jplt > limit;
  for (integer k = 1; !bad && !all && k <= n; ++k) {
    const integer c = outppp::mpgbi(k);
    bad = c < 1 || c > outppp::jplt;
  }
  if (!bad) return;
  write_free(kvoio::iout, {std::string_view("ERROR: Output channel list out of range:"), n,
                           std::string_view(" channels of"), outppp::jplt});
  karvo_quit("OUTPUTFILE", 0);
}

void set_filename(const std::string& name) {
  if (name.size() > 34) {
    write_free(kvoio::iout, {std::string_view("ERROR: Output file name longer than 34 characters: "),
                             std::string_view(name)});
    karvo_quit("OUTPUTFILE", 0);
  }
  fnames::filename = name;
}

[[noreturn]] void problem_writing() {
  const FStr<72> text(fnames::filename);
  outmsg(20, 0, 0, 0, 0.0, 0.0, text.view());
  karvo_quit("OUTPUTFILE", 0);  // message 20 ends the simulation itself
}

void open_files(bool all, integer n, integer m) {
  if (fnames::iunitout != 0) {
    say("ERROR: Multiple attempt to open output files!");
    karvo_quit("OUTPUTFILE", 0);
  }
  check_channels(all, n);
  fnames::iunitout = fnames::iunit;

  set_filename(karvo_outputname(0, m));
  karvo_openfile1(0);
  for (integer k = 1; k <= n; ++k) {
    std::string text;
    if (all) {
      text = outppp::pgbname(k).str();
    } else {
      text = std::string(outppp::pgbname(k).sub(1, 15)) + std::string(outppp::pgbname(outppp::mpgbi(k)).sub(16, 200));
    }
    if (!fwrite(fnames::iunit, "(A)", {std::string_view(trim_trailing(text))})) problem_writing();
  }
  // The names may still wait in the file's buffer: a write that fails as
  // it is closed is a failed write too.
  const bool closed = unit(fnames::iunit).close_checked();
  fnames::iunit -= 1;
  if (!closed) problem_writing();

  for (integer f = 1; f <= m; ++f) {
    set_filename(karvo_outputname(f, m));
    karvo_openfile1(0);
    if (!fwrite(fnames::iunit, "(A72)", {assorc::title.view()})) problem_writing();
  }
  outchan::nfiles = m;
  outchan::nchan = n;
  outchan::all = all;
}

void write_row() {
  const real t = ctrl::zerot != 0.0 ? (ctrl::iii - snpdat::iiisnp) * e_s1::delt : ctrl::iii * e_s1::delt;
  for (integer k = 1; k <= outppp::jplt; ++k) {
    real& v = e_s4::pgb(k);
    if (std::abs(v) <= 1e-99) {
      v = 0.0;
    } else if (v >= kLargestChannelValue) {
      v = kLargestChannelValue;
    } else if (v <= -kLargestChannelValue) {
      v = -kLargestChannelValue;
    }
  }
  if (fnames::iunitout == 0) return;
  const integer n = outchan::nchan;
  const integer m = outchan::nfiles;
  // The row's format list is parsed once and its text built in one reused
  // buffer: writing a row allocates nothing once the first row is out.
  static RowFormat format("(G23.14,10(1X,G23.14))");
  // The last file takes every channel left over (beyond the file limit its
  // row runs on over further records): the row keeps its capacity.
  static std::vector<real> row;
  const bool all = outchan::all;
  for (integer f = 1; f <= m; ++f) {
    const integer first = 10 * f - 9;
    const integer last = f == m ? n : std::min(10 * f, n);
    row.resize(static_cast<std::size_t>(last - first + 2));
    real* r = row.data();
    *r++ = t;
    for (integer k = first; k <= last; ++k) *r++ = e_s4::pgb(channel(all, k));
    if (!format.write(fnames::iunitout + f, row)) {
      say("Error occurred while writing output file");
      karvo_quit("OUTPUTFILE", 0);
    }
  }
}

void close_files() {
  // The last rows may still wait in the files' buffers: a write that fails
  // as they are closed (a full disk, a file-size limit) is reported as any
  // failed row, once every file is closed.
  bool written = true;
  for (integer f = 1; f <= outchan::nfiles; ++f) written = unit(fnames::iunitout + f).close_checked() && written;
  outchan::nfiles = 0;
  if (!written) {
    say("Error occurred while writing output file");
    karvo_quit("OUTPUTFILE", 0);
  }
}

void list_files(integer m) {
  for (integer f = 1; f <= m; ++f) {
    const FStr<72> name(karvo_outputname(f, m));
    outmsg(236, 0, 0, 0, 0.0, 0.0, name.view());
  }
}

}  // namespace

std::string karvo_outputname(integer f, integer m) {
  const std::string_view onam = fnames::onam.view();
  const integer L = m <= 99 ? 21 : 20;
  integer end = L - 1;  // characters of the base name
  for (integer p = 1; p <= L; ++p) {
    const char c = onam[static_cast<std::size_t>(p - 1)];
    if (c == ' ' || c == '.') {
      end = p - 1;
      break;
    }
  }
  std::string name(onam.substr(0, static_cast<std::size_t>(end)));
  char buf[32];
  if (ctrl::nrun > 1 && outppp::mplt > 0) {
    std::snprintf(buf, sizeof buf, "_r%05d", ctrl::mmm);
    name += buf;
  }
  if (f == 0) return name + ".inf";
  std::snprintf(buf, sizeof buf, f <= 99 ? "_%02d.out" : "_%03d.out", f);
  return name + buf;
}

void karvo_outputfile(const integer& mode) {
  fnames::dumlin = "";
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  const bool all = ctrl::lastrun != 0;
  const integer n = channel_count(all);
  if (n <= 0) return;
  const integer m = file_count(n);
  switch (mode) {
    case 0:
      list_files(m);
      return;
    case 1:
      open_files(all, n, m);
      return;
    case 2:
      close_files();
      return;
    case 3:
      write_row();
      return;
    default:
      karvo_warn(0, 0, 1, "OUTPUTFILE:Unknown output file mode!");
      return;
  }
}

void karvo_screenplot() {
  const bool micro = e_s1::delt < 1e-6;
  if (outchan::plot_head) {
    outchan::plot_head = false;
    outmsg(215, 0, 0, 0, 0.0, 0.0, assorc::title.view());
    if (micro) outmsg(216, 0, 0, 0, 0.0, 0.0, "");
    outmsg(220, 0, 0, 0, outppp::pmin, outppp::pmax, "");
    outmsg(217, 0, 0, 0, 0.0, 0.0, "I" + std::string(51, '-') + "I");
  }
  std::string cols(51, ' ');
  const real width = outppp::pmax - outppp::pmin;
  const integer channels = std::min<integer>(outppp::jplt, 10);
  for (integer p = 1; p <= channels; ++p) {
    const real v = e_s4::pgb(p);
    real x;
    if (width != 0.0 && std::isfinite(width)) {
      x = (v - outppp::pmin) * (50.0 / width);
    } else {
      // No scale: below, at and above the single value.
      x = v > outppp::pmin ? 60.0 : (v < outppp::pmin ? -60.0 : 0.0);
    }
    if (!(x >= -60.0)) x = -60.0;  // also a value that is no number
    if (x > 60.0) x = 60.0;
    const integer h = static_cast<integer>(x + 0.5);
    const integer col = std::clamp<integer>(h + 1, 1, 51);
    cols[static_cast<std::size_t>(col - 1)] = "1234567890"[p - 1];
  }
  const real t = micro ? e_s1::time * 1e6 : e_s1::time;
  outmsg(218, 0, 0, 0, t, 0.0, "I" + cols + "I");
}

void karvo_percentcomplete(const integer& gui) {
  if (gui != 0) return;
  if (outchan::pc_run != ctrl::mmm) {
    outchan::pc_due = nint(0.1 * ctrl::ndelt);
    outchan::pc_run = ctrl::mmm;
  }
  if (ctrl::iii < outchan::pc_due + snpdat::iiisnp) return;
  const integer p = karvo_progress(ctrl::iii, snpdat::iiisnp, ctrl::ndelt);
  outmsg(219, p, 0, 0, 0.0, 0.0, "");
  outchan::pc_due += nint(0.1 * ctrl::ndelt);
}

integer karvo_progress(const integer& iii, const integer& iiisnp, const integer& ndelt) {
  if (ndelt <= 0) return 100;
  return nint((iii - iiisnp) * 100.0 / ndelt);
}

}  // namespace karvo
