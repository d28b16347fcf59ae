#include "core/allocator_arenas.hpp"

#include <algorithm>

#include <malloc.h>
#include <sys/resource.h>

namespace orbel::core {

namespace {

ArenaCap decide_cap() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {};
  auto const bytes = static_cast<std::uint64_t>(limit.rlim_cur);
  // At most 63 more: the allocator itself would make no more than 8 per core.
  std::uint64_t const extra = std::min<std::uint64_t>(bytes / 32 / kAllocatorArenaBytes, 63);
  // A cap the allocator does not take leaves every thread its own arena.
  if (::mallopt(M_ARENA_MAX, static_cast<int>(extra + 1)) != 1) return {};
  return {true, extra};
}

}  // namespace

ArenaCap allocator_arena_cap() {
  static ArenaCap const cap = decide_cap();
  return cap;
}

void cap_allocator_arenas() { (void)allocator_arena_cap(); }

}  // namespace orbel::core
