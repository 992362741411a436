// The harness shared by the fuzz targets: every input runs on a clean
// engine, in a private temporary directory that holds the input's files,
// with the console sent to a null sink (to standard error when the
// environment variable KARVO_FUZZ_VERBOSE is set).
//
//   extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
//     karvo::fuzz::Session s;
//     const auto parts = karvo::fuzz::split(data, size, 2);
//     s.file("case.map", parts[0]);
//     s.run([] { karvo::karvo_readdata(); });
//     return 0;
//   }
//
// The engine's abnormal stop (AbnormalStop, thrown by karvo_quit on a data
// error) is an accepted outcome of an input; anything else that escapes is
// a finding. While a session is open, the file stack opens only names that
// stay within the session's directory: relative names without a ".."
// component that name a regular file there (or no file yet, for a file the
// engine writes). No device, directory or outside file is ever opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/abnormal_stop.h"

namespace karvo::fuzz {

// The mark that separates the files of one input (a line of its own).
inline constexpr std::string_view kFileMark = "\n%%FILE%%\n";

// Splits the input at kFileMark into exactly n parts (missing parts are
// empty; marks after the (n-1)th stay in the last part).
std::vector<std::string> split(const std::uint8_t* data, std::size_t size, std::size_t n);

// Reads the case whose map file is "case.map" in the working directory,
// as the first run of a data start does.
void read_case();

class Session {
 public:
  // Resets the engine, binds the console to a null sink, empties the
  // session's directory, makes it the working directory and sets the open
  // filter.
  Session();
  // Resets the engine (closing every unit), empties the directory, restores
  // the working directory and removes the open filter.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes a file of the input into the directory (a plain name).
  void file(std::string_view name, std::string_view contents) const;
  // The session's directory (absolute).
  const std::string& dir() const;

  // Runs the body; an abnormal stop of the engine ends it quietly. Returns
  // false when the engine stopped.
  template <class F>
  bool run(F&& body) {
    try {
      body();
    } catch (const AbnormalStop&) {
      return false;
    }
    return true;
  }

 private:
  std::string old_cwd_;
};

}  // namespace karvo::fuzz
