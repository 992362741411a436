// Dimensioned tables of the engine.
//
// FArray<T, Rank> is an owned table with indices from 1 and the first index
// varying fastest (column order), so that t(k, ss) and t(k + 1, ss) are
// neighbours. allocate() zero-fills, never throws and returns a status; sizes
// are computed in 64-bit and refused when they overflow. FView<T, Rank> is a
// non-owning table of the same shape over storage that belongs to someone
// else (a subsystem's matrix inside a three-dimensional table, a block of
// positional storage). FixedArray<T, E...> is a table of fixed size.
//
// With KARVO_CHECKED_TABLES (Debug builds) every index is checked; a
// violation is a programming error and aborts with the table's name. Checks
// on values read from files are explicit code with the system's own
// messages, never these.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/base/types.h"

namespace karvo {

// Status values of FArray::allocate and FArray::release.
enum AllocStatus : integer {
  kAllocOk = 0,
  kAllocLive = 1,       // the table is already allocated
  kAllocBadExtent = 2,  // a negative extent
  kAllocOverflow = 3,   // the size in bytes cannot be represented
  kAllocNoMemory = 4,   // the memory is exhausted
  kNotAllocated = 5,    // release of a table that is not allocated
};

// Reports an index outside a table and aborts (checked builds only).
[[noreturn]] void table_index_fault(const char* name, int dim, std::int64_t index,
                                    std::int64_t extent);
// Reports the use of a table that is not allocated and aborts.
[[noreturn]] void table_unallocated_fault(const char* name);

// Sets n bytes at p to zero. The whole pages of a large block are handed
// back to the system instead of written (they read as zero and take memory
// again only where they are written next), so clearing a big table that is
// mostly untouched costs neither time nor memory; the partial pages at its
// ends are written.
void zero_bytes(void* p, std::size_t n);

// The pages of a block of a table's storage (private anonymous memory)
// that can hold a byte other than zero: those in memory or in swap. A page
// that is neither has not been written since it was taken or handed back
// (zero_bytes), and reads as zero. Where the system does not tell (no
// page map), every page counts as possibly written.
struct WrittenPages {
  std::uintptr_t page = 1;   // page size in bytes
  std::uintptr_t first = 0;  // number of the first page of the block
  std::vector<unsigned char> written;  // one flag per page of the block
  bool known = false;

  // Whether the page holding address q may hold a non-zero byte.
  bool may_be_written(const void* q) const {
    if (!known) return true;
    const std::uintptr_t k = reinterpret_cast<std::uintptr_t>(q) / page - first;
    return k >= written.size() || written[k] != 0;
  }
};
void find_written_pages(const void* p, std::size_t n, WrittenPages& out);

// The largest table the engine will try to allocate, in bytes.
inline constexpr std::int64_t kMaxTableBytes = std::int64_t{1} << 46;

// Product of extents times the element size, or -1 when it overflows or
// exceeds kMaxTableBytes; -2 when an extent is negative.
template <std::size_t Rank>
constexpr std::int64_t table_bytes(const std::array<std::int64_t, Rank>& ext,
                                   std::int64_t elem) {
  std::int64_t n = 1;
  for (std::int64_t e : ext) {
    if (e < 0) return -2;
    if (e != 0 && n > kMaxTableBytes / e) return -1;
    n *= e;
  }
  if (n != 0 && elem > kMaxTableBytes / n) return -1;
  return n * elem;
}

namespace detail {

// Element types whose all-zero bytes are their default value, so that their
// tables can come from calloc (lazily zeroed pages).
template <class T>
inline constexpr bool zero_bytes_default =
    std::is_arithmetic_v<T> || std::is_same_v<T, std::complex<double>>;

template <std::size_t Rank>
struct Shape {
  std::array<std::int64_t, Rank> ext{};

  template <class... I>
  inline std::int64_t offset(const char* name, I... idx) const {
    const std::int64_t ix[Rank] = {static_cast<std::int64_t>(idx)...};
#ifdef KARVO_CHECKED_TABLES
    for (std::size_t d = 0; d < Rank; ++d)
      if (ix[d] < 1 || ix[d] > ext[d])
        table_index_fault(name, static_cast<int>(d + 1), ix[d], ext[d]);
#else
    (void)name;
#endif
    std::int64_t off = ix[Rank - 1] - 1;
    for (std::size_t d = Rank - 1; d-- > 0;) off = off * ext[d] + (ix[d] - 1);
    return off;
  }

  std::int64_t size() const {
    std::int64_t n = 1;
    for (std::int64_t e : ext) n *= e;
    return n;
  }
};

}  // namespace detail

template <class T, std::size_t Rank>
class FView {
  static_assert(Rank >= 1 && Rank <= 7);

 public:
  FView() = default;
  template <class... E>
    requires(sizeof...(E) == Rank)
  FView(T* data, const char* name, E... extents)
      : data_(data), name_(name) {
    shape_.ext = {static_cast<std::int64_t>(extents)...};
  }
  FView(T* data, const char* name, const std::array<std::int64_t, Rank>& ext)
      : data_(data), name_(name) {
    shape_.ext = ext;
  }

  template <class... I>
    requires(sizeof...(I) == Rank)
  inline T& operator()(I... idx) const {
#ifdef KARVO_CHECKED_TABLES
    if (data_ == nullptr && shape_.size() != 0) table_unallocated_fault(name_);
#endif
    return data_[shape_.offset(name_, idx...)];
  }

  T* data() const { return data_; }
  std::int64_t extent(int d) const { return shape_.ext[static_cast<std::size_t>(d - 1)]; }
  std::int64_t size() const { return shape_.size(); }
  const char* name() const { return name_; }
  bool empty() const { return size() == 0; }
  std::span<T> span() const { return {data_, static_cast<std::size_t>(size())}; }
  void fill(const T& v) const {
    for (std::int64_t k = 0, n = size(); k < n; ++k) data_[k] = v;
  }

 private:
  T* data_ = nullptr;
  const char* name_ = "";
  detail::Shape<Rank> shape_;
};

template <class T, std::size_t Rank>
class FArray {
  static_assert(Rank >= 1 && Rank <= 7);

 public:
  constexpr explicit FArray(const char* name = "") : name_(name) {}
  ~FArray() { free_storage(); }
  FArray(const FArray&) = delete;
  FArray& operator=(const FArray&) = delete;

  // Allocates the table with the given extents (each >= 0), zero-filled
  // (texts blank). Returns kAllocOk or the reason of the failure; a failed
  // call leaves the table as it was.
  template <class... E>
    requires(sizeof...(E) == Rank && (std::is_integral_v<E> && ...))
  integer allocate(E... extents) {
    return allocate_extents({static_cast<std::int64_t>(extents)...});
  }

  integer allocate_extents(const std::array<std::int64_t, Rank>& ext) {
    if (allocated_) return kAllocLive;
    const std::int64_t bytes = table_bytes(ext, static_cast<std::int64_t>(sizeof(T)));
    if (bytes == -2) return kAllocBadExtent;
    if (bytes < 0) return kAllocOverflow;
    const std::int64_t n = bytes / static_cast<std::int64_t>(sizeof(T));
    T* p = nullptr;
    if (n > 0) {
      if constexpr (detail::zero_bytes_default<T>) {
        p = static_cast<T*>(std::calloc(static_cast<std::size_t>(n), sizeof(T)));
      } else {
        p = new (std::nothrow) T[static_cast<std::size_t>(n)]();
      }
      if (p == nullptr) return kAllocNoMemory;
    }
    data_ = p;
    shape_.ext = ext;
    allocated_ = true;
    return kAllocOk;
  }

  // Releases the table; kNotAllocated (and nothing else) when it was not
  // allocated, so releasing is safe at any time.
  integer release() {
    if (!allocated_) return kNotAllocated;
    free_storage();
    return kAllocOk;
  }

  bool allocated() const { return allocated_; }
  std::int64_t extent(int d) const { return shape_.ext[static_cast<std::size_t>(d - 1)]; }
  std::int64_t size() const { return allocated_ ? shape_.size() : 0; }
  // Whether the table is allocated and i lies in 1 .. extent(d): the check
  // for an index that comes from outside (a file, the front end).
  bool contains(int d, std::int64_t i) const { return allocated_ && i >= 1 && i <= extent(d); }
  T* data() { return data_; }
  const T* data() const { return data_; }
  const char* name() const { return name_; }

  template <class... I>
    requires(sizeof...(I) == Rank)
  inline T& operator()(I... idx) {
#ifdef KARVO_CHECKED_TABLES
    if (!allocated_) table_unallocated_fault(name_);
#endif
    return data_[shape_.offset(name_, idx...)];
  }
  template <class... I>
    requires(sizeof...(I) == Rank)
  inline const T& operator()(I... idx) const {
#ifdef KARVO_CHECKED_TABLES
    if (!allocated_) table_unallocated_fault(name_);
#endif
    return data_[shape_.offset(name_, idx...)];
  }

  FView<T, Rank> view() { return FView<T, Rank>(data_, name_, shape_.ext); }
  std::span<T> span() { return {data_, static_cast<std::size_t>(size())}; }

  void fill(const T& v) {
    for (std::int64_t k = 0, n = size(); k < n; ++k) data_[k] = v;
  }

  // Sets every entry to its zero value (0, false) through zero_bytes: the
  // same result as fill(0) without touching the pages of a large table.
  void clear()
    requires detail::zero_bytes_default<T>
  {
    if (allocated_) zero_bytes(data_, static_cast<std::size_t>(size()) * sizeof(T));
  }

 private:
  void free_storage() {
    if (data_ != nullptr) {
      if constexpr (detail::zero_bytes_default<T>) {
        std::free(data_);
      } else {
        delete[] data_;
      }
    }
    data_ = nullptr;
    allocated_ = false;
    shape_.ext = {};
  }

  const char* name_;
  T* data_ = nullptr;
  bool allocated_ = false;
  detail::Shape<Rank> shape_;
};

// A table of fixed extents, indices from 1, zero-initialised.
template <class T, std::int64_t... E>
class FixedArray {
  static constexpr std::size_t kRank = sizeof...(E);
  static constexpr std::int64_t kSize = (E * ...);

 public:
  constexpr explicit FixedArray(const char* name = "") : name_(name) {}

  template <class... I>
    requires(sizeof...(I) == kRank)
  inline T& operator()(I... idx) {
    return data_[static_cast<std::size_t>(shape().offset(name_, idx...))];
  }
  template <class... I>
    requires(sizeof...(I) == kRank)
  inline const T& operator()(I... idx) const {
    return data_[static_cast<std::size_t>(shape().offset(name_, idx...))];
  }

  static constexpr std::int64_t size() { return kSize; }
  static constexpr std::int64_t extent(int d) {
    constexpr std::int64_t ext[] = {E...};
    return ext[d - 1];
  }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  void fill(const T& v) { data_.fill(v); }
  FView<T, kRank> view() { return FView<T, kRank>(data_.data(), name_, std::array<std::int64_t, kRank>{E...}); }

 private:
  static constexpr detail::Shape<kRank> shape() { return detail::Shape<kRank>{{E...}}; }
  const char* name_;
  std::array<T, static_cast<std::size_t>(kSize)> data_{};
};

}  // namespace karvo
