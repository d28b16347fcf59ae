#include "store/schema.hpp"

#include <array>
#include <limits>

namespace orbel::store {

namespace {
constexpr std::array<std::string_view, 3> kIdTypeTexts = {"utf8", "i64", "u64"};
constexpr std::array<std::string_view, 2> kEdgeIdModeTexts = {"explicit", "generated"};
}  // namespace

std::string_view id_type_text(IdType type) { return kIdTypeTexts[static_cast<std::size_t>(type)]; }

std::optional<IdType> id_type_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kIdTypeTexts.size(); ++i) {
    if (kIdTypeTexts[i] == text) return static_cast<IdType>(i);
  }
  return std::nullopt;
}

std::string_view edge_id_mode_text(EdgeIdMode mode) { return kEdgeIdModeTexts[static_cast<std::size_t>(mode)]; }

std::optional<EdgeIdMode> edge_id_mode_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kEdgeIdModeTexts.size(); ++i) {
    if (kEdgeIdModeTexts[i] == text) return static_cast<EdgeIdMode>(i);
  }
  return std::nullopt;
}

std::uint64_t EntitySchema::shard_row_count() const {
  if (shards.empty()) return 0;
  auto const& last = shards.back();
  if (last.rows > std::numeric_limits<std::uint64_t>::max() - last.row_start) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return last.row_start + last.rows;
}

}  // namespace orbel::store
