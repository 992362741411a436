#include "engine/base/farray.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace karvo {

void table_index_fault(const char* name, int dim, std::int64_t index, std::int64_t extent) {
  std::fprintf(stderr,
               "KARVO internal error: index %" PRId64 " of dimension %d of table %s is outside 1..%" PRId64
               "\n",
               index, dim, (name && *name) ? name : "(unnamed)", extent);
  std::fflush(stderr);
  std::abort();
}

void table_unallocated_fault(const char* name) {
  std::fprintf(stderr, "KARVO internal error: table %s is used while it is not allocated\n",
               (name && *name) ? name : "(unnamed)");
  std::fflush(stderr);
  std::abort();
}

void zero_bytes(void* p, std::size_t n) {
  // Below this size writing the bytes is as cheap as asking the system.
  constexpr std::size_t kLarge = std::size_t{1} << 20;
  auto* bytes = static_cast<unsigned char*>(p);
  if (n == 0) return;  // an empty table may have no storage at all
  if (n < kLarge) {
    std::memset(bytes, 0, n);
    return;
  }
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + n) / page * page;
  // The table's storage is private anonymous memory (calloc or new): the
  // pages given back read as zero from now on.
  if (last <= first ||
      ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
    std::memset(bytes, 0, n);
    return;
  }
  std::memset(bytes, 0, first - begin);
  std::memset(reinterpret_cast<void*>(last), 0, begin + n - last);
}

void find_written_pages(const void* p, std::size_t n, WrittenPages& out) {
  out.known = false;
  out.written.clear();
  if (n == 0) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  out.page = page;
  out.first = begin / page;
  const std::uintptr_t count = (begin + n - 1) / page - out.first + 1;
  // One 64-bit entry per page: bit 63 present in memory, bit 62 in swap.
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::uint64_t> entries(count);
  const std::size_t bytes = count * sizeof(std::uint64_t);
  std::size_t got = 0;
  while (got < bytes) {
    const ::ssize_t r = ::pread(fd, reinterpret_cast<char*>(entries.data()) + got, bytes - got,
                                static_cast<off_t>(out.first * sizeof(std::uint64_t) + got));
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (got != bytes) return;
  out.written.resize(count);
  for (std::uintptr_t k = 0; k < count; ++k) out.written[k] = (entries[k] >> 62) != 0 ? 1 : 0;
  out.known = true;
}

}  // namespace karvo
