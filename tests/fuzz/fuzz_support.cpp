#include "tests/fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/input/readdata.h"
#include "engine/run/reset.h"
#include "engine/storage/modules.h"

namespace karvo::fuzz {

namespace {

namespace fs = std::filesystem;

// A stream buffer that takes every character and keeps none.
class NullBuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct Process {
  std::string dir;  // the private directory, absolute, without a trailing "/"
  NullBuf null_buf;
  std::ostream null_out{&null_buf};
  std::istringstream no_input;

  Process() {
    std::string tmpl = (fs::temp_directory_path() / "karvo-fuzz-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("karvo fuzz: mkdtemp failed");
    dir = fs::canonical(buf.data()).string();
    // Tables are bounded far below the machine's memory, so that a large
    // dimension is refused by the engine's own check (with its message)
    // instead of meeting the fuzzer's memory limit.
    ::setenv("KARVO_MAX_TABLE_BYTES", "268435456", 1);
  }
  ~Process() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void empty_dir() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
  }
};

Process& process() {
  static Process p;
  return p;
}

// The open filter: a name relative to the working directory (the session's
// directory), with no ".." component, that resolves within the directory
// and names a regular file or nothing yet.
bool within_dir(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    if (path.compare(from, to - from, "..") == 0 && to - from == 2) return false;
    from = to + 1;
  }
  const std::string& dir = process().dir;
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(fs::path(dir) / path, ec);
  if (ec) return false;
  const std::string f = full.string();
  if (f.size() <= dir.size() + 1 || f.compare(0, dir.size(), dir) != 0 || f[dir.size()] != '/') return false;
  struct stat st {};
  if (::lstat(f.c_str(), &st) != 0) return true;  // no file yet: only a write can open it
  return S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> split(const std::uint8_t* data, std::size_t size, std::size_t n) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (parts.size() + 1 < n) {
    const std::size_t at = in.find(kFileMark, from);
    if (at == std::string_view::npos) break;
    parts.emplace_back(in.substr(from, at - from));
    from = at + kFileMark.size();
  }
  parts.emplace_back(in.substr(std::min(from, in.size())));
  parts.resize(n);
  return parts;
}

Session::Session() {
  Process& p = process();
  reset_process_state();
  // KARVO_FUZZ_VERBOSE set: the console goes to standard error, to see
  // what the engine said about one input.
  bind_console(p.no_input, std::getenv("KARVO_FUZZ_VERBOSE") != nullptr ? std::cerr : p.null_out);
  p.no_input.clear();
  p.null_out.clear();
  p.empty_dir();
  old_cwd_ = fs::current_path().string();
  fs::current_path(p.dir);
  set_open_filter(within_dir);
}

Session::~Session() {
  Process& p = process();
  reset_process_state();
  set_open_filter(nullptr);
  p.empty_dir();
  std::error_code ec;
  fs::current_path(old_cwd_, ec);
}

void Session::file(std::string_view name, std::string_view contents) const {
  std::ofstream f(fs::path(process().dir) / std::string(name), std::ios::binary);
  f.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

const std::string& Session::dir() const { return process().dir; }

void read_case() {
  fnames::inam = "case.map";
  assorc::input = "DATA";
  ctrl::firstrun = 1;
  ctrl::mmm = 1;
  fnames::iunit = 49;
  karvo_readdata();
}

}  // namespace karvo::fuzz
