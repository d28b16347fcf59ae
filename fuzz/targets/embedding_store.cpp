// A bundle's stored embedding (derived/index/<name>/meta.json and
// embedding.u16), as `similar`, the window and the agents read it. The
// input's first byte names the file the rest replaces in an embedding that
// is otherwise whole (0 meta.json, 1 embedding.u16). An embedding that loads
// has one row of dim values per node of the bundle; every row converts, and
// the search over it answers each node with other nodes of the bundle, at
// most k, best first.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "analysis/embedding_store.hpp"
#include "analysis/similar_nodes.hpp"
#include "core/budget.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/derived_meta.hpp"
#include "store/file_checksum.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

namespace {

constexpr std::uint32_t kNodes = 5;
constexpr std::uint64_t kDim = 4;

// A ring of five nodes with an embedding "e", built once.
store::DatasetHandle const& dataset() {
  static const store::DatasetHandle handle = [] {
    auto const root = fuzz::scratch_dir() / "bundle";
    store::EntitySchema nodes, edges;
    nodes.id_type = store::IdType::Utf8;
    auto b = store::new_dataset_builder(root, "fuzz", false, nodes, edges, true);
    if (!b) fuzz::fuzz_fault("the bundle does not build: " + b.error().display());
    std::vector<std::uint32_t> src, dst;
    for (std::uint32_t v = 0; v < kNodes; ++v) {
      std::string const id = "n" + std::to_string(v);
      if (!store::push_node_row(*b, store::IdRef{std::string_view(id)}, {})) fuzz::fuzz_fault("a node does not push");
      src.push_back(v);
      dst.push_back((v + 1) % kNodes);
      if (!store::push_edge_row(*b, std::nullopt, {})) fuzz::fuzz_fault("an edge does not push");
    }
    auto done = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 30));
    if (!done) fuzz::fuzz_fault("the bundle does not finish: " + done.error().display());
    auto opened = store::open_dataset(*done);
    if (!opened) fuzz::fuzz_fault("the bundle does not open: " + opened.error().display());
    analysis::EmbeddingMeta meta{"e", (*opened)->manifest().dataset_id, kDim, kNodes, "FastRP", json::Value(json::Object{})};
    // binary16 values of ±0.25 … ±1, so that every pair of rows has a score.
    std::vector<std::uint16_t> values;
    for (std::uint32_t v = 0; v < kNodes; ++v)
      for (std::uint64_t d = 0; d < kDim; ++d) values.push_back(static_cast<std::uint16_t>(0x3400 + 0x400 * ((v + d) % 3)));
    if (!analysis::write_embedding(**opened, meta, values)) fuzz::fuzz_fault("the embedding does not write");
    std::filesystem::copy(analysis::embedding_dir(**opened, "e"), fuzz::scratch_dir() / "template");
    return *opened;
  }();
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  store::Dataset const& ds = *dataset();
  auto const dir = analysis::embedding_dir(ds, "e");
  // ORBEL_FUZZ_SEEDS_TO=<folder> writes the two files as `analyze` stores them.
  static bool const seeded = [&] {
    if (char const* to = std::getenv("ORBEL_FUZZ_SEEDS_TO")) {
      for (auto const& [byte, file] : {std::pair{'\0', "meta.json"}, std::pair{'\1', "embedding.u16"}}) {
        std::ifstream in(dir / file, std::ios::binary);
        std::ofstream out(std::filesystem::path(to) / (std::string(file) + ".bin"), std::ios::binary);
        out << byte << in.rdbuf();
      }
    }
    return true;
  }();
  (void)seeded;
  if (size == 0) return 0;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::copy(fuzz::scratch_dir() / "template", dir, ec);
  if (ec) fuzz::fuzz_fault("the template embedding does not copy: " + ec.message());
  char const* const file = data[0] % 2 == 0 ? "meta.json" : "embedding.u16";
  std::ofstream(dir / file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<char const*>(data + 1), static_cast<std::streamsize>(size - 1));
  // A replaced meta.json gets its checksum, or the record's parser behind
  // the checksum would never be reached.
  if (data[0] % 2 == 0) {
    std::string_view const text(reinterpret_cast<char const*>(data + 1), size - 1);
    std::ofstream(dir / store::kDerivedMetaSumFile, std::ios::binary | std::ios::trunc)
        << store::checksum_text(store::checksum_bytes(std::as_bytes(std::span(text))));
  }

  auto loaded = analysis::load_embedding(ds, "e");
  if (!loaded) return 0;
  auto const& meta = loaded->meta;
  if (meta.nodes != ds.node_count()) fuzz::fuzz_fault("a loaded embedding's rows are not the bundle's nodes");
  if (loaded->values.values().size() != meta.nodes * meta.dim) fuzz::fuzz_fault("a loaded embedding has another size");
  std::size_t const k = 3;
  for (std::uint32_t v = 0; v < meta.nodes; ++v) {
    auto const row = analysis::embedding_row_f32(*loaded, v);
    if (row.size() != meta.dim) fuzz::fuzz_fault("a row has another width than the embedding");
    auto const found = analysis::find_similar_nodes(ds, *loaded, nullptr, v, k, std::nullopt);
    if (found.hits.size() > k) fuzz::fuzz_fault("the search answers more than k nodes");
    for (std::size_t i = 0; i < found.hits.size(); ++i) {
      if (found.hits[i].node >= ds.node_count() || found.hits[i].node == v)
        fuzz::fuzz_fault("the search answers a node that is not another node of the bundle");
      if (i > 0 && found.hits[i].score > found.hits[i - 1].score) fuzz::fuzz_fault("the search answers out of order");
    }
  }
  return 0;
}
