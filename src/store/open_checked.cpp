/*
 * Opens a bundle and runs its structural check before handing out the handle; a failed check
 * replaces the opened handle, so both failures get their words in one place.
 */
#include "store/open_checked.hpp"

#include <utility>

#include "store/failure_words.hpp"

namespace orbel::store {

std::expected<DatasetHandle, std::string> open_checked_bundle(std::filesystem::path const& bundle) {
  auto opened = open_dataset(bundle);
  if (opened)
    if (auto checked = (*opened)->check_structure(); !checked) opened = std::unexpected(std::move(checked).error());
  if (!opened) return std::unexpected(bundle_open_words(bundle, opened.error()));
  return std::move(*opened);
}

}  // namespace orbel::store
