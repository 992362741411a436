// One subsystem's column of a (node or branch, subsystem) table as a flat
// 1-based array, for the per-node and per-branch loops of the step
// solution: c[i] is t(i, ss) without the two-index offset computation.
// Indices are checked in checked builds like the table's own.
#pragma once

#include <cstdint>

#include "engine/base/farray.h"
#include "engine/base/types.h"

namespace karvo {
namespace netcol {

template <class T>
class Col {
 public:
  Col(T* first, std::int64_t size, const char* name) : p_(first), size_(size), name_(name) {}
  inline T& operator[](integer i) const {
#ifdef KARVO_CHECKED_TABLES
    if (i < 1 || i > size_) table_index_fault(name_, 1, i, size_);
#endif
    return p_[i - 1];
  }

 private:
  T* p_;
  std::int64_t size_;
  const char* name_;
};

template <class T>
inline Col<T> of(FArray<T, 2>& t, integer ss) {
  return Col<T>(&t(1, ss), t.extent(1), t.name());
}
template <class T>
inline Col<T> of(FArray<T, 1>& t) {
  return Col<T>(t.data(), t.size(), t.name());
}

}  // namespace netcol
}  // namespace karvo
