#pragma once
// The C library's allocator gives a thread that finds the arenas busy an
// arena of its own, and every arena beyond the main one reserves 64 MiB of
// address space on 64-bit systems whether it is used or not. Under an
// address-space limit (ulimit -v) that reservation, not the work, is what a
// many-threaded process runs out of, so the arenas are capped there before
// the pool's workers start.

#include <cstdint>

namespace orbel::core {

// The address space one arena beyond the main one reserves.
inline constexpr std::uint64_t kAllocatorArenaBytes = 64ull << 20;

// Caps the allocator's arenas once for the process when it runs under
// RLIMIT_AS (idempotent, cheap after the first call): the arenas beyond the
// main one may reserve a thirty-second of the limit (none under 2 GiB). Without a limit the
// allocator keeps its own choice.
void cap_allocator_arenas();

// How many arenas beyond the main one the allocator may still make; none
// when they are not capped (each thread may then reserve one).
struct ArenaCap {
  bool capped = false;
  std::uint64_t extra_arenas = 0;
};
ArenaCap allocator_arena_cap();

}  // namespace orbel::core
