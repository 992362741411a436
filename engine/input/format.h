// Fixed-format text: format lists held as literals, such as
// "(G23.14,10(1X,G23.14))", and the free-format writing rule.
//
// Callers pass the literal verbatim; each literal is parsed once and cached.
// Numbers are written locale-independently.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/storage/types.h"

namespace karvo {

// One value written by a format list or a free-format write. Texts are
// borrowed for the duration of the call.
using FValue = std::variant<integer, real, std::string_view, logical>;

// Formats values with a format list into lines (an internal write).
std::vector<std::string> fformat(std::string_view fmt, std::span<const FValue> values);
inline std::vector<std::string> fformat(std::string_view fmt, std::initializer_list<FValue> values) {
  return fformat(fmt, std::span<const FValue>(values.begin(), values.size()));
}

// Writes values with a format list on a unit, one record per line; false on
// a write error.
bool fwrite(integer unit, std::string_view fmt, std::span<const FValue> values);
inline bool fwrite(integer unit, std::string_view fmt, std::initializer_list<FValue> values) {
  return fwrite(unit, fmt, std::span<const FValue>(values.begin(), values.size()));
}

// Free-format line: one leading blank, integers in 11 characters, reals as
// G23.15E3, logicals "T" or "F", texts unquoted.
std::string free_format(std::span<const FValue> values);
inline std::string free_format(std::initializer_list<FValue> values) {
  return free_format(std::span<const FValue>(values.begin(), values.size()));
}
// Writes one free-format line on a unit; false on a write error.
bool write_free(integer unit, std::span<const FValue> values);
inline bool write_free(integer unit, std::initializer_list<FValue> values) {
  return write_free(unit, std::span<const FValue>(values.begin(), values.size()));
}

}  // namespace karvo
