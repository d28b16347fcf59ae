/*
 * Runs the camera-path benchmark on an existing bundle and saves the timings as a JSON report.
 * Control runs straight down one function: the report folder and the GPU context are settled
 * first, then the dataset, its layout slot, the scene and the style mapping are prepared, and only
 * then is the path flown. A failing step returns its error at once, so later steps can rely on
 * what earlier ones produced. The summary line is read back from the finished report document, so
 * it shows the same values as the saved file.
 */
#include "cli/bench/bench_view.hpp"

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "cli/bench/camera_path.hpp"
#include "cli/bundle_checks.hpp"
#include "cli/save_report.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"
#include "gpu/context.hpp"
#include "gpu/gpu_report.hpp"
#include "render/columns.hpp"
#include "render/scene.hpp"
#include "render/style.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::cli::bench {

namespace {

// The compact text of `object[key]`, "null" when it is absent.
std::expected<std::string, CommandError> compact_member(json::Value const& object, std::string_view key) {
  json::Value const* member = object.find(key);
  auto text = json::write_compact(member ? *member : json::Value());
  if (!text) return std::unexpected(error_from_other(std::move(text).error()));
  return std::move(*text);
}

}  // namespace

CommandOutcome run_bench_view(BenchView const& args, CommandContext const& context, std::uint32_t width,
                              std::uint32_t height) {
  // The report is written after the whole path is flown.
  if (auto writable = check_report_folder(args.out); !writable)
    return std::unexpected(error_from_typed(writable.error()));
  // An existing report does not stop the run: the note is printed and work goes on, unlike the
  // folder check above, which ends the command.
  if (auto note = replaced_report_note(args.out)) context.err << *note;
  auto gpu_context = gpu::create_headless_gpu_context();
  if (!gpu_context) return std::unexpected(error_from_typed(std::move(gpu_context).error()));

  auto opened = open_bundle(args.dataset);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::DatasetHandle dataset = std::move(*opened);

  auto chosen = layout_to_read(*dataset, args.layout, args.dataset);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  // Two layers of result: an error has already returned above, while success with an empty
  // optional means that no slot could be chosen.
  std::optional<std::string> slot = std::move(*chosen);
  if (!slot) return std::unexpected(error_from_static_msg("no layout"));
  auto loaded = store::load_layout_slot(*dataset, *slot);
  if (!loaded) return std::unexpected(error_from_typed(std::move(loaded).error()));
  // The positions are moved out of the loaded slot, so `loaded` must not be read for them
  // afterwards. The scene shares them, and run_camera_path reads them from there.
  auto positions = std::make_shared<render::Positions const>(std::move(loaded->positions));

  // The clock covers build_scene alone; opening the bundle, loading the layout and mapping the
  // style stay out of spatial_index_s.
  auto const scene_start = std::chrono::steady_clock::now();
  auto scene = render::build_scene(dataset, positions, 1);
  if (!scene) return std::unexpected(error_from_typed(std::move(scene).error()));
  double const spatial_index_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - scene_start).count();

  auto mapping = render::map_style(*scene, 1, render::default_style());
  if (!mapping) return std::unexpected(error_from_typed(std::move(mapping).error()));

  // Checked before the path is flown: a report that cannot name its dataset
  // is not worth the minutes of the run.
  std::string dataset_text = args.dataset.string();
  if (!core::is_valid_utf8(dataset_text)) return std::unexpected(error_from_static_msg(json::kPathNotUtf8));

  // GL objects belong to the thread that made them: all of the run's live
  // and end on this thread, under this context.
  auto tc = gpu::GpuThreadContext::make(*gpu_context);
  if (!tc) return std::unexpected(error_from_typed(std::move(tc).error()));
  auto path = run_camera_path(*tc, *dataset, *scene, *mapping, width, height);
  if (!path) return std::unexpected(std::move(path).error());

  json::Object report;
  report.set("dataset", json::Value(std::move(dataset_text)));
  report.set("spatial_index_s", json::Value(spatial_index_s));
  report.set("camera_path", camera_path_to_value(*path));
  report.set("gpu", gpu::gpu_report_to_value(gpu_context->info()));
  json::Value const doc(std::move(report));
  auto text = json::write_pretty(doc);
  if (!text) return std::unexpected(error_from_other(std::move(text).error()));
  if (auto saved = save_report(*text, args.out); !saved) return std::unexpected(error_from_typed(saved.error()));

  // The dereference needs no test because the member was set unconditionally above. The reference
  // points into `doc`, which must outlive both lookups.
  json::Value const& camera_path = *doc.find("camera_path");
  // Both members are objects holding p50, p95 and p99, so the printed line shows three percentiles
  // for each measure, not one number.
  auto packet = compact_member(camera_path, "packet_build_ms");
  if (!packet) return std::unexpected(std::move(packet).error());
  auto frame = compact_member(camera_path, "frame_ms_offscreen_incl_readback");
  if (!frame) return std::unexpected(std::move(frame).error());
  context.err << fmt::format("[bench] packet {} frame {}\n", *packet, *frame);
  context.err.flush();
  return {};
}

CommandOutcome bench_view_command(BenchView const& args, CommandContext const& context) {
  return run_bench_view(args, context, kBenchCanvasWidth, kBenchCanvasHeight);
}

}  // namespace orbel::cli::bench
