#pragma once
// The search of node properties behind a view's search: which rows of a
// column hold a text, ignoring case, for every host of a view. Shared by the
// window's search job and any host that carries out `search` itself.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/job.hpp"
#include "store/dataset.hpp"

namespace orbel::viewmodel {

// A search takes at most this many nodes by ID prefix, and searches the
// text and category fields for a text of at least this many bytes.
inline constexpr std::size_t kSearchIdHitLimit = 500;
inline constexpr std::size_t kPropertySearchMinBytes = 2;
// A column's scan stops after this many hits; a full list may leave matches out.
inline constexpr std::size_t kSearchHitLimit = 500;

// Rows of node property `column` whose text contains `query` ignoring case,
// or whose category label does; ascending, at most `limit`. Columns of other
// types match nothing. Stops early (with the rows so far) when `cancel` is set.
core::Result<std::vector<std::uint64_t>> search_property_column(store::Dataset const& dataset, std::size_t column,
                                                                std::string_view query, std::size_t limit,
                                                                core::CancelFlag const* cancel);

}  // namespace orbel::viewmodel
