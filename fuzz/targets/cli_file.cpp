// A file a user hands orbel-graph, through the command that reads it, over a
// small bundle made once (text IDs, a ring with chords, a layout):
//   ORBEL_FUZZ_IMPORT_POSITIONS  import-positions: a stored layout loads back
//                                whole, every position one a drawing takes;
//   ORBEL_FUZZ_PREVIEW           preview (the input named by ORBEL_FUZZ_FILE):
//                                a report is one JSON object naming its kind;
//   ORBEL_FUZZ_VIEW              render --view to SVG: a drawing is written;
//   ORBEL_FUZZ_RESULT_STORE      a stored Leiden result, its first byte naming
//                                the file of the result folder the rest
//                                replaces, read as the store and export read
//                                it: loaded columns have one value per node
//                                or edge, and an export of them is written.
// A refusal is fine; it must be an error status with words.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/result_store.hpp"
#include "cli/run.hpp"
#include "core/budget.hpp"
#include "core/json/json.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/file_checksum.hpp"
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
    auto built =
        store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 30));
    if (!built) fuzz::fuzz_fault("the bundle does not build: " + built.error().display());
    if (auto laid = run({"layout", built->string(), "--algorithm", "multilevel"}); laid.status != 0)
      fuzz::fuzz_fault("no layout: " + laid.err);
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
#elif defined(ORBEL_FUZZ_RESULT_STORE)
  static auto const folder = [] {
    auto const root = bundle();
    if (auto ran = run({"analyze", root.string(), "--only", "leiden"}); ran.status != 0) fuzz::fuzz_fault(ran.err);
    auto const stored = analysis::results_folder(root) / "leiden";
    auto const kept = fuzz::scratch_dir() / "leiden-template";
    std::filesystem::copy(stored, kept, std::filesystem::copy_options::recursive);
    return kept;
  }();
  static auto const files = [] {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // ORBEL_FUZZ_SEEDS_TO=<folder> writes the result's own files there as
    // seeds (the selecting byte, then the file), so that the seeds carry this
    // bundle's revision.
    if (char const* to = std::getenv("ORBEL_FUZZ_SEEDS_TO")) {
      for (std::size_t k = 0; k < names.size(); ++k) {
        std::ifstream in(folder / names[k], std::ios::binary);
        std::ofstream seed(std::filesystem::path(to) / names[k], std::ios::binary | std::ios::trunc);
        seed.put(static_cast<char>(k)) << in.rdbuf();
      }
    }
    return names;
  }();
  if (size == 0) return 0;
  auto const root = bundle();
  auto const stored = analysis::results_folder(root) / "leiden";
  if (auto ec = fuzz::copy_tree(folder, stored)) fuzz::fuzz_fault("the stored result does not copy: " + ec.message());
  std::string const file = files[data[0] % files.size()];
  fuzz::write_scratch("bundle/derived/analysis/leiden/" + file, data + 1, size - 1);
  // A replaced meta.json gets the checksum beside it mended, unless the
  // first byte's top bit is set: the checksum and the reader behind it both.
  if (file == store::kDerivedMetaFile && (data[0] & 0x80) == 0) {
    std::string_view const text(reinterpret_cast<char const*>(data + 1), size - 1);
    auto const sum = store::checksum_text(store::checksum_bytes(std::as_bytes(std::span(text))));
    fuzz::write_scratch(std::string("bundle/derived/analysis/leiden/") + store::kDerivedMetaSumFile,
                        reinterpret_cast<std::uint8_t const*>(sum.data()), sum.size());
  }
  auto dataset = store::open_dataset(root);
  if (!dataset) fuzz::fuzz_fault("the bundle no longer opens: " + dataset.error().display());
  (void)analysis::list_stored_results(root, (*dataset)->manifest().dataset_id);
  (void)analysis::load_result_tables(**dataset, "leiden");
  if (auto loaded = analysis::load_result_columns(**dataset, "leiden")) {
    for (auto const& column : loaded->columns) {
      std::uint64_t const want = column.meta.entity == analysis::ColumnEntity::Node   ? (*dataset)->node_count()
                                 : column.meta.entity == analysis::ColumnEntity::Edge ? (*dataset)->edge_count()
                                                                                      : column.size();
      if (column.size() != want) fuzz::fuzz_fault("a loaded result column does not cover its entity");
    }
  }
  auto const out = fuzz::scratch_dir() / "graph.graphml";
  std::error_code ec;
  std::filesystem::remove(out, ec);
  auto const ran = run({"export", root.string(), "--out", out.string(), "--layout", "none"});
  if (ran.status != 0) return refused_in_words(ran), 0;
  if (std::filesystem::file_size(out, ec) == 0 || ec) fuzz::fuzz_fault("an export wrote nothing");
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
