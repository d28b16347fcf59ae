#include "cli/output_destination.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace orbel::cli {

namespace fs = std::filesystem;

namespace {

// The place a path names, its folders resolved; a link in the last position
// is kept as it is, since outputs replace a link there rather than follow it.
fs::path resolved_place(fs::path const& path) {
  std::error_code ec;
  fs::path const absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  fs::path const name = absolute.filename();
  if (name.empty() || name == "." || name == "..") return fs::weakly_canonical(absolute, ec);
  fs::path const folder = fs::weakly_canonical(absolute.parent_path(), ec);
  return ec ? absolute.lexically_normal() : folder / name;
}

bool within(fs::path const& inner, fs::path const& outer) {
  auto const [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

}  // namespace

std::optional<CommandError> out_inside_dataset(fs::path const& out, fs::path const& dataset) {
  std::error_code ec;
  fs::path const root = fs::weakly_canonical(fs::absolute(dataset, ec), ec);
  // Only a bundle is guarded: an input folder of the user's (tables to
  // import) may well hold the output, and a path that is no bundle fails
  // in the command itself.
  if (ec || !fs::is_regular_file(root / "manifest.json", ec)) return std::nullopt;
  if (!within(resolved_place(out), root)) return std::nullopt;
  return error_from_format(
      "--out {} is inside the dataset {} it reads; writing there would damage the bundle. Choose a path "
      "outside it",
      core::path_text(out), core::path_text(dataset));
}

std::optional<CommandError> refuse_output_inside_input(Cli const& cli) {
  std::vector<std::pair<fs::path, fs::path>> pairs;  // (dataset read, output written)
  auto add = [&](fs::path const& dataset, std::optional<fs::path> const& out) {
    if (out) pairs.emplace_back(dataset, *out);
  };
  if (auto const* c = std::get_if<ExportPositions>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Export>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Knn>(&cli)) add(c->input, c->out);
  if (auto const* c = std::get_if<Share>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Snapshot>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Compose>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Render>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<LayoutQuality>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<BenchView>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Import>(&cli)) add(c->input, c->out);
  if (auto const* c = std::get_if<Diff>(&cli)) {
    add(c->older, c->json);
    add(c->newer, c->json);
  }
  for (auto const& [dataset, out] : pairs)
    if (auto refused = out_inside_dataset(out, dataset)) return refused;
  return std::nullopt;
}

}  // namespace orbel::cli
