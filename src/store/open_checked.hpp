#pragma once
// A bundle opened as the window takes one: the structural check every
// traversal waits for runs at the open, so that a topology which does not
// agree with itself (a flipped bit in an endpoint array) is refused here,
// not met halfway through a comparison or a drawing.

#include <expected>
#include <filesystem>
#include <string>

#include "store/dataset.hpp"

namespace orbel::store {

// The opened, checked bundle, or why it cannot be opened in the words
// `bundle_open_words` gives (which file, and what to do).
std::expected<DatasetHandle, std::string> open_checked_bundle(std::filesystem::path const& bundle);

}  // namespace orbel::store
