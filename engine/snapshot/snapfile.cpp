// Snapshot file names: the file to read, the file to write (single,
// repeated, incremental and runtime snapshots) and the list of the files
// written in the run.
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/fstr.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using Name = FStr<34>;

// Numbered snapshot files before the numbers start again.
constexpr integer kIncrementalFiles = 10;

// Position of the first blank or period among characters 1 to 28, or 29.
int base_position(const Name& name) {
  for (int k = 1; k <= 28; ++k)
    if (name.at(k) == ' ' || name.at(k) == '.') return k;
  return 29;
}

Name with_extension(Name name) {
  name.put(base_position(name), ".snp");
  return name;
}

// "_nn.snp" at the base position; a name whose suffix would not fit its
// field is refused (cut, it would name a file no snapshot start finds).
Name numbered(Name name, integer number) {
  const int k = base_position(name);
  if (k + 6 > 34) {
    say({"ERROR: Snapshot file name too long for numbered snapshots: ", name.view()});
    say({"Numbered snapshot names need a base of at most 27 characters."});
    karvo_quit("SNAPFILE", 0);
  }
  const char digits[] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), 0};
  name.put(k, "_");
  name.put(k + 1, digits);
  name.put(k + 3, ".snp");
  return name;
}

void open_named(const Name& name, const integer& mode) {
  fnames::filename = name.view();
  if (mode != 3) {
    karvo_openfile1(mode);
    return;
  }
  // The snapshot goes to a temporary file beside the one it replaces.
  fnames::filename = std::string(name.trim()) + ".tmp";
  karvo_openfile1(mode);
  fnames::filename = name.view();
}

// The file the next scheduled (or runtime) snapshot of the given count
// goes to: with ".snp", or numbered when snapshots are incremental.
Name next_name(const Name& name, integer counter) {
  if (snpdat::newsnp == 0) return with_extension(name);
  return numbered(name, counter % kIncrementalFiles + 1);
}

void list(const Name& name) {
  const integer c = snpdat::icntsp;
  if (snpdat::newsnp == 0) {
    if (c > 0) fwrite(kvoio::iout, "( /'           Snapshot: ',A20)", {with_extension(name).sub(1, 20)});
    if (snpdat::icntsprt >= 1) fwrite(kvoio::iout, "( /'    Manual snapshot: ',A20)", {fnames::rtsnam.sub(1, 20)});
    return;
  }
  if (c > 0) {
    integer number = c > 10 ? c % 10 + 1 : 1;
    const integer lines = c < 10 ? c : 10;
    for (integer k = 1; k <= lines; ++k) {
      fwrite(kvoio::iout, "( /'           Snapshot: ',A20)", {numbered(name, number).sub(1, 20)});
      number = number == 10 ? 1 : number + 1;
    }
  }
  if (snpdat::icntsprt >= 1) fwrite(kvoio::iout, "( /' Manual snapshot(s): Taken')", {});
}

}  // namespace

void karvo_snapfile(integer& mode) {
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  const bool runtime = snpdat::rtsnap != 0;
  if (mode == 0 && snpdat::icntsp == 0 && snpdat::icntsprt == 0) return;
  const Name name = mode == 1 ? fnames::inam : runtime ? fnames::rtsnam : fnames::snam;

  if (mode == 1) {
    if (name.sub(1, 11) == "input_snap ") {
      open_named(name, mode);
    } else {
      open_named(with_extension(name), mode);
    }
    return;
  }
  if (mode == 0) {
    list(name);
    return;
  }
  integer& counter = runtime ? snpdat::icntsprt : snpdat::icntsp;
  const Name target = next_name(name, counter);
  if (snpdat::newsnp != 0) {
    snpdat::nmaxsnp = kIncrementalFiles;
    if (snpdat::icntsp > 0 && snpdat::icntsp % snpdat::nmaxsnp == 0) {
      say({"Maximum # of incremental snapshot files reached."});
      say({"Snapshot file names will be recycled."});
    }
  }
  counter += 1;
  open_named(target, mode);
}

void karvo_checksnapfolder() {
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  // The temporary file is opened as the writer opens it (a failure stops
  // the run with the writer's message), then closed and removed again.
  open_named(next_name(fnames::snam, snpdat::icntsp), 3);
  const std::string temporary = unit(fnames::iunit).path();
  karvo_closefile();
  std::remove(temporary.c_str());
}

}  // namespace karvo
