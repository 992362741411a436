// Fuzz target "snapshot": a snapshot start from a fuzzed snapshot file and
// a fuzzed map file.
//
// Input layout: the snapshot file's text ("snap.snp"), then the file mark
// of the harness, then the text of the map file "case.map", the name that
// the seeds' "MAP_UPDATE:" lines give (a snapshot that names another file
// finds no map file, or takes one of its own files for it). An input
// without the mark has no map file.
//
// The input runs as the engine runs a snapshot start: the version check of
// the start-up dialog, then the first run's start (dimensions, allocation,
// parameters, storage and map sections, the map update, the network
// sections) and a second run's start over the tables the first allocated,
// each followed by two time steps of the case linecore (its page routines
// are linked into this target: one line of each model and a saturable
// core, two page instances), so that a restored value that the reader lets
// through and a step then uses is found too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/base/run_state.h"
#include "engine/run/karvo.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/modules.h"
#include "tests/fuzz/fuzz_support.h"

namespace karvo {

namespace {

// The start of every run of a series of two: a first run that allocates
// the tables from the snapshot's dimensions and a later run that checks
// them against the first run's limits; each run takes two steps, without
// output or snapshot files.
void snapshot_start() {
  fnames::iunit = 49;
  integer ok = 0;
  real t = 0.0;
  check_snap(ok, t);
  for (integer run = 1; run <= 2; ++run) {
    ctrl::mmm = run;
    ctrl::firstrun = 1;
    snpdat::iiisnp = 0;
    fnames::iunit = 49;
    karvo_readsnap();
    outppp::outfil = 0;
    outppp::snpfil = 0;
    outppp::pplot = 0;
    // The run's finish time two steps after the snapshot's step (the first
    // run's initialisation adds the snapshot's time).
    e_s1::fintim = (run == 1 ? 2.0 : snpdat::iiisnp + 2.0) * e_s1::delt;
    karvo_initcom();
    integer abort = 0;
    karvo_runloop(false, abort);
  }
}

}  // namespace

}  // namespace karvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace karvo;
  fuzz::Session session;
  const auto parts = fuzz::split(data, size, 2);
  session.file("snap.snp", parts[0]);
  // Without a mark there is no map file: the snapshot's own settings stay.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.find(fuzz::kFileMark) != std::string_view::npos) session.file("case.map", parts[1]);
  fnames::inam = "snap";
  assorc::input = "SNAP";
  ctrl::nrun = 2;
  session.run(snapshot_start);
  return 0;
}
