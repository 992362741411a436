// Fuzz target: the line-constants input. A line section and the constants
// files it names are read by the case input of a data start: the pre-scan
// (sctline) sizes the line tables from them, then the line input (dslint)
// reads them into those tables.
//
// Input: a first line, "G" for a "GLOBAL_TLINES:" section in the map file,
// after the page instance, anything else for a "TLINES:" section in the
// page's data file; then the
// section's lines, the file mark, "line.tlo", the file mark, "line2.tlo".
// The case around them is fixed: two subsystems of three nodes, and a page
// whose local nodes 1 to 3 are nodes 1 to 3 of subsystem 1 and 4 to 6 nodes
// 1 to 3 of subsystem 2.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/run_state.h"
#include "engine/input/readdata.h"
#include "engine/storage/modules.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace karvo;

constexpr std::string_view kMapHead =
    "DIMENSIONS:\n"
    " NODES = 3\n"
    " SUBSYS = 2\n"
    " BRANCHES = 6\n"
    " PGBS = 1\n"
    " NNODES = 12\n"
    " NPAGES = 2\n"
    " SUBSYSPAGE = 4\n"
    "PARAMETERS:\n"
    " TITLE = 'lines'\n"
    " TIME_STEP = 50E-6\n"
    " PRINT_STEP = 50E-6\n"
    " FINISH_TIME = 0.001\n"
    "SUBSYSDIM:\n"
    " 2 3 3\n"
    "SUBS:\n"
    " 2 1 2\n"
    "PGBList:\n"
    "Voltage (kV)\n";
constexpr std::string_view kMapPages =
    "MAP: 'Station.dta'\n"
    " 0 0\n"
    "MAP: 'Main.dta'\n"
    " 0 6 1 2 3 1 2 3\n"
    " 0 2 1 1 1 2 2 2\n";
// A resistor to ground at every node, so that every node is in use.
constexpr std::string_view kPageHead =
    "BRANCHES:\n 1 0 R 100.0 /\n 2 0 R 100.0 /\n 3 0 R 100.0 /\n 4 0 R 100.0 /\n 5 0 R 100.0 /\n"
    " 6 0 R 100.0 /\n";
constexpr std::string_view kPageTail = "DATADSD:\nDATADSO:\nENDPAGE:\n";
constexpr std::string_view kStation = "DATADSD:\nDATADSO:\nENDPAGE:\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = in.find('\n');
  const bool global = !in.empty() && in.front() == 'G';
  const std::size_t body = nl == std::string_view::npos ? size : nl + 1;
  const auto parts = karvo::fuzz::split(data + body, size - body, 3);
  std::string map(kMapHead);
  map += kMapPages;
  std::string page(kPageHead);
  // A global section follows the page, whose branches put the nodes in use.
  if (global) {
    map += "GLOBAL_TLINES:\n" + parts[0] + "\n";
  } else {
    page += "TLINES:\n" + parts[0] + "\n";
  }
  map += "ENDCASE:\n";
  page += kPageTail;
  karvo::fuzz::Session session;
  session.file("case.map", map);
  session.file("Main.dta", page);
  session.file("Station.dta", kStation);
  session.file("line.tlo", parts[1]);
  session.file("line2.tlo", parts[2]);
  session.run(karvo::fuzz::read_case);
  return 0;
}
