// A temporary directory for one test, removed with everything in it when
// the test ends.
#pragma once

#include <string>
#include <string_view>

namespace karvo {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& dir() const { return dir_; }
  // Full path of a file in the directory.
  std::string path(std::string_view name) const;
  // Writes a file and returns its full path.
  std::string file(std::string_view name, std::string_view contents) const;
  // Contents of a file ("" when it does not exist).
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::string dir_;
};

// Runs the body with the working directory set to dir, restoring it after.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

}  // namespace karvo
