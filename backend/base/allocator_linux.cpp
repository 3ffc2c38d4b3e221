#include "backend/base/allocator_linux.h"

#include <malloc.h>

namespace kestrin {

void keepLargeAllocations() {
  // Fixing the thresholds also stops glibc from moving them on its own.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace kestrin
