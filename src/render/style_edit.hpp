#pragma once
// The ten style commands of the view-command language and their effect on a
// style: the uniform node colour, the edge colour, per-category and per-class
// colour overrides, the marks and the fading of unmarked nodes. Colours travel
// as text ("#e8553f", "e53") and are parsed when a command is applied.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "render/style.hpp"

namespace orbel::render {

struct NodeColorCommand {
  std::string color;
  bool operator==(NodeColorCommand const&) const = default;
};
struct EdgeColorCommand {
  std::optional<std::string> color;  // none: edges take their nodes' colours
  bool operator==(EdgeColorCommand const&) const = default;
};
struct CategoryColorCommand {
  std::string name;
  std::optional<std::string> color;  // none: "auto", drop the override
  bool operator==(CategoryColorCommand const&) const = default;
};
struct ClassColorCommand {
  std::uint32_t number = 1;          // counted from 1; 0 also means the lowest class
  std::optional<std::string> color;  // none: "auto", drop the override
  bool operator==(ClassColorCommand const&) const = default;
};
enum class NodeSetOp : std::uint8_t { Replace, Add, Sub, Intersect };
struct MarkCommand {
  std::string name;
  std::optional<NodeSetOp> op;
  // Outer none: colour not given; inner none: "color=none".
  std::optional<std::optional<std::string>> color;
  std::optional<float> size;
  std::optional<bool> labels;
  std::optional<bool> visible;
  bool operator==(MarkCommand const&) const = default;
};
struct MarkNodesCommand {
  std::string name;
  std::vector<std::string> nodes;
  bool operator==(MarkNodesCommand const&) const = default;
};
struct MarkRemoveCommand {
  std::string name;
  bool operator==(MarkRemoveCommand const&) const = default;
};
struct MarkRenameCommand {
  std::string old_name;
  std::string new_name;
  bool operator==(MarkRenameCommand const&) const = default;
};
struct MarkOrderCommand {
  std::vector<std::string> names;
  bool operator==(MarkOrderCommand const&) const = default;
};
struct DimUnmarkedCommand {
  float factor = 0.0f;
  bool operator==(DimUnmarkedCommand const&) const = default;
};

using StyleCommand = std::variant<NodeColorCommand, EdgeColorCommand, CategoryColorCommand, ClassColorCommand,
                                  MarkCommand, MarkNodesCommand, MarkRemoveCommand, MarkRenameCommand,
                                  MarkOrderCommand, DimUnmarkedCommand>;

// Applies one command. `node_set` is the view's node set or selection (none
// when there is neither); only the mark command reads it. On failure the
// style is unchanged and the error is the message to show.
std::expected<void, std::string> apply_style_edit(Style& style, StyleCommand const& command,
                                                  std::optional<std::span<std::string const>> node_set);

// "#e8553f", "e53", "  ##E8553F ": leading "#"s and surrounding blanks are
// ignored; three or six hexadecimal digits.
std::optional<Rgb> parse_hex_color(std::string_view text);

// "#rrggbb", each channel clamped to [0, 1] and rounded to a byte.
std::string hex_color_text(Rgb color);

// The first preset mark colour no mark uses, else preset[mark count mod 8].
Rgb next_mark_color(Style const& style);

}  // namespace orbel::render
