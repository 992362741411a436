/*
 * Gives a test its own directory and a scoped change of working directory, both undone by
 * destructors. The working directory belongs to the whole process, so nested ScopedCwd objects
 * must end in reverse order.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace karvo {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "karvo-test-XXXXXX").string();
  // mkdtemp() replaces the X characters in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = buf.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TempDir::path(std::string_view name) const { return dir_ + "/" + std::string(name); }

std::string TempDir::file(std::string_view name, std::string_view contents) const {
  const std::string p = path(name);
  // Lets a name such as "a/b.txt" work without creating "a" first.
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return p;
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream f(path(name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempDir::exists(std::string_view name) const { return std::filesystem::exists(path(name)); }

ScopedCwd::ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

}  // namespace karvo
