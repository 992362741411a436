// The record forms of a snapshot file, shared by the writer of the head
// and storage sections and the writer of the network sections.
//
// Reals are written with 17 significant digits (one digit before the point
// and 16 after it), which every double needs to read back to the same
// value, in the fields of 24 characters that the records have always had,
// so that a restarted run continues the interrupted one bit for bit. The
// reader reads the reals in free format and also takes files written with
// 16 digits.
#pragma once

#include <string_view>
#include <type_traits>

#include "engine/base/types.h"

namespace karvo::snap_forms {

inline constexpr std::string_view kReal = "(  8 ( ES24.16E3 , 1X ) )";
inline constexpr std::string_view kInteger = "( 15 ( I11     , 1X ) )";
inline constexpr std::string_view kLogical = "( 80 ( 1X,L1 ) )";
inline constexpr std::string_view kComplex = "(' (',ES24.16E3,',',ES24.16E3,')')";
inline constexpr std::string_view kWide = "( 20 ( ES24.16E3 , 1X ) )";
// One complex value as two fields of 24 characters with no blank between
// them (a negative imaginary part touches the real part).
inline constexpr std::string_view kPair = "( ES24.16E3, ES24.16E3 )";
inline constexpr std::size_t kPairField = 24;
// A real of the "PARAMETERS:" section: its key text and its value.
inline constexpr std::string_view kParameter = "(A,ES24.16E3)";
// The version line: the version, the time and the time step.
inline constexpr std::string_view kVersionLine = "(  3 ( ES24.16 , 1X ) )";

// The form of a value record of type T.
template <class T>
constexpr std::string_view form() {
  if constexpr (std::is_same_v<T, real>) return kReal;
  if constexpr (std::is_same_v<T, integer>) return kInteger;
  if constexpr (std::is_same_v<T, logical>) return kLogical;
  return kComplex;
}

}  // namespace karvo::snap_forms
