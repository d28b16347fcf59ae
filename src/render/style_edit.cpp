/*
 * Applies style commands to a style and converts colours between hex text and floats. The entry
 * point picks an `apply` overload by the command's type; each overload finishes its checks before
 * its first write, so a failure leaves the style as it was. Mark members are replaced by new lists
 * instead of being edited, since the lists may be shared. New marks go to the front, and that
 * insertion invalidates earlier pointers into the marks.
 */
#include "render/style_edit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "core/numeric.hpp"

namespace orbel::render {
namespace {

constexpr std::array<std::uint32_t, 8> kMarkPresets{0xff5a4f, 0xffb020, 0x3ddc84, 0x2fb3ff,
                                                    0xc77dff, 0xff6ac1, 0xe6ff4f, 0xf5f5f5};

// Indices wrap, so 8 gives the first preset again. Channels are divided by 255 just as in
// parse_hex_color, so a preset entered as text compares equal to the one built here.
Rgb preset(std::size_t i) {
  std::uint32_t const c = kMarkPresets[i % kMarkPresets.size()];
  return {float((c >> 16) & 0xff) / 255.0f, float((c >> 8) & 0xff) / 255.0f, float(c & 0xff) / 255.0f};
}

using Failure = std::unexpected<std::string>;

Failure not_a_colour(std::string_view text) { return Failure(fmt::format("`{}` is not a colour like #e8553f", text)); }
Failure no_mark(std::string_view name) { return Failure(fmt::format("no mark `{}`", name)); }
Failure need_node_set() { return Failure("build a node set or select a node first"); }

std::expected<Rgb, std::string> colour_of(std::string const& text) {
  if (auto c = parse_hex_color(text)) return *c;
  return not_a_colour(text);
}

// The result points into the style's marks and must not be used after marks are inserted, erased
// or reordered.
Mark* find_mark(Style& style, std::string_view name) {
  auto it = std::find_if(style.marks.begin(), style.marks.end(), [&](Mark const& m) { return m.name == name; });
  return it == style.marks.end() ? nullptr : &*it;
}

// IDs in first-seen order, later copies dropped.
std::vector<std::string> unique_ids(std::span<std::string const> a, std::span<std::string const> b = {}) {
  std::vector<std::string> out;
  // The views refer to the input strings, not to the copies in `out`, which may move as that
  // vector grows.
  std::unordered_set<std::string_view> seen;
  for (auto part : {a, b})
    for (std::string const& id : part)
      if (seen.insert(id).second) out.push_back(id);
  return out;
}

// A null list reads as empty. The span owns nothing and is good only while something holds the
// list.
std::span<std::string const> members_of(Mark const& m) {
  return m.nodes ? std::span<std::string const>(*m.nodes) : std::span<std::string const>();
}

void add_new_mark(Style& style, std::string name, std::vector<std::string> members) {
  Mark mark;
  mark.name = std::move(name);
  // Chosen before the insertion, so the new mark does not count among the colours in use.
  mark.color = next_mark_color(style);
  mark.nodes = make_members(std::move(members));
  style.marks.insert(style.marks.begin(), std::move(mark));
}

using Result = std::expected<void, std::string>;
using NodeSet = std::optional<std::span<std::string const>>;

Result apply(Style& style, NodeColorCommand const& c, NodeSet) {
  auto colour = colour_of(c.color);
  if (!colour) return Failure(colour.error());
  style.node_color = *colour;
  return {};
}

Result apply(Style& style, EdgeColorCommand const& c, NodeSet) {
  if (!c.color) {
    style.edge_color.reset();
    return {};
  }
  auto colour = colour_of(*c.color);
  if (!colour) return Failure(colour.error());
  style.edge_color = *colour;
  return {};
}

// Without text the override is dropped, and an absent key is no error. Otherwise the colour is
// parsed before the map is touched, so bad text keeps the old override.
template <class Key>
Result set_override(std::map<Key, Rgb>& overrides, Key const& key, std::optional<std::string> const& text) {
  if (!text) {
    overrides.erase(key);
    return {};
  }
  auto colour = colour_of(*text);
  if (!colour) return Failure(colour.error());
  overrides[key] = *colour;
  return {};
}

Result apply(Style& style, CategoryColorCommand const& c, NodeSet) {
  return set_override(style.color.category_colors, c.name, c.color);
}

Result apply(Style& style, ClassColorCommand const& c, NodeSet) {
  // Both 0 and 1 give index 0; without the test, 0 - 1 would wrap to the largest unsigned value.
  std::uint32_t const index = c.number == 0 ? 0 : c.number - 1;
  return set_override(style.color.class_colors, index, c.color);
}

Result apply(Style& style, MarkCommand const& c, NodeSet node_set) {
  std::optional<std::optional<Rgb>> colour;
  if (c.color) {
    // Makes the outer optional present with an empty inner one, which is the result for "none"; a
    // real colour then fills the inner one.
    colour.emplace();
    if (*c.color) {
      auto parsed = colour_of(**c.color);
      if (!parsed) return Failure(parsed.error());
      *colour = *parsed;
    }
  }
  Mark* mark = find_mark(style, c.name);
  if (mark != nullptr) {
    // Without an operation an existing mark keeps its members and no node set is needed.
    if (c.op) {
      if (!node_set) return need_node_set();
      auto const members = members_of(*mark);
      std::unordered_set<std::string_view> const in_set(node_set->begin(), node_set->end());
      std::vector<std::string> next;
      switch (*c.op) {
        case NodeSetOp::Replace: next = unique_ids(*node_set); break;
        case NodeSetOp::Add: next = unique_ids(members, *node_set); break;
        case NodeSetOp::Sub:
        case NodeSetOp::Intersect: {
          // With members a, b, c and node set b, d, Sub keeps a, c and Intersect keeps b; the
          // order of the members is preserved.
          bool const keep_inside = *c.op == NodeSetOp::Intersect;
          for (std::string const& id : members)
            if (in_set.contains(id) == keep_inside) next.push_back(id);
          break;
        }
      }
      // `members` still views the old list, so the new one is assigned only after `next` is
      // complete.
      mark->nodes = make_members(std::move(next));
    }
  } else {
    std::vector<std::string> members;
    // An absent operation also differs from Sub, so a new mark takes the node set unless the
    // operation is Sub, which has nothing to subtract from and creates an empty mark.
    if (c.op != NodeSetOp::Sub) {
      if (!node_set) return need_node_set();
      members = unique_ids(*node_set);
    }
    add_new_mark(style, c.name, std::move(members));
    // The insertion put the new mark first; the settings below then apply to new and existing
    // marks alike.
    mark = &style.marks.front();
  }
  // Skipped when no colour was given: an existing mark keeps its colour and a new one its preset.
  if (colour) mark->color = *colour;
  // A size that is not a number leaves the size as it was.
  if (c.size && !std::isnan(*c.size)) mark->size = std::clamp(*c.size, 0.1f, 10.0f);
  if (c.labels) mark->labels = *c.labels;
  if (c.visible) mark->visible = *c.visible;
  return {};
}

Result apply(Style& style, MarkNodesCommand const& c, NodeSet) {
  auto members = unique_ids(c.nodes);
  // An existing mark keeps its colour, size, flags and position; only its members are replaced.
  if (Mark* mark = find_mark(style, c.name)) {
    mark->nodes = make_members(std::move(members));
  } else {
    add_new_mark(style, c.name, std::move(members));
  }
  return {};
}

Result apply(Style& style, MarkRemoveCommand const& c, NodeSet) {
  auto it = std::find_if(style.marks.begin(), style.marks.end(), [&](Mark const& m) { return m.name == c.name; });
  if (it == style.marks.end()) return no_mark(c.name);
  style.marks.erase(it);
  return {};
}

Result apply(Style& style, MarkRenameCommand const& c, NodeSet) {
  // Tested before the check for a taken name, which would otherwise reject a mark for clashing
  // with itself.
  if (c.old_name == c.new_name) {
    if (find_mark(style, c.old_name) == nullptr) return no_mark(c.old_name);
    return {};
  }
  if (find_mark(style, c.new_name) != nullptr) return Failure(fmt::format("a mark `{}` exists already", c.new_name));
  Mark* mark = find_mark(style, c.old_name);
  if (mark == nullptr) return no_mark(c.old_name);
  mark->name = c.new_name;
  return {};
}

Result apply(Style& style, MarkOrderCommand const& c, NodeSet) {
  // All names are checked before any mark is moved out, because a failure halfway would leave
  // emptied marks in the style.
  for (std::string const& name : c.names)
    if (find_mark(style, name) == nullptr) return no_mark(name);
  std::vector<Mark> ordered;
  ordered.reserve(style.marks.size());
  // Skips marks already moved out, so a name listed twice has no further effect.
  std::vector<bool> moved(style.marks.size(), false);
  for (std::string const& name : c.names) {
    for (std::size_t i = 0; i < style.marks.size(); ++i) {
      if (!moved[i] && style.marks[i].name == name) {
        moved[i] = true;
        ordered.push_back(std::move(style.marks[i]));
        break;
      }
    }
  }
  // Marks not listed follow in their present order: a, b, c with only c listed becomes c, a, b.
  for (std::size_t i = 0; i < style.marks.size(); ++i)
    if (!moved[i]) ordered.push_back(std::move(style.marks[i]));
  style.marks = std::move(ordered);
  return {};
}

Result apply(Style& style, DimUnmarkedCommand const& c, NodeSet) {
  // A factor that is not a number turns the fading off.
  style.dim_unmarked = std::isnan(c.factor) ? 0.0f : std::clamp(c.factor, 0.0f, 1.0f);
  return {};
}

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<void, std::string> apply_style_edit(Style& style, StyleCommand const& command,
                                                  std::optional<std::span<std::string const>> node_set) {
  // The variant's type selects the overload at compile time, so a new command type needs its own
  // `apply` before this builds.
  return std::visit([&](auto const& c) { return apply(style, c, node_set); }, command);
}

std::optional<Rgb> parse_hex_color(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  auto const first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return std::nullopt;
  // Only outer blanks are cut; a blank inside the text later fails as a digit.
  text = text.substr(first, text.find_last_not_of(kBlank) - first + 1);
  while (text.starts_with('#')) text.remove_prefix(1);
  std::array<int, 6> d{};
  // Also keeps the loop below within the six slots of `d`, and refuses text made of "#"s alone.
  if (text.size() != 3 && text.size() != 6) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((d[i] = hex_digit(text[i])) < 0) return std::nullopt;
  // Multiplying by 17 doubles a digit: e is 14, and 14 * 17 = 238 = 0xee, so "e53" equals
  // "ee5533".
  if (text.size() == 3) return Rgb{float(d[0] * 17) / 255.0f, float(d[1] * 17) / 255.0f, float(d[2] * 17) / 255.0f};
  return Rgb{float(d[0] * 16 + d[1]) / 255.0f, float(d[2] * 16 + d[3]) / 255.0f, float(d[4] * 16 + d[5]) / 255.0f};
}

std::string hex_color_text(Rgb color) {
  // Clamping comes before scaling; 0.25 gives 63.75, which rounds to 64 and prints as 40.
  auto byte = [](float c) { return core::saturating_round<std::uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f); };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(color[0]), byte(color[1]), byte(color[2]));
}

Rgb next_mark_color(Style const& style) {
  for (std::size_t i = 0; i < kMarkPresets.size(); ++i) {
    Rgb const c = preset(i);
    // Hidden marks count as users of their colour too; marks without a colour do not.
    bool const used = std::any_of(style.marks.begin(), style.marks.end(),
                                  [&](Mark const& m) { return m.color && *m.color == c; });
    if (!used) return c;
  }
  // Reached once all eight presets are in use: with 8 marks it gives the first preset, with 9 the
  // second.
  return preset(style.marks.size());
}

}  // namespace orbel::render
