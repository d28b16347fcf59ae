/*
 * Builds the plain-text description of version, system, memory, dataset, log and GPU that goes
 * into crash reports and onto the clipboard. The GPU part arrives separately: record_gpu_info
 * stores it in a cell guarded by a mutex, and diagnostics_text reads it from there. Storing it
 * also renews the copy that the signal handler uses.
 */
#include "app/shell/diagnostics.hpp"

#include <unistd.h>

#include <mutex>
#include <optional>
#include <fmt/format.h>

#include "app/shell/app_log.hpp"
#include "app/shell/crash.hpp"
#include "app/shell/version.hpp"
#include "app/state/app_state.hpp"
#include "core/json/writer.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "gpu/gpu_report.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

struct GpuInfoCell {
  std::mutex mutex;
  std::optional<std::string> text;
};
// Created on first use, so it is ready whichever thread or start-up step asks first.
GpuInfoCell& gpu_cell() {
  static GpuInfoCell cell;
  return cell;
}

}  // namespace

void record_gpu_info(gpu::GpuInfo const& info) {
  json::Writer w(json::Layout::Pretty);
  gpu::gpu_report_to_json(w, info);
  auto text = w.finish();
  {
    auto& cell = gpu_cell();
    std::lock_guard lock(cell.mutex);
    if (text) cell.text = std::move(*text);
    else cell.text.reset();
  }
  // Called after the lock is released: it runs diagnostics_text, which locks the same mutex and
  // would deadlock.
  refresh_crash_diagnostics();
}

std::string memory_text() {
  long const pages = ::sysconf(_SC_PHYS_PAGES);
  long const page_size = ::sysconf(_SC_PAGESIZE);
  double gib = 0.0;
  // sysconf gives -1 when a value is unknown. The product is taken in double so it cannot overflow
  // a long: 4194304 pages of 4096 bytes give "16.0".
  if (pages > 0 && page_size > 0)
    gib = static_cast<double>(pages) * static_cast<double>(page_size) / static_cast<double>(1ull << 30);
  return fmt::format("{:.1f}", gib);
}

std::string diagnostics_text(AppState const* state) {
  std::string out = version_line() + "\n";
  out += os_description() + "\n";
  out += fmt::format("Memory: {} GiB\n", memory_text());
  // The crash paths pass a null state, and their reports have no dataset line.
  if (state && state->workspace && state->workspace->dataset) {
    auto const& ws = *state->workspace;
    out += fmt::format("Dataset: {} nodes, {} edges, layout {}\n", ws.dataset->node_count(), ws.dataset->edge_count(),
                       ws.layout_slot.value_or("none"));
  }
  if (auto log = log_file_path()) out += fmt::format("Log: {}\n", log->string());
  std::optional<std::string> gpu;
  {
    auto& cell = gpu_cell();
    std::lock_guard lock(cell.mutex);
    gpu = cell.text;
  }
  out += fmt::format("GPU: {}\n", gpu.value_or("not initialised"));
  return out;
}

void copy_to_clipboard(std::string const& text) {
  struct Program {
    char const* name;
    std::vector<std::string> args;
  };
  Program const programs[] = {
      {"wl-copy", {}},
      {"xclip", {"-selection", "clipboard"}},
      {"xsel", {"--clipboard", "--input"}},
  };
  for (auto const& p : programs) {
    // The text goes in on standard input. Output is discarded because wl-copy and xclip leave a
    // process behind to serve the clipboard, which could hold a pipe open.
    auto run = core::run_program_io(p.name, p.args, text, core::ChildOutput::Discard);
    if (run && run->exit.success()) return;
  }
  core::log_warn("orbel_app::support", "could not copy the diagnostics to the clipboard");
}

}  // namespace orbel::app
