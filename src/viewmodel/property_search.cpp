/*
 * Finds the node rows whose text in one property column contains a query, ignoring case.
 * search_fields picks the columns worth asking about, and its indices are what
 * search_property_column expects. The search reads one shard at a time, matching plain text row by
 * row and categorical columns through their labels, and returns ascending row numbers counted
 * across all shards.
 */
#include "viewmodel/property_search.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/try.hpp"
#include "core/utf8.hpp"
#include "store/arrow/column.hpp"
#include "store/props.hpp"

namespace orbel::viewmodel {

using core::CoreError;

std::vector<SearchField> search_fields(std::span<store::FieldDef const> fields, std::span<std::string const> skipped) {
  std::vector<SearchField> out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto const kind = fields[i].type.kind;
    if (kind != store::PropKind::Utf8 && kind != store::PropKind::Categorical) continue;
    if (std::ranges::find(skipped, fields[i].name) != skipped.end()) continue;
    // Keeps the index in the full field list, not in the filtered one, so it still addresses the
    // right column after others were left out.
    out.push_back({i, fields[i].name});
  }
  return out;
}

core::Result<std::vector<std::uint64_t>> search_property_column(store::Dataset const& dataset, std::size_t column,
                                                                std::string_view query, std::size_t limit,
                                                                core::CancelFlag const* cancel) {
  auto const& table = dataset.node_props();
  if (column >= table.fields().size())
    return std::unexpected(CoreError::validation(
        fmt::format("node property column {} does not exist ({} columns)", column, table.fields().size())));
  std::string const needle = core::lowercase_full(query);
  bool const needle_ascii = core::is_ascii(needle);
  // Labels are matched once; rows then test their code.
  std::vector<std::uint8_t> label_match;
  if (auto const* labels = table.categories(column)) {
    label_match.reserve(labels->size());
    // One flag per label: with labels "Red" and "Blue" and the query "re" the flags are 1, 0, and
    // a row holding code 0 is a hit.
    for (auto const& label : *labels) label_match.push_back(core::contains_case_insensitive(label, needle) ? 1 : 0);
  }
  bool const has_labels = table.categories(column) != nullptr;
  std::vector<std::uint64_t> hits;
  std::uint64_t row_base = 0;
  for (std::size_t s = 0; s < table.shards().size(); ++s) {
    // Cancelling is noticed between shards only and is no error: the hits so far are returned. A
    // limit of 0 stops here before any shard is read.
    if (hits.size() >= limit || (cancel && cancel->load(std::memory_order_relaxed))) break;
    ORBEL_TRY(auto file, store::dataset_property_shard(dataset, store::PropertyEntity::Nodes, s, column));
    for (auto const& batch : file.batches) {
      if (batch.columns.empty()) {
        // The rows still count, or every later hit would be numbered too low.
        row_base += batch.rows;
        continue;
      }
      auto const& col = batch.columns.front();
      std::uint64_t const rows = std::min<std::uint64_t>(batch.rows, col.length());
      if (col.type().is_text()) {
        for (std::uint64_t i = 0; i < rows && hits.size() < limit; ++i) {
          if (col.is_null(i)) continue;
          std::string_view const value = col.text_at(i);
          // The ASCII comparison applies only if both sides are ASCII; otherwise the general one
          // is used.
          bool const match = needle_ascii && core::is_ascii(value) ? core::contains_ascii_folded(value, needle)
                                                                   : core::contains_case_insensitive(value, needle);
          if (match) hits.push_back(row_base + i);
        }
      } else if (has_labels && col.type().id == store::arrow::TypeId::UInt32) {
        for (std::uint64_t i = 0; i < rows && hits.size() < limit; ++i) {
          if (col.is_null(i)) continue;
          auto const code = col.template value_at<std::uint32_t>(i);
          // A code beyond the label list counts as no match and never indexes past the flags.
          if (code < label_match.size() && label_match[code]) hits.push_back(row_base + i);
        }
      }
      // Advances by the batch's full row count, not the shorter scanned one: after a batch of 100,
      // row 7 of the next is reported as 107.
      row_base += batch.rows;
      if (hits.size() >= limit) break;
    }
  }
  return hits;
}

}  // namespace orbel::viewmodel
