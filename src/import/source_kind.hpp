#pragma once
// The kinds of import source. The numeric codes are stored and exchanged
// (import requests carry them, 255 meaning "detect"), so they never change.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbel::import {

enum class SourceKind : std::uint8_t {
  TableSet = 0,
  NodeLinkJson = 1,
  EdgeList = 2,
  GraphMl = 3,
  Gexf = 4,
  Gml = 5,
  Pajek = 6,
};

inline constexpr std::uint8_t kDetectSourceKind = 255;

// "table-set manifest", "node-link JSON", "edge list", "GraphML", "GEXF",
// "GML", "Pajek".
std::string_view source_kind_name(SourceKind kind);

// The kind of a stored code; none for codes outside 0..6.
std::optional<SourceKind> source_kind_from_code(std::uint8_t code);

}  // namespace orbel::import
