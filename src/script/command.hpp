#pragma once
// ScriptCommand: one parsed statement of the view-command language, a tagged
// value with one alternative per command (show and hide share one, set has
// two). Every alternative owns its data and names its command word in kWord.
// Values come from parse_command / parse_script or are built directly by code
// that wants a command's canonical text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orbel::script {

enum class SetOp : std::uint8_t { Replace, Add, Sub, Intersect };
enum class Direction : std::uint8_t { Out, In, Both };
enum class ClearTarget : std::uint8_t { Selection, Focus, Filters, Search, Path, All };
enum class ShowTarget : std::uint8_t {
  Edges,
  Arrows,
  Labels,
  Taper,
  CrossingDim,
  Charts,
  Communities,
  Arrangement,
  Alluvial,
  Contours,
  MetaGraph,
  Composite,
  Bundling,
};

// A command word as a template argument, so that the many commands of the same
// shape are one template each.
template <std::size_t N>
struct CommandWord {
  char chars[N];
  constexpr CommandWord(char const (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

// A command without arguments.
template <CommandWord W>
struct BareCommand {
  static constexpr std::string_view kWord = W.view();
  bool operator==(BareCommand const&) const = default;
};

// A command with one text argument (a node, a name, a path, or a word of a
// fixed list kept as written).
template <CommandWord W>
struct TextCommand {
  static constexpr std::string_view kWord = W.view();
  std::string text;
  bool operator==(TextCommand const&) const = default;
};

// A command with one 32-bit count.
template <CommandWord W>
struct CountCommand {
  static constexpr std::string_view kWord = W.view();
  std::uint32_t value = 0;
  bool operator==(CountCommand const&) const = default;
};

// A command with one 32-bit float, written in the form of its widened 64-bit
// value.
template <CommandWord W>
struct WidthCommand {
  static constexpr std::string_view kWord = W.view();
  float value = 0.0f;
  bool operator==(WidthCommand const&) const = default;
};

// A command whose one argument is a keyword (off, none, ...) or a text.
template <CommandWord W>
struct OptionalTextCommand {
  static constexpr std::string_view kWord = W.view();
  std::optional<std::string> text;  // none: the keyword
  bool operator==(OptionalTextCommand const&) const = default;
};

// An id followed by name=value parameters, each split at its first "=".
template <CommandWord W>
struct ParameterCommand {
  static constexpr std::string_view kWord = W.view();
  std::string id;
  std::vector<std::pair<std::string, std::string>> params;
  bool operator==(ParameterCommand const&) const = default;
};

// A time window [from, to) in microseconds since 1970-01-01 UTC; from < to.
struct TimeRange {
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool operator==(TimeRange const&) const = default;
};

template <CommandWord W>
struct TimeRangeCommand {
  static constexpr std::string_view kWord = W.view();
  std::optional<TimeRange> range;  // none: off
  bool operator==(TimeRangeCommand const&) const = default;
};

struct LookCommand {
  static constexpr std::string_view kWord = "look";
  double x = 0.0;
  double y = 0.0;
  double zoom = 1.0;
  bool operator==(LookCommand const&) const = default;
};
struct ZoomCommand {
  static constexpr std::string_view kWord = "zoom";
  double zoom = 1.0;
  bool operator==(ZoomCommand const&) const = default;
};
struct SelectEdgeCommand {
  static constexpr std::string_view kWord = "select-edge";
  std::uint64_t edge = 0;
  bool operator==(SelectEdgeCommand const&) const = default;
};
struct ClearCommand {
  static constexpr std::string_view kWord = "clear";
  ClearTarget target = ClearTarget::All;
  bool operator==(ClearCommand const&) const = default;
};
struct FocusCommand {
  static constexpr std::string_view kWord = "focus";
  Direction direction = Direction::Both;
  std::uint32_t hops = 0;
  std::optional<std::string> node;
  bool operator==(FocusCommand const&) const = default;
};
struct PathCommand {
  static constexpr std::string_view kWord = "path";
  std::string from;
  std::string to;
  bool operator==(PathCommand const&) const = default;
};
struct DoiCommand {
  static constexpr std::string_view kWord = "doi";
  Direction direction = Direction::Both;
  std::uint32_t hops = 0;
  std::uint32_t budget = 0;
  std::optional<std::string> node;
  bool operator==(DoiCommand const&) const = default;
};
struct ReachCommand {
  static constexpr std::string_view kWord = "reach";
  bool in = false;  // false: out
  std::optional<std::string> node;
  bool operator==(ReachCommand const&) const = default;
};
// The words joined by single spaces; may be empty.
struct SearchCommand {
  static constexpr std::string_view kWord = "search";
  std::string text;
  bool operator==(SearchCommand const&) const = default;
};
struct DomainCommand {
  static constexpr std::string_view kWord = "domain";
  std::optional<std::pair<double, double>> range;  // none: auto
  bool operator==(DomainCommand const&) const = default;
};
// show (shown) or hide.
struct ShowCommand {
  bool shown = true;
  ShowTarget target = ShowTarget::Edges;
  bool operator==(ShowCommand const&) const = default;
};
struct SizeRangeCommand {
  static constexpr std::string_view kWord = "size-range";
  float min = 0.0f;
  float max = 0.0f;
  bool operator==(SizeRangeCommand const&) const = default;
};
struct TopKCommand {
  static constexpr std::string_view kWord = "top-k";
  std::optional<std::uint32_t> k;  // none: off
  bool operator==(TopKCommand const&) const = default;
};
// classes equal-interval|quantile|jenks <count>.
struct ClassMethod {
  std::string method;
  std::uint32_t count = 0;
  bool operator==(ClassMethod const&) const = default;
};
// classes custom <break> ...; breaks need not be ascending.
struct ClassBreaks {
  std::vector<double> breaks;
  bool operator==(ClassBreaks const&) const = default;
};
struct ClassesCommand {
  static constexpr std::string_view kWord = "classes";
  std::variant<std::monostate, ClassMethod, ClassBreaks> spec;  // monostate: off
  bool operator==(ClassesCommand const&) const = default;
};
struct EdgeTypesCommand {
  static constexpr std::string_view kWord = "edge-types";
  std::optional<std::vector<std::string>> types;  // none: all types
  bool operator==(EdgeTypesCommand const&) const = default;
};

// The style commands. Colours are "#rrggbb" texts.
struct NodeColorCommand {
  static constexpr std::string_view kWord = "node-color";
  std::string color;
  bool operator==(NodeColorCommand const&) const = default;
};
struct EdgeColorCommand {
  static constexpr std::string_view kWord = "edge-color";
  std::optional<std::string> color;  // none: edges take their nodes' colours
  bool operator==(EdgeColorCommand const&) const = default;
};
struct CategoryColorCommand {
  static constexpr std::string_view kWord = "category-color";
  std::string value;
  std::optional<std::string> color;  // none: auto
  bool operator==(CategoryColorCommand const&) const = default;
};
struct ClassColorCommand {
  static constexpr std::string_view kWord = "class-color";
  std::uint32_t number = 1;  // counted from 1
  std::optional<std::string> color;  // none: auto
  bool operator==(ClassColorCommand const&) const = default;
};
struct MarkCommand {
  static constexpr std::string_view kWord = "mark";
  std::string name;
  std::optional<SetOp> op;
  // Outer none: colour left unchanged; inner none: color=none.
  std::optional<std::optional<std::string>> color;
  std::optional<float> size;  // positive and finite when read
  std::optional<bool> labels;
  std::optional<bool> visible;
  bool operator==(MarkCommand const&) const = default;
};
struct MarkNodesCommand {
  static constexpr std::string_view kWord = "mark-nodes";
  std::string name;
  std::vector<std::string> nodes;
  bool operator==(MarkNodesCommand const&) const = default;
};
using MarkRemoveCommand = TextCommand<"mark-remove">;
struct MarkRenameCommand {
  static constexpr std::string_view kWord = "mark-rename";
  std::string old_name;
  std::string new_name;
  bool operator==(MarkRenameCommand const&) const = default;
};
struct MarkOrderCommand {
  static constexpr std::string_view kWord = "mark-order";
  std::vector<std::string> names;
  bool operator==(MarkOrderCommand const&) const = default;
};
struct DimUnmarkedCommand {
  static constexpr std::string_view kWord = "dim-unmarked";
  float factor = 0.0f;  // 0..1 when read; 0 is off
  bool operator==(DimUnmarkedCommand const&) const = default;
};

struct FilterCommand {
  static constexpr std::string_view kWord = "filter";
  std::string field;
  std::string op;  // =, !=, <, <=, >, >=, contains, is-null, not-null
  std::string value;
  bool operator==(FilterCommand const&) const = default;
};

// Sources of `set`.
struct LassoSource {
  std::vector<std::pair<double, double>> points;  // at least 3 when read
  bool operator==(LassoSource const&) const = default;
};
struct WhereSource {
  std::string field;
  std::string op;  // as written, not matched against a list
  std::string value;
  bool operator==(WhereSource const&) const = default;
};
struct RangeTerm {
  std::string field;
  double lo = 0.0;
  double hi = 0.0;
  bool operator==(RangeTerm const&) const = default;
};
struct RangeSource {
  std::vector<RangeTerm> terms;  // at least one when read
  bool operator==(RangeSource const&) const = default;
};
struct NodesSource {
  std::vector<std::string> nodes;
  // What the window listed the nodes from, as the view's records of what
  // things were made from name it ("mark:NAME" for a mark's members, a
  // result for its hits). Set by the window only: never read from or written
  // in a script's text.
  std::vector<std::string> made_from = {};
  bool operator==(NodesSource const&) const = default;
};
struct SearchSource {
  bool operator==(SearchSource const&) const = default;
};
struct FocusSource {
  bool operator==(FocusSource const&) const = default;
};
struct FilterSource {
  bool operator==(FilterSource const&) const = default;
};
using SetSource =
    std::variant<LassoSource, WhereSource, RangeSource, NodesSource, SearchSource, FocusSource, FilterSource>;

struct SetCommand {
  static constexpr std::string_view kWord = "set";
  SetOp op = SetOp::Replace;
  SetSource source;
  bool operator==(SetCommand const&) const = default;
};
struct SetClearCommand {
  static constexpr std::string_view kWord = "set";
  bool operator==(SetClearCommand const&) const = default;
};
struct LensCommand {
  static constexpr std::string_view kWord = "lens";
  std::string mode;  // off, raw, category, fisheye
  std::optional<std::uint32_t> category;
  bool operator==(LensCommand const&) const = default;
};
// Lens position as fractions of the view and a radius in points.
struct LensPlace {
  double x = 0.0;
  double y = 0.0;
  double radius = 0.0;
  bool operator==(LensPlace const&) const = default;
};
struct LensAtCommand {
  static constexpr std::string_view kWord = "lens-at";
  std::optional<LensPlace> place;  // none: off
  bool operator==(LensAtCommand const&) const = default;
};
struct ProfileGroup {
  std::string field;
  std::uint32_t group = 0;
  bool operator==(ProfileGroup const&) const = default;
};
struct ProfileCommand {
  static constexpr std::string_view kWord = "profile";
  std::optional<ProfileGroup> group;  // none: off
  bool operator==(ProfileCommand const&) const = default;
};

using FitCommand = BareCommand<"fit">;
using GroupCommand = BareCommand<"group">;
using UndoCommand = BareCommand<"undo">;
using RedoCommand = BareCommand<"redo">;
using CenterCommand = TextCommand<"center">;
using SelectCommand = TextCommand<"select">;
using ExpandCommand = TextCommand<"expand">;
using ColorCommand = TextCommand<"color">;
using SizeCommand = TextCommand<"size">;
using ScaleCommand = TextCommand<"scale">;
using SizeScaleCommand = TextCommand<"size-scale">;
using PaletteCommand = TextCommand<"palette">;
using GroupsCommand = TextCommand<"groups">;
using EdgeNormCommand = TextCommand<"edge-norm">;
using CvdSimCommand = TextCommand<"cvd-sim">;
using SaveMarksCommand = TextCommand<"save-marks">;
using LayoutCommand = TextCommand<"layout">;
using MetaNodeCommand = TextCommand<"meta-node">;
using MetaNodeRemoveCommand = TextCommand<"meta-node-remove">;
using SimilarCommand = TextCommand<"similar">;
using SuggestCommand = TextCommand<"suggest">;
using SaveViewCommand = TextCommand<"saveview">;
using LoadViewCommand = TextCommand<"loadview">;
using ExportSubCommand = TextCommand<"exportsub">;
using ExportGraphCommand = TextCommand<"export-graph">;
using ExportImageCommand = TextCommand<"export-image">;
using ExportPositionsCommand = TextCommand<"export-positions">;
using SelectGroupCommand = CountCommand<"select-group">;
using WaitCommand = CountCommand<"wait">;
using NodePxCommand = WidthCommand<"node-px">;
using EdgeWidthCommand = WidthCommand<"edge-width">;
using EdgeAlphaCommand = WidthCommand<"edge-alpha">;
using LabelFieldCommand = OptionalTextCommand<"label-field">;  // none: "none"
using CompareCommand = OptionalTextCommand<"compare">;         // none: "off"
using AnalyzeCommand = ParameterCommand<"analyze">;
using ComputeCommand = ParameterCommand<"compute">;
using WindowCommand = TimeRangeCommand<"window">;
using BaselineCommand = TimeRangeCommand<"baseline">;

// In the order of the command table: look is alternative 0, redo 68.
using ScriptCommand = std::variant<
    LookCommand, ZoomCommand, CenterCommand, FitCommand, SelectCommand, SelectEdgeCommand, SelectGroupCommand,
    GroupCommand, ClearCommand, FocusCommand, PathCommand, DoiCommand, ExpandCommand, ReachCommand, SearchCommand,
    ColorCommand, SizeCommand, ScaleCommand, SizeScaleCommand, PaletteCommand, GroupsCommand, DomainCommand,
    ShowCommand, LabelFieldCommand, NodePxCommand, SizeRangeCommand, EdgeWidthCommand, EdgeAlphaCommand,
    EdgeNormCommand, TopKCommand, CvdSimCommand, ClassesCommand, WindowCommand, BaselineCommand, EdgeTypesCommand,
    NodeColorCommand, EdgeColorCommand, CategoryColorCommand, ClassColorCommand, MarkCommand, MarkNodesCommand,
    MarkRemoveCommand, MarkRenameCommand, MarkOrderCommand, DimUnmarkedCommand, SaveMarksCommand, FilterCommand,
    AnalyzeCommand, ComputeCommand, LayoutCommand, SetCommand, SetClearCommand, MetaNodeCommand,
    MetaNodeRemoveCommand, LensCommand, LensAtCommand, CompareCommand, SimilarCommand, SuggestCommand,
    ProfileCommand, SaveViewCommand, LoadViewCommand, ExportSubCommand, ExportGraphCommand, ExportImageCommand,
    ExportPositionsCommand, WaitCommand, UndoCommand, RedoCommand>;

static_assert(std::variant_size_v<ScriptCommand> == 69);

// The command word of a command ("show" or "hide" for ShowCommand).
std::string_view command_word(ScriptCommand const& command);

}  // namespace orbel::script
