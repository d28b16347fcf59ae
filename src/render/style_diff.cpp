/*
 * Compares two styles and writes the commands that turn the old one into the new: first fixed
 * colours, then overrides, marks and fading. Marks take two passes: the old marks yield renames
 * and removals, then the new marks, visited from last to first, yield creations and changes.
 * Meanwhile `order` tracks the mark names as replaying would leave them, and a final comparison
 * with it decides whether an order command is needed. Renames come before changes because later
 * commands address a mark by its new name.
 */
#include "render/style_diff.hpp"

#include <algorithm>
#include <string>

namespace orbel::render {
namespace {

bool differs(Rgb const& a, Rgb const& b) {
  for (std::size_t k = 0; k < 3; ++k)
    if (a[k] != b[k]) return true;  // NaN differs from everything
  return false;
}

// Gaining or losing a colour counts as a change, two absent colours do not. Floats are compared
// exactly, so a difference too small to alter the hex text still counts.
bool colour_changed(std::optional<Rgb> const& a, std::optional<Rgb> const& b) {
  if (a.has_value() != b.has_value()) return true;
  return a && differs(*a, *b);
}

// A mark command's colour argument, given: the colour's text, or none.
std::optional<std::optional<std::string>> colour_argument(std::optional<Rgb> const& c) {
  // Built in place so that a mark without a colour gives a present outer optional around an empty
  // inner one. An empty outer one would mean "colour not given" and leave the old colour standing.
  return std::optional<std::optional<std::string>>(std::in_place,
                                                    c ? std::optional<std::string>(hex_color_text(*c)) : std::nullopt);
}

// The pointer refers into `marks` and holds only while that vector is unchanged; null when the
// name is absent.
Mark const* find_mark(std::vector<Mark> const& marks, std::string const& name) {
  auto it = std::find_if(marks.begin(), marks.end(), [&](Mark const& m) { return m.name == name; });
  return it == marks.end() ? nullptr : &*it;
}

// Overrides that disappeared (back to auto), then those new or changed.
template <class Key, class Make>
void diff_overrides(std::map<Key, Rgb> const& old_map, std::map<Key, Rgb> const& new_map, Make make,
                    std::vector<StyleCommand>& out) {
  for (auto const& [key, colour] : old_map)
    if (!new_map.contains(key)) out.push_back(make(key, std::nullopt));
  for (auto const& [key, colour] : new_map) {
    auto it = old_map.find(key);
    if (it == old_map.end() || differs(it->second, colour)) out.push_back(make(key, hex_color_text(colour)));
  }
}

}  // namespace

std::vector<StyleCommand> style_diff_commands(Style const& old_style, Style const& new_style) {
  std::vector<StyleCommand> out;
  if (differs(old_style.node_color, new_style.node_color))
    out.push_back(NodeColorCommand{hex_color_text(new_style.node_color)});

  if (old_style.edge_color && !new_style.edge_color) {
    out.push_back(EdgeColorCommand{});
  } else if (new_style.edge_color && colour_changed(old_style.edge_color, new_style.edge_color)) {
    out.push_back(EdgeColorCommand{hex_color_text(*new_style.edge_color)});
  }

  diff_overrides(
      old_style.color.category_colors, new_style.color.category_colors,
      [](std::string const& name, std::optional<std::string> c) { return CategoryColorCommand{name, std::move(c)}; },
      out);
  // Keys count from 0 and the command from 1, so class 0 travels as 1 and is brought back to 0
  // when applied.
  diff_overrides(
      old_style.color.class_colors, new_style.color.class_colors,
      [](std::uint32_t index, std::optional<std::string> c) { return ClassColorCommand{index + 1, std::move(c)}; },
      out);

  auto const& old_marks = old_style.marks;
  auto const& new_marks = new_style.marks;
  // Mark names in the order the commands written so far leave them.
  std::vector<std::string> order;
  for (Mark const& m : old_marks) order.push_back(m.name);
  // Points into the two input styles, so the second pass can compare a renamed mark with what it
  // used to be.
  std::vector<std::pair<Mark const*, Mark const*>> renames;  // (old mark, new mark)
  // Keeps two vanished marks with equal members from both being renamed to the same new mark.
  std::vector<bool> taken(new_marks.size(), false);
  for (Mark const& gone : old_marks) {
    // A name present in both styles is the same mark, even if its members differ; only vanished
    // names can be renames.
    if (find_mark(new_marks, gone.name) != nullptr) continue;
    // The vector's size stands for "no match". The first unclaimed new mark wins if its name is
    // absent from the old style and its members are the same IDs in the same order.
    std::size_t target = new_marks.size();
    for (std::size_t i = 0; i < new_marks.size() && target == new_marks.size(); ++i)
      if (!taken[i] && find_mark(old_marks, new_marks[i].name) == nullptr && same_members(gone.nodes, new_marks[i].nodes))
        target = i;
    if (target < new_marks.size()) {
      Mark const& renamed = new_marks[target];
      out.push_back(MarkRenameCommand{gone.name, renamed.name});
      taken[target] = true;
      // A rename leaves the mark at its position, so the name is swapped in place.
      std::replace(order.begin(), order.end(), gone.name, renamed.name);
      renames.emplace_back(&gone, &renamed);
    } else {
      out.push_back(MarkRemoveCommand{gone.name});
      std::erase(order, gone.name);
    }
  }

  // New marks are created at the front, so visiting from the last keeps
  // their order without a mark order command.
  for (auto it = new_marks.rbegin(); it != new_marks.rend(); ++it) {
    Mark const& mark = *it;
    Mark const* before = find_mark(old_marks, mark.name);
    // A renamed mark is not found under its new name in the old style; comparing it with its
    // former self writes only what else changed.
    for (auto const& [from, to] : renames)
      if (before == nullptr && to->name == mark.name) before = from;
    std::vector<std::string> members = mark.nodes ? *mark.nodes : std::vector<std::string>{};
    if (before == nullptr) {
      // This command must come first: it creates the mark from explicit IDs, whereas a mark
      // command for an unknown name would ask for a node set.
      out.push_back(MarkNodesCommand{mark.name, std::move(members)});
      order.insert(order.begin(), mark.name);
      // Every property is given, and the colour even when it is none, because creation assigns a
      // preset colour that has to be overwritten.
      out.push_back(MarkCommand{mark.name, std::nullopt, colour_argument(mark.color), mark.size, mark.labels, mark.visible});
      continue;
    }
    if (!same_members(before->nodes, mark.nodes)) out.push_back(MarkNodesCommand{mark.name, std::move(members)});
    // The set operation stays empty, so replaying this leaves the members alone and needs no node
    // set.
    MarkCommand change{mark.name};
    if (colour_changed(before->color, mark.color)) change.color = colour_argument(mark.color);
    if (before->size != mark.size) change.size = mark.size;
    if (before->labels != mark.labels) change.labels = mark.labels;
    if (before->visible != mark.visible) change.visible = mark.visible;
    if (change.color || change.size || change.labels || change.visible) out.push_back(std::move(change));
  }

  // From A, B to C, A, B the creation of C at the front already gives the right order. For A, C, B
  // the tracked order is C, A, B, so a command listing all the names follows.
  std::vector<std::string> new_order;
  for (Mark const& m : new_marks) new_order.push_back(m.name);
  if (new_order != order) out.push_back(MarkOrderCommand{std::move(new_order)});

  if (old_style.dim_unmarked != new_style.dim_unmarked) out.push_back(DimUnmarkedCommand{new_style.dim_unmarked});
  return out;
}

}  // namespace orbel::render
