// Stamping of terminal conductance matrices (lines, cables and coupled
// windings) into the conductance matrix of a network subsystem.
//
// The subsystem matrix gm holds, off its diagonal, the conductance between
// two nodes (minus the admittance entry) and on its diagonal the conductance
// from the node to ground; the network solution completes each diagonal
// entry with the sum of its column before the first solution. A terminal
// conductance matrix D between nodes p(1..n) therefore enters as
// gm(p(j), p(g)) -= D(j, g) for p(j) != p(g) and gm(p(g), p(g)) += the sum
// of column g of D; conductors that share a node add into the same entry.
#pragma once

#include <span>
#include <string_view>

#include "engine/base/farray.h"
#include "engine/base/types.h"

namespace karvo {

// A subsystem's conductance matrix and fill pattern, reached through the
// matrix views of either storage mode, with every node checked against the
// view's size (nd1, or the subsystem's own size in per-subsystem storage).
class SubsystemStamp {
 public:
  // routine names the caller in the abnormal-termination report.
  SubsystemStamp(integer ss, std::string_view routine);

  // gm(row, col) += value and marks the fill pattern at (row, col) and
  // (col, row). A node 0 (ground) takes nothing. A node outside 1 .. size
  // ends the simulation as a data error (mode 1: the last data line and the
  // data file are quoted).
  void add(integer row, integer col, real value);

  integer size() const { return size_; }

 private:
  void check(integer node) const;

  integer ss_;
  integer size_;
  std::string_view routine_;
  FView<real, 2> gm_;
  FView<logical, 2> filled_;
};

// Stamps the n x n terminal conductance matrix d (d(j, g) at d[(g - 1) * ld
// + (j - 1)], column by column) between the nodes nodes[0 .. n-1] of
// subsystem ss, as described at the top of this file.
void stamp_terminal_matrix(integer ss, std::span<const integer> nodes, const real* d, std::int64_t ld,
                           std::string_view routine);

}  // namespace karvo
