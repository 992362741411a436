// Readers of the braced data blocks in a component's data lines (declared
// with the model support routines): they read the current file through the
// line reader and the list-directed reader.
#include <cstddef>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/storage/model_support.h"

namespace karvo {

namespace {

// Element (i, j) of an n-row matrix stored by columns, indices from 1.
inline real& at(real* a, integer n, integer i, integer j) {
  return a[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1)];
}

// One record of a braced block: the line reader positions the file on it;
// a keyword instead (normally the closing bracket) ends the block early.
void next_record(std::string_view routine, integer wanted, integer found, std::string_view what) {
  rdcmnt();
  if (fnames::section == "{") return;
  say({"Unexpected end of data encountered by READXY"});
  say({"Expecting ", wanted, what, found});
  karvo_quit(routine, 1);
}

void check_record(const ListReader& r, std::string_view routine) {
  if (r.ok()) return;
  say({r.status() == ReadStatus::kEndOfFile ? "Unexpected End_Of_File" : "Error while reading data"});
  karvo_quit(routine, 1);
}

void open_block(std::string_view routine) {
  rdcmnt();
  if (fnames::section == "{") return;
  say({"Model data is missing begin bracket, {"});
  karvo_quit(routine, 1);
}

void close_block(std::string_view routine) {
  karvo_nextkey();
  if (fnames::section == "}") return;
  say({"Model data is missing end bracket, }"});
  karvo_quit(routine, 1);
}

}  // namespace

// Braced data blocks.

void karvo_readxy(const integer& n, real* x, real* y) {
  constexpr std::string_view kName = "READXY";
  open_block(kName);
  for (integer i = 1; i <= n; ++i) {
    next_record(kName, n, i - 1, " pairs but found only ");
    y[i - 1] = 0.0;
    ListReader r(fnames::iunit);
    r >> x[i - 1] >> y[i - 1];
    check_record(r, kName);
  }
  close_block(kName);
}

void karvo_readmatx(const integer& nrows, const integer& ncols, real* a) {
  constexpr std::string_view kName = "READMATX";
  if (nrows > kReadmatxRows) {
    say({"READMATX: ", nrows, std::string_view(" rows requested but at most"), kReadmatxRows,
         std::string_view(" can be read")});
    karvo_quit(kName, 1);
  }
  open_block(kName);
  for (integer i = 1; i <= nrows; ++i) {
    next_record(kName, nrows, i - 1, " rows but found only ");
    for (integer j = 1; j <= ncols; ++j) at(a, kReadmatxRows, i, j) = 0.0;
    ListReader r(fnames::iunit);
    for (integer j = 1; j <= ncols; ++j) r >> at(a, kReadmatxRows, i, j);
    check_record(r, kName);
  }
  close_block(kName);
}

}  // namespace karvo
