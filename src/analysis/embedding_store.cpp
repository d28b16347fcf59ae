#include "analysis/embedding_store.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "analysis/result_store.hpp"
#include "core/half_float.hpp"
#include "core/held_temporary.hpp"
#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "core/reads.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/derived_meta.hpp"
#include "store/manifest.hpp"
#include "store/staging.hpp"

namespace orbel::analysis {

namespace fs = std::filesystem;

namespace {

constexpr char kMatrixFile[] = "embedding.u16";

bool plain_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

fs::path embedding_dir(store::Dataset const& dataset, std::string_view name) {
  return dataset.root() / "derived" / "index" / fs::path(std::string(name));
}

core::Status write_embedding(store::Dataset const& dataset, EmbeddingMeta const& meta,
                             std::span<const std::uint16_t> values) {
  if (!plain_folder_name(meta.name))
    return std::unexpected(core::CoreError::validation(fmt::format("embedding name `{}` is not a folder name", meta.name)));
  bool const fits = meta.dim == 0 ? values.empty()
                                  : (meta.nodes <= values.size() / meta.dim && meta.dim * meta.nodes == values.size());
  if (!fits)
    return std::unexpected(core::CoreError::validation("embedding values do not match dim x nodes"));
  fs::path const dir = embedding_dir(dataset, meta.name);
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return std::unexpected(core::CoreError::io_at(dir.parent_path(), core::SystemError::from_code(ec.value())));
  auto text = json::write_pretty(meta);
  if (!text) return std::unexpected(text.error().to_core());
  // The matrix and its record are staged together and land in one commit,
  // so a reader sees the earlier pair or the new one, never a new matrix
  // under the old record; one that mapped the old matrix keeps it whole. A
  // similarity index of the earlier matrix goes with it.
  ORBEL_TRY(auto staging, store::create_staging_dir(dir));
  ORBEL_TRY(auto path, store::bundle_child_path(staging, kMatrixFile));
  ORBEL_TRY(auto checksum, store::write_array<std::uint16_t>(path, values));
  (void)checksum;
  ORBEL_TRY_VOID(store::write_derived_meta(staging, *text));
  store::ReplaceRule const rule{[](fs::path const& p) {
                                  std::error_code e;
                                  return fs::exists(p / store::kDerivedMetaFile, e) || fs::exists(p / kMatrixFile, e);
                                },
                                "an embedding"};
  ORBEL_TRY(auto done, store::commit_staged_bundle(std::move(staging), rule));
  (void)done;
  return {};
}

core::Result<LoadedEmbedding> load_embedding(store::Dataset const& dataset, std::string_view name) {
  fs::path const dir = embedding_dir(dataset, name);
  if (!plain_folder_name(name))
    return std::unexpected(core::CoreError::io_at(dir, core::SystemError::from_code(ENOENT)));
  ORBEL_TRY(std::string text,
            store::read_derived_meta(dir, store::meta_sums_of(dataset.manifest()), store::DerivedKind::Embedding));
  auto meta = json::read<EmbeddingMeta>(text);
  if (!meta)
    return std::unexpected(
        store::derived_record_fault(dir / store::kDerivedMetaFile, "an embedding record", meta.error(), text));
  if (meta->dataset_id != dataset.manifest().dataset_id) {
    return std::unexpected(core::CoreError::validation(
        fmt::format("embedding `{}` belongs to another dataset revision; recompute it", name)));
  }
  // A result of another analysis stored under the name replaced the FastRP
  // result the matrix was computed for.
  if (auto const owner = stored_result_analysis(dataset, name); owner && *owner != "fastrp")
    return std::unexpected(core::CoreError::validation(fmt::format(
        "the embedding `{}` belonged to a FastRP result that `{}` replaced; run fastrp again", name, *owner)));
  ORBEL_TRY(auto values, store::open_verified_array<std::uint16_t>(dir / kMatrixFile));
  std::uint64_t const count = values.values().size();
  bool const fits = meta->dim == 0 ? count == 0 : (meta->nodes <= count / meta->dim && meta->dim * meta->nodes == count);
  if (!fits) return std::unexpected(core::CoreError::format("embedding size does not match its meta"));
  // Rows are read by dataset node index; a matrix of another length would be
  // read past its end.
  if (meta->nodes != dataset.node_count()) {
    return std::unexpected(core::CoreError::format(fmt::format(
        "embedding `{}` has {} rows; the dataset has {} nodes", name, meta->nodes, dataset.node_count())));
  }
  // The matrix is the FastRP result of the same name: what is made from it
  // is made from what that result was made from.
  if (core::reads_active()) core::note_read(fmt::format("analysis:{}", name));
  return LoadedEmbedding{std::move(*meta), std::move(values)};
}

std::vector<EmbeddingMeta> stored_embeddings(store::Dataset const& dataset) {
  std::vector<EmbeddingMeta> out;
  std::error_code ec;
  for (fs::directory_iterator it(embedding_dir(dataset, "fastrp").parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    auto const name = it->path().filename().string();
    // Reading notes nothing: a listing is no read of the values.
    core::ReadScope const unrecorded(nullptr);
    if (auto loaded = load_embedding(dataset, name)) out.push_back(std::move(loaded->meta));
  }
  std::ranges::sort(out, {}, &EmbeddingMeta::name);
  return out;
}

std::optional<std::string> default_embedding(store::Dataset const& dataset) {
  auto const stored = stored_embeddings(dataset);
  if (stored.empty()) return std::nullopt;
  auto const fastrp = std::ranges::find(stored, std::string_view("fastrp"), &EmbeddingMeta::name);
  return fastrp != stored.end() ? fastrp->name : stored.front().name;
}

void remove_replaced_embedding(store::Dataset const& dataset, std::string_view name) {
  if (!plain_folder_name(name)) return;
  if (stored_result_analysis(dataset, name).value_or("") == "fastrp") return;
  std::error_code ec;
  fs::remove_all(embedding_dir(dataset, name), ec);
}

void embedding_row_f32(LoadedEmbedding const& embedding, std::uint32_t node, std::span<float> out) {
  auto const dim = static_cast<std::size_t>(embedding.meta.dim);
  assert(node < embedding.meta.nodes && out.size() == dim);
  core::f16_to_f32_vec(embedding.values.values().subspan(static_cast<std::size_t>(node) * dim, dim), out);
}

std::vector<float> embedding_row_f32(LoadedEmbedding const& embedding, std::uint32_t node) {
  std::vector<float> row(static_cast<std::size_t>(embedding.meta.dim));
  embedding_row_f32(embedding, node, row);
  return row;
}

}  // namespace orbel::analysis
