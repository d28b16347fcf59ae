/*
 * Gives source kinds their names and turns stored number codes back into kinds, refusing unknown
 * ones.
 */
#include "import/source_kind.hpp"

namespace orbel::import {

std::string_view source_kind_name(SourceKind kind) {
  switch (kind) {
    case SourceKind::TableSet: return "table-set manifest";
    case SourceKind::NodeLinkJson: return "node-link JSON";
    case SourceKind::EdgeList: return "edge list";
    case SourceKind::GraphMl: return "GraphML";
    case SourceKind::Gexf: return "GEXF";
    case SourceKind::Gml: return "GML";
    case SourceKind::Pajek: return "Pajek";
  }
  return "edge list";
}

std::optional<SourceKind> source_kind_from_code(std::uint8_t code) {
  // Codes run without a gap up to Pajek, so one bound is enough; a kind added after it must move
  // this bound.
  if (code > static_cast<std::uint8_t>(SourceKind::Pajek)) return std::nullopt;
  return static_cast<SourceKind>(code);
}

}  // namespace orbel::import
