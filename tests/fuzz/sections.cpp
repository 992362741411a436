// Fuzz target: the case input of a data start (the map file and a page's
// data file, read by the case input driver) and the data files that
// components read: the arrester's V-I file, file playback and the X-Y table
// from a file.
//
// Input: a first line that chooses the reader, then its files, separated by
// the file mark.
//   "A ..."           the arrester: "vi.txt" read by the configured form,
//                     then by the classic form as its page's data file
//   "P m s e f ..."   file playback of "play.txt" (m values per row,
//                     sampling mode s, end mode e, sampling frequency f)
//   "X m n ..."       the X-Y table "table.txt" (m columns, nearest n)
//   "T ..."           a "TRANSFORMERS:" section (the input) in the page of a
//                     fixed case: two subsystems of six nodes, page nodes
//                     1 to 6 in subsystem 1 and 7 to 12 in subsystem 2
//   "D ..."           the page's data file (the input) of the same case
//   anything else     the case input: "case.map", "Main.dta", "Station.dta"
//                     read as the first run of a data start reads them
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/run_state.h"
#include "engine/components/arrester.h"
#include "engine/controls/playback.h"
#include "engine/input/linereader.h"
#include "engine/input/readdata.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace karvo;

// The numbers of the first line after its letter (0 where none stands).
std::vector<long> numbers(std::string_view line, std::size_t n) {
  std::vector<long> v(n, 0);
  std::size_t at = 1;
  for (std::size_t k = 0; k < n; ++k) {
    while (at < line.size() && line[at] == ' ') ++at;
    const auto r = std::from_chars(line.data() + at, line.data() + line.size(), v[k]);
    at = static_cast<std::size_t>(r.ptr - line.data());
    if (r.ec != std::errc()) break;
  }
  return v;
}

constexpr std::string_view kTransformerMap =
    "DIMENSIONS:\n"
    " NODES = 6\n"
    " SUBSYS = 2\n"
    " BRANCHES = 12\n"
    " WINDINGS = 6\n"
    " TRAFOS = 4\n"
    " PGBS = 1\n"
    " NNODES = 30\n"
    " NPAGES = 2\n"
    " SUBSYSPAGE = 4\n"
    "PARAMETERS:\n"
    " TITLE = 'transformers'\n"
    " TIME_STEP = 50E-6\n"
    " PRINT_STEP = 50E-6\n"
    " FINISH_TIME = 0.001\n"
    "SUBSYSDIM:\n"
    " 2 6 6\n"
    "SUBS:\n"
    " 2 1 2\n"
    "PGBList:\n"
    "Voltage (kV)\n"
    "MAP: 'Station.dta'\n"
    " 0 0\n"
    "MAP: 'Main.dta'\n"
    " 0 12 1 2 3 4 5 6 1 2 3 4 5 6\n"
    " 0 2 1 1 1 1 1 1 2 2 2 2 2 2\n"
    "ENDCASE:\n";
constexpr std::string_view kEmptyPage = "DATADSD:\nDATADSO:\nENDPAGE:\n";

// The page of the transformer case: a resistor to ground at every node, so
// that every node is in use, then the section.
std::string transformer_page(std::string_view section) {
  std::string page = "BRANCHES:\n";
  for (int n = 1; n <= 12; ++n) page += " " + std::to_string(n) + " 0 R 1000.0 /\n";
  page += "TRANSFORMERS:\n";
  page += section;
  page += "\n";
  page += kEmptyPage;
  return page;
}

// A small engine state for component calls: one subsystem of four nodes
// and four branches, positional storage of every kind.
void component_tables() {
  for (integer k = 1; k <= 70; ++k) ndde::e_ndim(k) = 0;
  ndde::e_ndim(1) = 4;
  ndde::e_ndim(2) = 1;
  ndde::e_ndim(15) = 4;
  ndde::e_ndim(19) = 17;
  for (integer k : {10, 27, 28, 29, 30, 61, 62, 63, 64}) ndde::e_ndim(k) = 512;
  integer status = 0;
  allocate_nd(status);
  if (status == 0) e_s0::allocate_ssdim_array(ndde::nd2, status);
  if (status == 0) e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
  if (status != 0) __builtin_trap();  // the fixed small tables always fit
  int2::nmat = 1;
  e_s0::mbus(1) = 4;
  int2::insb(1) = 4;
  e_s1::delt = 50e-6;
  ctrl::ddelt = 50e-6;
  ctrl::firstrun = 1;
  assorc::input = "DATA";
  fnames::iunit = 49;
}

// The per-pass reset of the storage pointers (count pointer nexc, the
// others next-free).
void reset_claims() {
  e_s2::nexc = 0;
  storage::nstorl = storage::nstori = storage::nstorf = storage::nstorc = 1;
  rt_config::nrtcl = rt_config::nrtci = rt_config::nrtcf = rt_config::nrtcc = 1;
}

// Steps 0 .. n-1 of a run, calling the block at each.
template <class F>
void steps(integer n, F&& block) {
  for (integer k = 0; k < n; ++k) {
    ctrl::iii = k;
    e_s1::time = k * e_s1::delt;
    e_s1::timezero = k == 0;
    e_s1::firststep = k == 0;
    e_s1::laststep = k == n - 1;
    reset_claims();
    block();
  }
}

void arrester() {
  component_tables();
  branches::switch_(1, 1) = true;
  branches::ief(1, 1) = 1;
  e_s1::timezero = true;
  e_s1::firststep = true;
  std::vector<real> none(100, 0.0);
  arresterzno_cfg(1, 1, 2, 1.0, 1.0, none.data(), none.data(), "vi.txt");
  reset_claims();
  fnames::filename = "vi.txt";
  karvo_openfile();
  vzno50(1, 1, 1.0, 1.0, 1);
}

void playback(std::string_view line) {
  const std::vector<long> p = numbers(line, 4);
  component_tables();
  const integer m = static_cast<integer>(p[0] % 13);
  const integer sampling = static_cast<integer>(p[1] % 3);
  const integer end = static_cast<integer>(p[2] % 3);
  const real freq = p[3] > 0 ? static_cast<real>(p[3]) : 2e4;
  real out[kFileRowValues] = {};
  steps(40, [&] { fileread("play.txt", 1, m, sampling, end, freq, out); });
}

void xy_table(std::string_view line) {
  const std::vector<long> p = numbers(line, 2);
  component_tables();
  const integer m = static_cast<integer>(p[0] % 12);
  const integer nearest = static_cast<integer>(p[1] % 2);
  real out[kTableColumns] = {};
  integer k = 0;
  // x sweeps a wide range both ways, so that the searches go up and down.
  steps(40, [&] {
    const real x = (k < 20 ? k : 40 - k) * 0.37 - 2.0;
    ++k;
    xytable_f("table.txt", 1, m, nearest, x, out);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = in.find('\n');
  const std::string_view head = in.substr(0, std::min(nl, in.size()));
  const std::size_t body = nl == std::string_view::npos ? size : nl + 1;
  karvo::fuzz::Session session;
  const char kind = head.empty() ? ' ' : head.front();
  const auto parts = karvo::fuzz::split(data + body, size - body, 3);
  switch (kind) {
    case 'A':
      session.file("vi.txt", parts[0]);
      session.run(arrester);
      break;
    case 'P':
      session.file("play.txt", parts[0]);
      session.run([&] { playback(head); });
      break;
    case 'X':
      session.file("table.txt", parts[0]);
      session.run([&] { xy_table(head); });
      break;
    case 'D':
      session.file("case.map", kTransformerMap);
      session.file("Main.dta", in.substr(body));
      session.file("Station.dta", kEmptyPage);
      session.run(karvo::fuzz::read_case);
      break;
    case 'T':
      session.file("case.map", kTransformerMap);
      session.file("Main.dta", transformer_page(in.substr(body)));
      session.file("Station.dta", kEmptyPage);
      session.run(karvo::fuzz::read_case);
      break;
    default:
      session.file("case.map", parts[0]);
      session.file("Main.dta", parts[1]);
      session.file("Station.dta", parts[2]);
      session.run(karvo::fuzz::read_case);
      break;
  }
  return 0;
}
