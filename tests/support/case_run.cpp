/*
 * Prepares a folder for a case executable, runs it there with scripted console answers and parses
 * the channel files it leaves.
 */
#include "tests/support/case_run.h"

#include <filesystem>
#include <sstream>

namespace karvo {

std::vector<std::vector<double>> output_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream s(text);
  std::string line;
  std::getline(s, line);  // the title
  while (std::getline(s, line)) {
    std::istringstream l(line);
    std::vector<double> row;
    // Reading stops at the first word that is not a number; a blank line still yields an empty
    // row, so row indices follow the file's lines.
    for (double v; l >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

void copy_case_files(const std::string& name, const std::vector<std::string>& files, const std::string& dir) {
  const std::filesystem::path from = std::filesystem::path(case_executable(name)).parent_path();
  // copy_file throws when the target already exists, so dir should start without these files.
  for (const std::string& f : files) std::filesystem::copy_file(from / f, std::filesystem::path(dir) / f);
}

ChildResult run_case_alone(const std::string& name, const std::string& dir, const std::string& map,
                           const std::string& out) {
  return run_child(case_executable(name), {"-startup:alone"}, dir, "0\n0\n" + map + "\n1\n1\n" + out + "\n0\n");
}

}  // namespace karvo
