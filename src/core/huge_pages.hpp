#pragma once
// Asking the kernel for 2 MiB pages under a large buffer before its first
// touch. Where transparent huge pages are enabled "on request" (madvise), a
// buffer of hundreds of megabytes otherwise costs one page fault per 4 KiB on
// first touch, and random reads into it (hash slots, row cursors) miss the
// address-translation cache far more often.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace orbel::core {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Advises the whole 2 MiB pages inside [p, p + bytes); a no-op for smaller
// spans. Only advice: a refusal changes nothing but speed, so it is ignored.
inline void advise_huge_pages(void const* p, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePageBytes - 1);
  if (last <= first) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace orbel::core
