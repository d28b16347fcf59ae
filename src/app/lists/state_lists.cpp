/*
 * Turns stored state into plain values ready to show or export: degrees, texts, colours, flags,
 * CSV cells and JSON declarations. Inputs are only read and nothing is kept between calls. Output
 * follows input order; offered_samples and marks_containing filter, while the other list builders
 * give one entry per input so that positions still match. Where a rule applies to a single item, a
 * small helper holds it and the list version calls it for each element.
 */
#include "app/lists/state_lists.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "render/predicate_text.hpp"

namespace orbel::app::lists {

std::vector<float> node_total_degrees(std::span<std::uint64_t const> out, std::span<std::uint64_t const> in) {
  // n + 1 offsets describe n nodes; the empty case is split off because size() - 1 would wrap.
  std::vector<float> degrees(out.empty() ? 0 : out.size() - 1);
  // Rows past a short in array count 0; offsets that go backwards count 0.
  std::size_t const in_rows = in.empty() ? 0 : std::min(in.size() - 1, degrees.size());
  auto row = [](std::span<std::uint64_t const> offsets, std::size_t n) {
    return offsets[n + 1] > offsets[n] ? offsets[n + 1] - offsets[n] : 0;
  };
  core::parallel_for(0, degrees.size(), std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
    // Splits the piece where the in rows end, so neither loop tests per node. With in_rows =
    // 70000, the piece 65536..131072 adds both degrees up to node 69999 and uses the out degree
    // alone from 70000; a piece wholly on one side leaves one loop empty.
    std::size_t const both = std::clamp(in_rows, lo, hi);
    for (std::size_t n = lo; n < both; ++n) degrees[n] = static_cast<float>(row(out, n) + row(in, n));
    for (std::size_t n = both; n < hi; ++n) degrees[n] = static_cast<float>(row(out, n));
  });
  return degrees;
}

std::vector<std::string> offered_samples(std::span<std::string const> sample_files, bool has_channel_network,
                                         bool has_night_sky, bool has_social_media) {
  std::vector<std::string> offered;
  for (auto const& file : sample_files) {
    // The last branch takes every other file name, so a newly added sample follows
    // has_social_media until it gets a branch of its own.
    bool const kept = file == "NightSky.orbel"         ? has_night_sky
                      : file == "ChannelNetwork.orbel" ? has_channel_network
                                                       : has_social_media;
    if (kept) offered.push_back(file);
  }
  return offered;
}

std::optional<std::uint64_t> layout_seed(json::Value const& params) {
  auto const* seed = params.find("seed");
  if (!seed) return std::nullopt;
  if (auto const* u = seed->as_unsigned()) return *u;
  // A non-negative seed may also be held as a signed number, so both forms are tried. Negative,
  // fractional or non-numeric seeds end up as no seed.
  if (auto const* i = seed->as_signed(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

LayoutFlags layout_flags(std::string_view slot, std::optional<std::string_view> active_slot,
                         std::optional<std::string_view> shown_layout) {
  // The two flags are independent: a slot can be active without being the shown layout, and an
  // absent name matches no slot, not even an empty one.
  return {active_slot && *active_slot == slot, shown_layout && *shown_layout == slot};
}

std::string_view operator_text(render::PredicateOp op) {
  switch (op) {
    case render::PredicateOp::Eq: return "=";
    case render::PredicateOp::Ne: return "!=";
    case render::PredicateOp::Lt: return "<";
    case render::PredicateOp::Le: return "<=";
    case render::PredicateOp::Gt: return ">";
    case render::PredicateOp::Ge: return ">=";
    case render::PredicateOp::Contains: return "contains";
    case render::PredicateOp::IsNull: return "is-null";
    case render::PredicateOp::NotNull: return "not-null";
  }
  // Reached only by a value that matches none of the cases above.
  return "?";
}

std::string field_text(render::Field const& field) { return render::predicate_field_text(field); }

std::vector<ConditionText> filter_conditions(std::span<render::Predicate const> predicates) {
  std::vector<ConditionText> conditions;
  conditions.reserve(predicates.size());
  for (auto const& p : predicates) conditions.push_back({field_text(p.field), std::string(operator_text(p.op)), p.value});
  return conditions;
}

std::string condition_line(ConditionText const& condition) {
  // Field "age", operator ">=" and value "30" give "age >= 30".
  return fmt::format("{} {} {}", condition.field, condition.op, condition.value);
}

std::vector<std::size_t> marks_containing(std::span<std::vector<std::string> const> mark_members,
                                          std::string_view node_id) {
  std::vector<std::size_t> marks;
  for (std::size_t m = 0; m < mark_members.size(); ++m) {
    auto const& members = mark_members[m];
    // A node may belong to several marks, so the search goes on after a hit; the indices come out
    // ascending.
    if (std::find(members.begin(), members.end(), node_id) != members.end()) marks.push_back(m);
  }
  return marks;
}

std::vector<std::string> meta_node_labels(std::span<std::uint32_t const> group_ids, std::span<std::string const> names) {
  std::vector<std::string> labels;
  labels.reserve(group_ids.size());
  // With 5 names, id 4 takes the last name and id 7 becomes "#7".
  for (auto const id : group_ids) labels.push_back(id < names.size() ? names[id] : fmt::format("#{}", id));
  return labels;
}

std::vector<Rgba> meta_node_colors(std::span<std::uint32_t const> group_ids,
                                   std::optional<std::span<std::optional<Rgba> const>> table) {
  std::vector<Rgba> colors;
  colors.reserve(group_ids.size());
  for (auto const id : group_ids) {
    // A missing table and a missing entry are different cases: without a table no group is
    // coloured and all nodes get the neutral grey, while an id past the table or with an empty
    // entry gets the group grey.
    if (!table) colors.push_back(kNeutralGrey);
    else if (id < table->size() && (*table)[id]) colors.push_back(*(*table)[id]);
    else colors.push_back(kGroupGrey);
  }
  return colors;
}

Rgba color_bytes(std::array<float, 4> rgba) {
  Rgba out{};
  for (std::size_t c = 0; c < 4; ++c) {
    // NaN is the one value unequal to itself. It has to be caught first because std::clamp would
    // hand it through unchanged. A channel of 0.5 gives 127.5 and rounds to 128.
    float const v = rgba[c] != rgba[c] ? 0.0f : std::clamp(rgba[c], 0.0f, 1.0f);
    out[c] = core::saturating_round<std::uint8_t>(v * 255.0f);
  }
  return out;
}

std::string csv_cell(std::string_view cell) {
  // The \N test is for the whole cell, so a longer text that merely contains it is not quoted for
  // that reason.
  bool const quoted = cell == "\\N" || cell.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quoted) return std::string(cell);
  std::string out = "\"";
  for (char const c : cell) {
    // Writes one extra quote before each inner one: a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::vector<std::string> csv_cells(std::span<std::string const> cells) {
  std::vector<std::string> out;
  out.reserve(cells.size());
  for (auto const& c : cells) out.push_back(csv_cell(c));
  return out;
}

json::Value manifest_property_type(store::PropType const& type) {
  static constexpr std::string_view kTypes[] = {"bool", "int64", "uint64", "float32", "float64", "utf8",
                                                "categorical", "timestamp"};
  // The enumerator's number indexes kTypes, so the table must keep the order of store::PropKind. A
  // kind past its end is declared as utf8.
  auto const kind = static_cast<std::size_t>(type.kind);
  json::Object object;
  object.set("type", json::Value(kind < std::size(kTypes) ? kTypes[kind] : std::string_view("utf8")));
  if (type.is_timestamp()) {
    object.set("unit", json::Value(type.unit));
    // A timestamp without a zone still gets the "tz" member, set to null, so its absence is stated
    // rather than left open.
    object.set("tz", type.tz ? json::Value(*type.tz) : json::Value(nullptr));
  }
  return json::Value(std::move(object));
}

std::vector<std::pair<std::string, json::Value>> manifest_properties(std::span<PropDecl const> decls) {
  std::vector<std::pair<std::string, json::Value>> entries;
  entries.reserve(decls.size());
  // A vector of pairs keeps the declaration order and any repeated names.
  for (auto const& d : decls) entries.emplace_back(d.name, manifest_property_type(d.type));
  return entries;
}

}  // namespace orbel::app::lists
