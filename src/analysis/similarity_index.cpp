#include "analysis/similarity_index.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "core/hnsw_index.hpp"
#include "core/json/json.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "store/array.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {

namespace fs = std::filesystem;

namespace {

constexpr char kDescriptorFile[] = "hnsw.json";
constexpr char kGraphFile[] = "hnsw.hnsw.graph";
constexpr char kRecordFile[] = "hnsw.hnsw.data";
constexpr char kMismatch[] = "index dump does not match its record";

// Our record of a dump (hnsw.hnsw.data).
struct DumpRecord {
  std::uint64_t dim = 0;
  std::uint64_t points = 0;
  std::uint64_t embedding_checksum = 0;
  std::uint64_t graph_bytes = 0;
  std::uint64_t graph_checksum = 0;
};

core::CoreError dump_error(std::string_view message) {
  return core::CoreError::message(fmt::format("HNSW dump: {}", message));
}

std::string temporary_name(fs::path const& dir, std::string_view file) {
  return (dir / fmt::format(".{}.{}.tmp", file, ::getpid())).string();
}

}  // namespace

}  // namespace orbel::analysis

template <>
struct orbel::json::Describe<orbel::analysis::DumpRecord> {
  using R = orbel::analysis::DumpRecord;
  static constexpr auto record =
      json::record<R>("DumpRecord", json::field("dim", &R::dim), json::field("points", &R::points),
                      json::field("embedding_checksum", &R::embedding_checksum),
                      json::field("graph_bytes", &R::graph_bytes), json::field("graph_checksum", &R::graph_checksum));
};

namespace orbel::analysis {

struct SimilarityIndex::Impl {
  core::HnswIndex index;
};

SimilarityIndex::SimilarityIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SimilarityIndex::~SimilarityIndex() = default;
SimilarityIndex::SimilarityIndex(SimilarityIndex&&) noexcept = default;
SimilarityIndex& SimilarityIndex::operator=(SimilarityIndex&&) noexcept = default;

std::uint64_t SimilarityIndex::dim() const { return impl_->index.dim(); }
std::uint64_t SimilarityIndex::points() const { return impl_->index.points(); }

std::vector<std::pair<std::uint32_t, float>> SimilarityIndex::search(std::span<const float> query, std::size_t k,
                                                                     std::size_t ef) {
  std::vector<std::pair<std::uint32_t, float>> hits;
  if (k == 0 || query.size() != impl_->index.dim()) return hits;
  impl_->index.set_breadth(ef);
  std::vector<std::pair<std::uint64_t, float>> found;
  if (!impl_->index.search(query.data(), k, found)) return hits;
  hits.reserve(found.size());
  for (auto const& [label, distance] : found)
    if (label <= 0xffffffffu) hits.emplace_back(static_cast<std::uint32_t>(label), distance);
  return hits;
}

core::CoreError hnsw_load_error(std::string_view message) {
  return core::CoreError::message(fmt::format("HNSW load: {}", message));
}

core::Status check_index_connections(std::size_t m) {
  if (m > kMaxIndexConnections)
    return std::unexpected(core::CoreError::message(std::string(kTooManyConnections)));
  // Levels are drawn with a factor 1 / ln M.
  if (m < 2) return std::unexpected(core::CoreError::message("`--m` must be at least 2"));
  return {};
}

core::Result<SimilarityIndex> build_index_in_memory(std::span<const float> vectors,
                                                    std::span<const std::uint32_t> ids, std::uint64_t dim,
                                                    std::size_t m, std::size_t ef_construction) {
  ORBEL_TRY_VOID(check_index_connections(m));
  ORBEL_TRY(auto index, core::HnswIndex::create(core::HnswDistance::Cosine, static_cast<std::size_t>(dim), ids.size(),
                                                m, ef_construction));
  if (vectors.size() / std::max<std::uint64_t>(dim, 1) < ids.size())
    return std::unexpected(core::CoreError::message("HNSW index: fewer vectors than ids"));
  ORBEL_TRY_VOID(index.insert_parallel(vectors.first(ids.size() * dim), ids));
  auto impl = std::make_unique<SimilarityIndex::Impl>(SimilarityIndex::Impl{std::move(index)});
  return SimilarityIndex(std::move(impl));
}

core::Result<std::uint64_t> build_similarity_index(store::Dataset const& dataset, LoadedEmbedding const& embedding,
                                                   BitSet const* scope, std::size_t m, std::size_t ef_construction) {
  ORBEL_TRY_VOID(check_index_connections(m));
  auto const dim = static_cast<std::size_t>(embedding.meta.dim);
  std::size_t const nodes = static_cast<std::size_t>(embedding.meta.nodes);
  // Which rows are points: in scope and not all zeros.
  std::vector<std::uint8_t> take(nodes, 0);
  core::parallel_for(0, nodes, 4096, [&](std::size_t lo, std::size_t hi) {
    auto const values = embedding.values.values();
    for (std::size_t i = lo; i < hi; ++i) {
      if (scope && !bitset_contains(*scope, i)) continue;
      auto const row = values.subspan(i * dim, dim);
      // ±0 are the only half values that convert to a zero single.
      take[i] = std::any_of(row.begin(), row.end(), [](std::uint16_t h) { return (h & 0x7fffu) != 0; });
    }
  });
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < nodes; ++i)
    if (take[i]) ids.push_back(static_cast<std::uint32_t>(i));
  std::vector<float> vectors(ids.size() * dim);
  core::parallel_for(0, ids.size(), 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi; ++p)
      embedding_row_f32(embedding, ids[p], std::span(vectors).subspan(p * dim, dim));
  });
  if (ids.empty()) return std::unexpected(dump_error("the index has no points"));
  ORBEL_TRY(auto built, build_index_in_memory(vectors, ids, dim, m, ef_construction));
  vectors = {};
  auto& index = built.impl_->index;

  fs::path const dir = embedding_dir(dataset, embedding.meta.name);
  fs::path const graph = dir / kGraphFile;
  std::string const temporary = temporary_name(dir, kGraphFile);
  if (auto saved = index.save(temporary); !saved) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(dump_error(saved.error().text()));
  }
  std::string bytes;
  bool const read = core::read_file_text(temporary.c_str(), bytes);
  if (!read || bytes.size() != index.dump_bytes()) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(dump_error(read ? fmt::format("{}: short write", graph.string())
                                           : fmt::format("{}: {}", graph.string(), std::strerror(errno))));
  }
  DumpRecord const record{dim, ids.size(), embedding.values.checksum(), bytes.size(),
                          store::checksum_bytes(std::as_bytes(std::span(bytes)))};
  bytes = {};
  std::error_code ec;
  fs::rename(temporary, graph, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(dump_error(fmt::format("{}: {}", graph.string(), ec.message())));
  }
  auto record_text = json::write_compact(record);
  if (!record_text) return std::unexpected(record_text.error().to_core());
  ORBEL_TRY_VOID(core::write_file_durable(dir / kRecordFile, *record_text));
  json::Object descriptor;
  descriptor.append("dataset_id", json::Value(dataset.manifest().dataset_id));
  descriptor.append("ef_construction", json::Value(static_cast<std::uint64_t>(ef_construction)));
  descriptor.append("m", json::Value(static_cast<std::uint64_t>(m)));
  descriptor.append("points", json::Value(static_cast<std::uint64_t>(ids.size())));
  auto descriptor_text = json::write_compact(json::Value(std::move(descriptor)));
  if (!descriptor_text) return std::unexpected(descriptor_text.error().to_core());
  ORBEL_TRY_VOID(core::write_file_durable(dir / kDescriptorFile, *descriptor_text));
  return static_cast<std::uint64_t>(ids.size());
}

core::Result<std::optional<SimilarityIndex>> load_similarity_index(store::Dataset const& dataset,
                                                                   LoadedEmbedding const& embedding) {
  using None = std::optional<SimilarityIndex>;
  fs::path const dir = embedding_dir(dataset, embedding.meta.name);
  fs::path const descriptor_path = dir / kDescriptorFile;
  std::string text;
  if (!core::read_file_text(descriptor_path.c_str(), text)) return None{};
  auto descriptor = json::read<json::Value>(text);
  if (!descriptor) {
    return std::unexpected(
        core::CoreError::format(fmt::format("{}: {}", descriptor_path.string(), descriptor.error().display())));
  }
  auto const* id = descriptor->find("dataset_id");
  if (!descriptor->as_object() || !id || !id->as_string() || *id->as_string() != dataset.manifest().dataset_id)
    return None{};

  if (!core::read_file_text((dir / kRecordFile).c_str(), text)) return std::unexpected(hnsw_load_error(kMismatch));
  auto record = json::read<DumpRecord>(text);
  if (!record) return std::unexpected(hnsw_load_error(kMismatch));
  // An index of an earlier embedding of this revision: stale, not broken.
  auto const* points = descriptor->find("points");
  if (record->dim != embedding.meta.dim || !points || !points->as_unsigned() ||
      *points->as_unsigned() != record->points || record->embedding_checksum != embedding.values.checksum())
    return None{};

  fs::path const graph = dir / kGraphFile;
  if (!core::read_file_text(graph.c_str(), text) || text.size() != record->graph_bytes ||
      store::checksum_bytes(std::as_bytes(std::span(text))) != record->graph_checksum)
    return std::unexpected(hnsw_load_error(kMismatch));
  text = {};
  auto loaded = core::HnswIndex::load(core::HnswDistance::Cosine, static_cast<std::size_t>(record->dim), graph);
  if (!loaded) return std::unexpected(hnsw_load_error(loaded.error().text()));
  if (loaded->points() != record->points)
    return std::unexpected(hnsw_load_error(kMismatch));
  auto impl = std::make_unique<SimilarityIndex::Impl>(SimilarityIndex::Impl{std::move(*loaded)});
  return std::optional<SimilarityIndex>(SimilarityIndex(std::move(impl)));
}

}  // namespace orbel::analysis
