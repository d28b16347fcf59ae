// Edge coverage for LLVM's libFuzzer from code g++ instruments. g++ emits
// -fsanitize-coverage=trace-pc (one call per block) but not the counter
// tables libFuzzer reads, so every block's call counts its edge (this
// block's address hashed with the previous one's) into a table in the
// section libFuzzer scans for extra counters. libFuzzer clears the table
// before each input and turns its counts into features afterwards. The
// integer comparison hooks (trace-cmp) are libFuzzer's own.
//
// The engine's archive defines its own __sanitizer_cov_trace_pc, which only
// says the mode is unsupported; the build links a copy in which that symbol
// is weak, so this one is taken.

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kEdgeSlots = std::size_t{1} << 16;

thread_local std::uintptr_t t_prev = 0;

}  // namespace

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t orbel_fuzz_edges[kEdgeSlots];

__attribute__((no_sanitize_address, no_sanitize_undefined)) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t cur = (pc ^ (pc >> 15)) * 0x9e3779b1u;
  const std::size_t slot = ((cur >> 7) ^ t_prev) & (kEdgeSlots - 1);
  orbel_fuzz_edges[slot] = static_cast<std::uint8_t>(orbel_fuzz_edges[slot] + 1);
  t_prev = cur >> 8;
}

// g++ also reports floating-point comparisons, which libFuzzer does not
// take; they are dropped.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

// The same sanitizer settings as the built-in driver: leaks are not faults
// here (the readers' pools live for the process), a refused allocation
// returns null to the reader's own check, and undefined behaviour stops the
// run with a stack.
const char* __asan_default_options() { return "detect_leaks=0:allocator_may_return_null=1"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1:abort_on_error=1"; }

}  // extern "C"
