// A file a user hands orbel-graph, through the command that reads it, over a
// small bundle made once (text IDs, a ring with chords, a layout):
//   ORBEL_FUZZ_IMPORT_POSITIONS  import-positions: a stored layout loads back
//                                whole, every position one a drawing takes;
//   ORBEL_FUZZ_PREVIEW           preview (the input named by ORBEL_FUZZ_FILE):
//                                a report is one JSON object naming its kind;
//   ORBEL_FUZZ_VIEW              render --view to SVG: a drawing is written.
// A refusal is fine; it must be an error status with words.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run.hpp"
#include "core/budget.hpp"
#include "core/json/json.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

namespace {

struct Ran {
  int status = 0;
  std::string out, err;
};

Ran run(std::vector<std::string> words) {
  words.insert(words.begin(), "orbel-graph");
  std::ostringstream out, err;
  int const status = cli::run_cli(words, out, err);
  return {status, out.str(), err.str()};
}

[[maybe_unused]] std::filesystem::path const& bundle() {
  static const std::filesystem::path root = [] {
    auto const dest = fuzz::scratch_dir() / "bundle";
    store::EntitySchema nodes, edges;
    auto b = store::new_dataset_builder(dest, "fuzz", false, nodes, edges, true);
    if (!b) fuzz::fuzz_fault("the bundle does not build: " + b.error().display());
    std::vector<std::uint32_t> src, dst;
    for (std::uint32_t v = 0; v < 8; ++v) {
      std::string const id = "n" + std::to_string(v);
      if (!store::push_node_row(*b, store::IdRef{std::string_view(id)}, {})) fuzz::fuzz_fault("a node is refused");
      src.push_back(v), dst.push_back((v + 1) % 8);
      if (v % 3 == 0) src.push_back(v), dst.push_back((v + 4) % 8);
    }
    for (std::size_t e = 0; e < src.size(); ++e)
      if (!store::push_edge_row(*b, std::nullopt, {})) fuzz::fuzz_fault("an edge is refused");
    auto built = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 30));
    if (!built) fuzz::fuzz_fault("the bundle does not build: " + built.error().display());
    if (auto laid = run({"layout", built->string(), "--algorithm", "multilevel"}); laid.status != 0) fuzz::fuzz_fault("no layout: " + laid.err);
    return *built;
  }();
  return root;
}

[[maybe_unused]] void refused_in_words(Ran const& ran) {
  if (ran.err.empty()) fuzz::fuzz_fault("a refusal says nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if defined(ORBEL_FUZZ_IMPORT_POSITIONS)
  auto const root = bundle();
  auto const csv = fuzz::write_scratch("positions.csv", data, size);
  auto const ran = run({"import-positions", root.string(), csv.string(), "--slot", "fuzzed"});
  if (ran.status != 0) return refused_in_words(ran), 0;
  auto dataset = store::open_dataset(root);
  if (!dataset) fuzz::fuzz_fault("the bundle no longer opens: " + dataset.error().display());
  auto slot = store::load_layout_slot(**dataset, "fuzzed");
  if (!slot) fuzz::fuzz_fault("an imported layout does not load: " + slot.error().display());
  for (auto const& p : slot->positions)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) fuzz::fuzz_fault("an imported layout leaves a node unplaced");
  if (auto problem = store::layout_positions_problem("fuzzed", slot->positions)) fuzz::fuzz_fault(*problem);
#elif defined(ORBEL_FUZZ_PREVIEW)
  auto const file = fuzz::write_scratch(ORBEL_FUZZ_FILE, data, size);
  auto const ran = run({"preview", file.string()});
  if (ran.status != 0) return refused_in_words(ran), 0;
  auto report = json::parse(ran.out);
  if (!report || !report->as_object()) fuzz::fuzz_fault("a preview report is no JSON object: " + ran.out);
  auto const* kind = report->find("kind");
  if (!kind || !kind->as_string()) fuzz::fuzz_fault("a preview report names no kind");
#elif defined(ORBEL_FUZZ_VIEW)
  auto const root = bundle();
  auto const view = fuzz::write_scratch("view.json", data, size);
  auto const svg = fuzz::scratch_dir() / "view.svg";
  std::error_code ec;
  std::filesystem::remove(svg, ec);
  auto const ran = run({"render", root.string(), "--view", view.string(), "--out", svg.string()});
  if (ran.status != 0) return refused_in_words(ran), 0;
  if (std::filesystem::file_size(svg, ec) == 0 || ec) fuzz::fuzz_fault("a rendered view wrote no drawing");
#endif
  return 0;
}
