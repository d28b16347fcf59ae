/*
 * Estimates how much GPU memory work may use and judges a request against that estimate and the
 * device's granted limits. The estimate comes from the ORBEL_GPU_MEMORY_MB setting when that
 * parses to a non-zero number, and otherwise from the device type and the machine's RAM. A request
 * then goes through budget_check, whose variant result check_gpu_fit turns into an error, a
 * warning text or an empty success. Nothing is kept between calls; the environment is read afresh
 * when no setting is passed in.
 */
#include "gpu/budget.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace orbel::gpu {

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::uint64_t> parse_gpu_memory_mb(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // One sign is dropped after trimming, so " +512 " gives 512, while "++5" and "+ 512" fail at the
  // digit test and a lone "+" fails as empty.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Shifts the value one decimal place and adds the digit, so "512" builds up as 5, 51, 512.
    // Overflow in either step rejects the text instead of wrapping to a small number.
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

GpuMemoryBudget gpu_memory_budget(GpuAdapterDescription const& adapter, std::uint64_t ram_bytes,
                                  std::optional<std::string_view> setting) {
  if (setting) {
    // An invalid text and a plain 0 both fall through to the device type, without an error.
    if (auto mb = parse_gpu_memory_mb(*setting); mb && *mb > 0) {
      // The product leaves 64 bits from 2^44 MiB upwards. With the saturated budget, the need test
      // in budget_check cannot fail.
      std::uint64_t bytes = 0;
      // A setting too large for bytes is still the user's wish: saturate.
      if (__builtin_mul_overflow(*mb, kMiB, &bytes)) bytes = UINT64_MAX;
      return {bytes, "set by ORBEL_GPU_MEMORY_MB", true};
    }
  }
  std::uint64_t const ram = ram_bytes == 0 ? 8 * kGiB : ram_bytes;
  switch (adapter.device_type) {
    case GpuDeviceType::Other: return {2 * kGiB, "unknown GPU type (2 GB assumed)", false};
    case GpuDeviceType::IntegratedGpu:
      // Dividing before multiplying keeps the product within 64 bits for any RAM size; 16 GiB
      // gives about 9.6 GiB.
      if (adapter.backend == "Metal" && adapter.name.size() >= 5 && adapter.name.starts_with("Apple"))
        return {ram / 10 * 6, "unified memory (60% of RAM)", true};
      return {ram / 2, "shared system memory (half of RAM)", true};
    case GpuDeviceType::DiscreteGpu:
      return {4 * kGiB, "dedicated memory, size not reported (4 GB assumed)", false};
    case GpuDeviceType::VirtualGpu: return {2 * kGiB, "virtual GPU, size not reported (2 GB assumed)", false};
    case GpuDeviceType::Cpu: return {ram / 4, "software renderer (a quarter of RAM)", true};
  }
  // Reached only by a value that matches none of the cases, since each of them returns.
  return {2 * kGiB, "unknown GPU type (2 GB assumed)", false};
}

GpuMemoryBudget gpu_memory_budget(GpuAdapterDescription const& adapter, std::uint64_t ram_bytes) {
  char const* env = std::getenv("ORBEL_GPU_MEMORY_MB");
  std::optional<std::string_view> setting;
  if (env) setting = std::string_view(env);
  return gpu_memory_budget(adapter, ram_bytes, setting);
}

std::string format_gpu_size(std::uint64_t bytes) {
  // Rounding up keeps a small non-zero size from reading as 0 MB: 1 byte gives 1 MB and 1.5 MiB
  // gives 2 MB.
  if (bytes < kGiB) return fmt::format("{} MB", bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0));
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

BudgetCheck budget_check(GpuFitRequest const& request, GpuLimitsSummary const& granted,
                         GpuMemoryBudget const& budget) {
  // The device limits come before the budget, so work that breaks both is refused by check_gpu_fit
  // rather than merely warned about.
  if (request.buffer > granted.max_buffer_size)
    return BudgetTooLarge{"buffer", request.buffer, granted.max_buffer_size};
  if (request.binding > granted.max_storage_buffer_binding_size)
    return BudgetTooLarge{"storage binding", request.binding, granted.max_storage_buffer_binding_size};
  if (request.need > budget.bytes) return BudgetOverBudget{request.need, budget.bytes};
  return BudgetFits{};
}

std::string budget_check_text(BudgetCheck const& check) {
  if (auto const* o = std::get_if<BudgetOverBudget>(&check))
    return fmt::format("OverBudget {{ need: {}, budget: {} }}", o->need, o->budget);
  if (auto const* t = std::get_if<BudgetTooLarge>(&check))
    return fmt::format("TooLarge {{ what: \"{}\", bytes: {}, limit: {} }}", t->what, t->bytes, t->limit);
  return "Fits";
}

core::Result<std::optional<std::string>> check_gpu_fit(GpuInfo const& info, std::string_view label,
                                                       GpuFitRequest const& request) {
  BudgetCheck const check = budget_check(request, info.granted_limits, info.memory_budget);
  if (auto const* t = std::get_if<BudgetTooLarge>(&check))
    return std::unexpected(core::CoreError::limit(
        fmt::format("{} needs a GPU {} of {}, more than this GPU ({}) allows ({})", label, t->what,
                    format_gpu_size(t->bytes), info.adapter_name, format_gpu_size(t->limit))));
  // Going over the budget is still a success, because the budget is an estimate; the caller has to
  // look at the inner optional to see the warning.
  if (std::holds_alternative<BudgetOverBudget>(check))
    return std::optional<std::string>(fmt::format(
        "{} needs about {} of GPU memory; this GPU ({}) has about {} ({}). It may be slow or fail with an "
        "out-of-memory error.",
        label, format_gpu_size(request.need), info.adapter_name, format_gpu_size(info.memory_budget.bytes),
        info.memory_budget.basis));
  return std::optional<std::string>();
}

}  // namespace orbel::gpu
