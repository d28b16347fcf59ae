#pragma once
// Node embeddings stored in a bundle: derived/index/<name>/ holds the matrix
// (embedding.u16, a U16 typed array of nodes x dim binary16 values, row u for
// dataset node u) and its metadata (meta.json). Both are written under
// temporary names and renamed into place, matrix first and metadata last, so
// a reader that has the old matrix mapped keeps reading it and a crash never
// leaves a torn pair that loads. Writers run under the bundle's writer lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json/json.hpp"
#include "store/array.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

struct EmbeddingMeta {
  std::string name;        // the folder's name under derived/index/
  std::string dataset_id;  // the revision the matrix was computed on
  std::uint64_t dim = 0;
  std::uint64_t nodes = 0;
  std::string method;
  json::Value params;  // the method's effective parameters
  bool operator==(EmbeddingMeta const&) const = default;
};

struct LoadedEmbedding {
  EmbeddingMeta meta;
  store::MappedArray<std::uint16_t> values;  // nodes x dim, row-major
};

// <bundle root>/derived/index/<name>
std::filesystem::path embedding_dir(store::Dataset const& dataset, std::string_view name);

// Validation error unless values has dim x nodes entries and the name is one
// plain folder name; otherwise the I/O errors of the folder and the files.
core::Status write_embedding(store::Dataset const& dataset, EmbeddingMeta const& meta,
                             std::span<const std::uint16_t> values);

// The I/O error at the folder when meta.json cannot be read; "embedding meta:
// {}" for a bad document; "embedding `{}` belongs to another dataset
// revision; recompute it"; "the embedding `{}` belonged to a FastRP result
// that `{}` replaced; run fastrp again" where another analysis's result is
// stored under its name; the array opener's errors; "embedding size does not
// match its meta"; and a format error when the rows are not the dataset's
// nodes.
core::Result<LoadedEmbedding> load_embedding(store::Dataset const& dataset, std::string_view name);

// The embeddings stored in the bundle that load (as load_embedding reads
// them), by name: each is the matrix of the FastRP result of its name.
std::vector<EmbeddingMeta> stored_embeddings(store::Dataset const& dataset);
// The one a similar search reads when it names none: "fastrp" when it is
// stored, otherwise the first stored by name; none when none is.
std::optional<std::string> default_embedding(store::Dataset const& dataset);

// Removes derived/index/<name> (the embedding and its similarity index) once
// what is stored under the result name `name` is no FastRP result: the
// matrix belonged to the result it replaced. A folder that cannot be removed
// is left; load_embedding refuses it.
void remove_replaced_embedding(store::Dataset const& dataset, std::string_view name);

// The node's row as dim single-precision values (exact conversion). `node`
// must be below meta.nodes.
std::vector<float> embedding_row_f32(LoadedEmbedding const& embedding, std::uint32_t node);
void embedding_row_f32(LoadedEmbedding const& embedding, std::uint32_t node, std::span<float> out);

}  // namespace orbel::analysis

template <>
struct orbel::json::Describe<orbel::analysis::EmbeddingMeta> {
  using M = orbel::analysis::EmbeddingMeta;
  static constexpr auto record =
      json::record<M>("EmbeddingMeta", json::field("name", &M::name), json::field("dataset_id", &M::dataset_id),
                      json::field("dim", &M::dim), json::field("nodes", &M::nodes),
                      json::field("method", &M::method), json::field("params", &M::params));
};
