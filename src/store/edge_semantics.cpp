#include "store/edge_semantics.hpp"

#include <array>

namespace orbel::store {

namespace {

constexpr std::array<std::string_view, 5> kWeightKindTexts = {"count", "similarity", "strength", "distance", "cost"};
constexpr std::array<std::string_view, 3> kDistanceTexts = {"inverse", "neg-log-share", "identity"};
constexpr std::array<std::string_view, 5> kTimeSemanticsTexts = {"event", "valid-interval", "observed-first",
                                                                 "observed-interval", "unknown"};

template <class E, std::size_t N>
std::optional<E> find_text(std::array<std::string_view, N> const& texts, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view weight_kind_text(WeightKind kind) { return kWeightKindTexts[static_cast<std::size_t>(kind)]; }
std::optional<WeightKind> weight_kind_from_text(std::string_view text) {
  return find_text<WeightKind>(kWeightKindTexts, text);
}
std::string_view distance_conversion_text(DistanceConversion conv) {
  return kDistanceTexts[static_cast<std::size_t>(conv)];
}
std::optional<DistanceConversion> distance_conversion_from_text(std::string_view text) {
  return find_text<DistanceConversion>(kDistanceTexts, text);
}
std::string_view time_semantics_text(TimeSemantics sem) {
  return kTimeSemanticsTexts[static_cast<std::size_t>(sem)];
}
std::optional<TimeSemantics> time_semantics_from_text(std::string_view text) {
  return find_text<TimeSemantics>(kTimeSemanticsTexts, text);
}

DistanceConversion default_distance_conversion(WeightKind kind) {
  switch (kind) {
    case WeightKind::Distance:
    case WeightKind::Cost: return DistanceConversion::Identity;
    default: return DistanceConversion::Inverse;
  }
}

}  // namespace orbel::store
