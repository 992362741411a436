/*
 * Adds a terminal conductance matrix to a subsystem's matrix. The constructor binds the views of
 * the matrix and its fill pattern, and stamp_terminal_matrix hands each column to add, which
 * checks both nodes before it writes.
 */
#include "engine/lines/matrix_stamp.h"

#include <cstddef>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/storage/matrices.h"

namespace karvo {

SubsystemStamp::SubsystemStamp(integer ss, std::string_view routine)
    : ss_(ss), size_(e_s0::ss_matrix_size(ss)), routine_(routine) {
  e_s0::assign_gm_ptr(ss, gm_);
  e_s0::assign_filled_ptr(ss, filled_);
}

void SubsystemStamp::check(integer node) const {
  if (node >= 0 && node <= size_) return;
  say({"Node ", node, std::string_view(" of subsystem "), ss_, std::string_view(" is outside its conductance matrix of size "),
       size_});
  karvo_quit(routine_, 1);
}

void SubsystemStamp::add(integer row, integer col, real value) {
  check(row);
  check(col);
  if (row == 0 || col == 0) return;
  gm_(row, col) += value;
  filled_(row, col) = true;
  filled_(col, row) = true;
}

void stamp_terminal_matrix(integer ss, std::span<const integer> nodes, const real* d, std::int64_t ld,
                           std::string_view routine) {
  SubsystemStamp stamp(ss, routine);
  const std::size_t n = nodes.size();
  for (std::size_t g = 0; g < n; ++g) {
    const integer s = nodes[g];
    const real* col = d + static_cast<std::int64_t>(g) * ld;
    real sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const integer p = nodes[j];
      sum += col[j];
      // With D = [[3, -1], [-1, 3]] between nodes 1 and 2, column 1 gives gm(2, 1) += 1 and gm(1,
      // 1) += 2. An entry between two conductors on the same node is not stamped by itself but
      // still counts in sum.
      if (p != s) stamp.add(p, s, -col[j]);
    }
    stamp.add(s, s, sum);
  }
}

}  // namespace karvo
