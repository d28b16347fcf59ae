#include "app/jobs/dataset_jobs.hpp"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "app/kit/numbers.hpp"
#include "render/edge_aggregate.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app {
namespace {

// The committed bundle's name; the folder's name when its manifest cannot
// be read (the pipeline has just written it, so this is a fallback only).
std::string committed_name(std::filesystem::path const& bundle) {
  std::ifstream in(bundle / "manifest.json", std::ios::binary);
  std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in || in.eof())
    if (auto manifest = store::read_manifest_json(text)) return manifest->name;
  return bundle.filename().string();
}

// "{file}: {n} bytes, manifest says {m}", the store's text for a listed file
// of another size than its manifest's entry.
struct CutShortFile {
  std::string_view file;
  std::uint64_t found = 0, listed = 0;
};
std::optional<CutShortFile> cut_short_file(std::string_view text) {
  auto const colon = text.rfind(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  CutShortFile out{text.substr(0, colon)};
  std::string_view rest = text.substr(colon + 2);
  auto number = [&](std::uint64_t& v) {
    auto const [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (ec != std::errc() || end == rest.data()) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
  };
  constexpr std::string_view kMiddle = " bytes, manifest says ";
  if (out.file.empty() || !number(out.found) || !rest.starts_with(kMiddle)) return std::nullopt;
  rest.remove_prefix(kMiddle.size());
  if (!number(out.listed) || !rest.empty()) return std::nullopt;
  return out;
}

// A bundle with its manifest whose files do not open is damaged: the text
// names the file and what is wrong with it, and the command that checks the
// whole bundle, instead of the bare read or parse error.
std::optional<std::string> damaged_bundle_text(std::filesystem::path const& bundle, core::CoreError const& error) {
  std::string const root = core::path_text(bundle);
  std::string const verify = fmt::format("`orbel-graph verify {}` names every check it fails", root);
  std::string const manifest = core::path_text(bundle / "manifest.json");
  if (error.is(core::CoreError::Kind::IoAt)) {
    std::string const& at = error.text();
    if (!at.starts_with(root + "/")) return std::nullopt;
    std::string_view const file = std::string_view(at).substr(root.size() + 1);
    auto const& sys = error.system_error();
    if (sys && sys->code == ENOENT)
      return fmt::format("{} is damaged: its file {} is missing. {}", root, file, verify);
    return fmt::format("{} cannot be opened: its file {} cannot be read ({}). {}", root, file,
                       sys ? sys->text() : std::string("unknown error"), verify);
  }
  if (error.is(core::CoreError::Kind::Format) || error.is(core::CoreError::Kind::Validation)) {
    std::string_view text = error.text();
    if (auto const cut = cut_short_file(text))
      return fmt::format("{} is damaged: its file {} holds {} where its manifest says {} (cut short, as an "
                         "interrupted copy leaves it). {}",
                         root, cut->file, format_count(cut->found, "byte", "bytes"), format_grouped_u64(cut->listed),
                         verify);
    if (text.starts_with(manifest + ": ")) {
      text.remove_prefix(manifest.size() + 2);
      return fmt::format("{} is damaged: its manifest.json is not valid ({}). {}", root, text, verify);
    }
    if (text.find(root + "/") != std::string_view::npos)
      return fmt::format("{} is damaged: {}. {}", root, text, verify);
  }
  return std::nullopt;
}

std::string open_refusal_text(std::filesystem::path const& path, core::CoreError const& error) {
  // A folder without a manifest is not a dataset at all: that is said in
  // words, not as the read error of the missing file.
  std::error_code ec;
  if (std::filesystem::exists(path / "manifest.json", ec))
    return damaged_bundle_text(path, error).value_or(error.display());
  std::string_view why = "it has no manifest.json";
  if (!std::filesystem::exists(path, ec)) why = "no such folder";
  else if (!std::filesystem::is_directory(path, ec)) why = "it is a file; import it to make a dataset of it";
  return fmt::format("{} is not an Orbel dataset ({})", core::path_text(path), why);
}

}  // namespace

core::Result<std::optional<JobMsg>> open_dataset_body(JobContext const& context, std::filesystem::path const& path,
                                                      std::shared_ptr<MapDrawnLatch> drawn) {
  core::set_progress_stage(context.handle.progress, fmt::format("open {}", path.string()));
  auto opened = store::open_dataset(path);
  if (!opened) {
    // The refusal stays on the welcome screen; the failure is the job's.
    std::string text = open_refusal_text(path, opened.error());
    context.sender.send(msg::DatasetOpened{nullptr, text, nullptr});
    return std::unexpected(core::CoreError::message(std::move(text)));
  }
  if (!drawn) return std::optional<JobMsg>(msg::DatasetOpened{std::move(*opened), {}, nullptr});
  // The stage first: the window may show the job before this thread runs on.
  core::set_progress_stage(context.handle.progress, "draw the map");
  context.sender.send(msg::DatasetOpened{std::move(*opened), {}, drawn});
  if (!drawn->wait(context.handle.cancel.get())) return std::unexpected(core::CoreError::cancelled());
  return std::optional<JobMsg>();
}

core::Result<std::optional<JobMsg>> import_body(JobContext const& context, ImportRequest const& request) {
  import::ImportOptions options = import::default_import_options();
  options.progress = context.handle.progress;
  options.cancel = context.handle.cancel;
  options.replace = request.replace;
  options.directed = request.direction;
  options.edge_delimiter = request.edge_delimiter;
  options.edge_header = request.edge_header;
  options.roles = request.roles;
  auto report = import::run_import_pipeline(request.source, request.destination, options);
  if (!report) {
    if (report.error().is(core::CoreError::Kind::Cancelled)) return std::unexpected(report.error());
    // A rejected import is an answer for the import dialog, not a failed job.
    return std::optional<JobMsg>(msg::ImportRejected{report.error().display()});
  }
  auto outcome = std::make_shared<ImportOutcome>();
  outcome->name = committed_name(report->dataset);
  outcome->report = std::move(*report);
  return std::optional<JobMsg>(msg::Imported{std::move(outcome)});
}

core::Result<std::optional<JobMsg>> aggregate_edges_body(JobContext const& context, Epoch epoch,
                                                         render::Scene const& scene,
                                                         render::DisplayMasks const* masks, std::uint8_t depth) {
  core::set_progress_stage(context.handle.progress, fmt::format("exact directed counts at depth {}", depth));
  // Reached later through the scene's cache only.
  (void)render::cached_edge_aggregate(scene, depth, masks);
  return std::optional<JobMsg>(msg::EdgeAggregatesReady{epoch});
}

core::JobHandle start_open_dataset_job(JobList& list, std::filesystem::path path,
                                       std::shared_ptr<MapDrawnLatch> drawn) {
  return start_job(list, "open dataset", [path = std::move(path), drawn = std::move(drawn)](JobContext const& context) {
    return open_dataset_body(context, path, drawn);
  });
}

core::JobHandle start_import_job(JobList& list, ImportRequest request) {
  auto shared = std::make_shared<ImportRequest const>(std::move(request));
  return start_job(list, "import", [shared](JobContext const& context) { return import_body(context, *shared); });
}

core::JobHandle start_aggregate_edges_job(JobList& list, Epoch epoch, std::shared_ptr<render::Scene const> scene,
                                          std::shared_ptr<render::DisplayMasks const> masks, std::uint8_t depth) {
  return start_job(list, "aggregate edges", [epoch, scene = std::move(scene), masks = std::move(masks),
                                             depth](JobContext const& context) {
    return aggregate_edges_body(context, epoch, *scene, masks.get(), depth);
  });
}

}  // namespace orbel::app
