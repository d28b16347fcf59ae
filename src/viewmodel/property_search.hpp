#pragma once
// The search of node properties behind a view's search: which rows of a
// column hold a text, ignoring case, for every host of a view. Shared by the
// window's search job and any host that carries out `search` itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/job.hpp"
#include "store/dataset.hpp"
#include "store/schema.hpp"

namespace orbel::viewmodel {

// A search takes at most this many nodes by ID prefix, and searches the
// text and category fields for a text of at least this many bytes.
inline constexpr std::size_t kSearchIdHitLimit = 500;
inline constexpr std::size_t kPropertySearchMinBytes = 2;
// A column's scan stops after this many hits; a full list may leave matches out.
inline constexpr std::size_t kSearchHitLimit = 500;

// A node property a search compares: its column in the node property table
// and its name.
struct SearchField {
  std::size_t column = 0;
  std::string name;
  bool operator==(SearchField const&) const = default;
};

// The node properties a view's search compares besides the IDs: the text and
// category fields of `fields` (the node property declarations), in their
// order, but those named in `skipped`. The names are compared exactly: a
// caller that skips what a profile withholds passes the dataset's own
// spelling of each field.
std::vector<SearchField> search_fields(std::span<store::FieldDef const> fields, std::span<std::string const> skipped);

// Rows of node property `column` whose text contains `query` ignoring case,
// or whose category label does; ascending, at most `limit`. Columns of other
// types match nothing. Stops early (with the rows so far) when `cancel` is set.
core::Result<std::vector<std::uint64_t>> search_property_column(store::Dataset const& dataset, std::size_t column,
                                                                std::string_view query, std::size_t limit,
                                                                core::CancelFlag const* cancel);

}  // namespace orbel::viewmodel
