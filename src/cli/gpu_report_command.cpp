/*
 * Builds the whole report as JSON text in memory and prints it only once the writer has finished,
 * so an error from the context or the writer leaves `out` untouched.
 */
#include "cli/gpu_report_command.hpp"

#include <ostream>

#include "core/json/writer.hpp"
#include "gpu/context.hpp"
#include "gpu/gpu_report.hpp"

namespace orbel::cli {

CommandOutcome gpu_report_command(GpuReport const& /*args*/, CommandContext const& context) {
  auto ctx = gpu::create_headless_gpu_context();
  if (!ctx) return std::unexpected(error_from_typed(std::move(ctx).error()));
  json::Writer w(json::Layout::Pretty);
  gpu::gpu_report_to_json(w, ctx->info());
  auto text = w.finish();
  if (!text) return std::unexpected(error_from_other(std::move(text).error()));
  context.out << *text << "\n";
  context.out.flush();
  return {};
}

}  // namespace orbel::cli
