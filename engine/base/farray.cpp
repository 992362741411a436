#include "engine/base/farray.h"

#include <cinttypes>
#include <cstdio>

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

}  // namespace karvo
