// Running a test case's executable standalone, as a user at the console
// would, and reading back its output channel files.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace karvo {

// The rows of an output channel file: the title line skipped, then per
// line the time and the channels.
std::vector<std::vector<double>> output_rows(const std::string& text);

// Copies the named files of case `name` (its map and data files) from the
// case's folder in the build tree into dir.
void copy_case_files(const std::string& name, const std::vector<std::string>& files, const std::string& dir);

// Runs case `name` with "-startup:alone" in dir, the console dialog
// answered for one run: the map file, one run, output files under the name
// out, no screen plot.
ChildResult run_case_alone(const std::string& name, const std::string& dir, const std::string& map,
                           const std::string& out);

}  // namespace karvo
