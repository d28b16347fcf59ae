#pragma once
// Starting a cache-line load early, for loops whose next random reads are
// known some elements ahead (hash-map slots, positions of edge endpoints).
//
// An asm statement rather than __builtin_prefetch: in some of our inlined
// loops GCC 12 at -O2 leaves no prefetch instruction for __builtin_prefetch
// (checked with objdump), while an asm volatile statement is always kept.

namespace orbel::core {

inline void prefetch_line(void const* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<char const*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace orbel::core
