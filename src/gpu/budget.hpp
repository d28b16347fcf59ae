#pragma once
// The GPU memory budget: an advisory estimate of how much GPU memory work may
// use, made once per context because GL does not say how much a GPU has, and
// the fit check that compares a piece of work with it and with the granted
// size limits. Nothing reserves GPU memory against the budget.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "gpu/info.hpp"

namespace orbel::gpu {

// ORBEL_GPU_MEMORY_MB read as an unsigned decimal after trimming white space
// (an optional leading '+', at least one digit, nothing else, no 64-bit
// overflow). None for an invalid text.
std::optional<std::uint64_t> parse_gpu_memory_mb(std::string_view text);

struct GpuAdapterDescription {
  GpuDeviceType device_type = GpuDeviceType::Other;
  std::string_view backend;
  std::string_view name;
};

// The budget from the setting's text (none when unset) and the machine's RAM
// in bytes (0 when the system did not report it, counted as 8 GiB). A valid,
// non-zero setting of M gives M MiB; otherwise the device type decides.
GpuMemoryBudget gpu_memory_budget(GpuAdapterDescription const& adapter, std::uint64_t ram_bytes,
                                  std::optional<std::string_view> setting);
// The same with the setting read from the environment.
GpuMemoryBudget gpu_memory_budget(GpuAdapterDescription const& adapter, std::uint64_t ram_bytes);

// "{} MB" with the size rounded up to whole MiB below 1 GiB, else "{:.1} GB".
std::string format_gpu_size(std::uint64_t bytes);

struct GpuFitRequest {
  std::uint64_t need = 0;     // total GPU memory the work will use
  std::uint64_t buffer = 0;   // its largest single buffer
  std::uint64_t binding = 0;  // its largest storage-buffer binding
};

struct BudgetFits {
  bool operator==(const BudgetFits&) const = default;
};
struct BudgetOverBudget {
  std::uint64_t need = 0;
  std::uint64_t budget = 0;
  bool operator==(const BudgetOverBudget&) const = default;
};
struct BudgetTooLarge {
  std::string what;  // "buffer" or "storage binding"
  std::uint64_t bytes = 0;
  std::uint64_t limit = 0;
  bool operator==(const BudgetTooLarge&) const = default;
};
using BudgetCheck = std::variant<BudgetFits, BudgetOverBudget, BudgetTooLarge>;

// Buffer limit first, then the binding limit, then the budget; a value equal
// to its limit passes.
BudgetCheck budget_check(GpuFitRequest const& request, GpuLimitsSummary const& granted,
                         GpuMemoryBudget const& budget);
// "Fits", "OverBudget { need: 5, budget: 4 }",
// "TooLarge { what: \"buffer\", bytes: 9, limit: 8 }".
std::string budget_check_text(BudgetCheck const& check);

// None when the work fits, a warning text when it exceeds only the budget, and
// LimitExceeded naming the label when a buffer or binding exceeds the device's
// limits.
core::Result<std::optional<std::string>> check_gpu_fit(GpuInfo const& info, std::string_view label,
                                                       GpuFitRequest const& request);

}  // namespace orbel::gpu
