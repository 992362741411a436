// Checked access of the meters to the network tables.
//
// A meter names its nodes, branches and subsystem by number. At time zero
// every number goes through the argument checks of the model support
// (karvo_testssn, karvo_testnn, karvo_testbrn), which report a bad number
// and end the run under the meter's routine name. On every later call the
// number is bounded again before it reaches a table: a snapshot start skips
// time zero, and a number outside the subsystem's node or branch count then
// goes through the same checks, so it is reported the same way instead of
// reading outside the voltage or current tables.
#pragma once

#include <limits>
#include <string_view>

#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/base/run_state.h"
#include "engine/base/types.h"

namespace karvo::meter {

inline bool subsystem_ok(integer ss) { return ss >= 1 && ss <= int2::nmat; }

// The subsystem ss (for meters that reach the network through cdc).
inline void check_subsystem(std::string_view name, const integer& ss) {
  if (e_s1::timezero || !subsystem_ok(ss)) karvo_testssn(name, ss);
}

// Node node of subsystem ss, not ground.
inline void check_node(std::string_view name, const integer& node, const integer& ss) {
  if (e_s1::timezero || !subsystem_ok(ss) || node < 1 || node > e_s0::mbus(ss)) karvo_testnn(name, node, ss);
}

// Node node of subsystem ss, where 0 stands for ground.
inline void check_node_or_ground(std::string_view name, const integer& node, const integer& ss) {
  if (node == 0)
    check_subsystem(name, ss);
  else
    check_node(name, node, ss);
}

// Branch br of subsystem ss.
inline void check_branch(std::string_view name, const integer& br, const integer& ss) {
  if (e_s1::timezero || !subsystem_ok(ss) || br < 1 || br > int2::insb(ss)) karvo_testbrn(name, br, ss);
}

// The branch named by a signed branch number (its magnitude; the most
// negative integer has none and stays out of range).
inline integer branch_magnitude(integer b) {
  if (b == std::numeric_limits<integer>::min()) return std::numeric_limits<integer>::max();
  return b < 0 ? -b : b;
}

// Voltage of a checked node (kV); node 0 reads 0.
inline real voltage(integer node, integer ss) { return node == 0 ? 0.0 : e_s0::vdc(node, ss); }

// Voltage of node node of subsystem ss, checked, not ground.
inline real node_voltage(std::string_view name, const integer& node, const integer& ss) {
  check_node(name, node, ss);
  return e_s0::vdc(node, ss);
}

// Voltage of node node of subsystem ss, checked, 0 for ground.
inline real node_or_ground_voltage(std::string_view name, const integer& node, const integer& ss) {
  check_node_or_ground(name, node, ss);
  return voltage(node, ss);
}

}  // namespace karvo::meter
