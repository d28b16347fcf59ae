#pragma once
// How the window names a field: a column of the node table, a row of the
// inspector, a legend's title, a chooser's entry, a chart's axis. Every
// surface takes the text from `field_label`, so one field reads the same
// everywhere and two fields never read alike.
//
// A property is named as the user wrote it (never re-cased), and followed by
// " (property)" wherever its word, case folded, is also a word the window
// gives a built-in field (row, ID, the degrees, "none"), an analysis of the
// catalogue or a stored result, or where it would read as another key
// ("prop:…", "analysis:…"). Results are named by their reference.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "render/style.hpp"
#include "render/view.hpp"

namespace orbel::viewmodel {

struct FieldKey {
  enum class Kind : std::uint8_t { None, Row, NodeId, Degree, InDegree, OutDegree, Property, Result };
  Kind kind = Kind::None;
  std::string name;  // the property's name, or the result's reference ("leiden/community")
  bool operator==(FieldKey const&) const = default;
};

FieldKey field_key(render::Field const& field);
FieldKey field_key(render::MappingSource const& source);
// A mapping-source or condition text: "in-degree"/"indeg", "prop:NAME",
// "analysis:REF", a bare property name.
FieldKey field_key(std::string_view text);

// `stored_results`: the names of the dataset's stored results (as the
// workspace lists them); a property sharing one of them is marked too.
std::string field_label(FieldKey const& key, std::span<std::string const> stored_results = {});

}  // namespace orbel::viewmodel
