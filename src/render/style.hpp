#pragma once
// The style of a view as every layer holds it in memory: the colour and size
// mappings, the drawing switches, the fixed colours, the marks and the fading
// of unmarked nodes. Enumerators keep their declaration order: their codes
// index lookup tables and name lists elsewhere.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace orbel::render {

// Red, green, blue in [0, 1], sRGB-encoded.
using Rgb = std::array<float, 3>;
// Rgb and alpha.
using Rgba = std::array<float, 4>;

enum class ScaleKind : std::uint8_t { Linear, Log, Sqrt, Quantile, Auto };

// A scale's script word: "lin" or "linear", "log", "sqrt", "quantile",
// "auto"; none for anything else.
std::optional<ScaleKind> parse_scale_kind(std::string_view text);
enum class Palette : std::uint8_t { Viridis, Magma, Plasma, Inferno, Categorical, Ember, Ice, Ash, Stellar };
// Simulated colour-vision deficiency.
enum class Cvd : std::uint8_t { Protan, Deutan, Tritan };
enum class ClassMethod : std::uint8_t { EqualInterval, Quantile, Jenks, Custom };
// How an overview group takes its colour: its members' mean scaled value, or
// its most extreme member's colour.
enum class GroupRule : std::uint8_t { Mean, Max };
// How much ink each edge gets: the same for all, divided by drawn length, or
// divided by the source's out-degree.
enum class EdgeNorm : std::uint8_t { None, Length, OutDegree };

// The share of its ink an edge keeps under `norm`: by length, 24 pixels over
// its drawn length (at most 1); by out-degree, its source's inverse
// out-degree, or on undirected data the smaller inverse degree of its two
// ends (so it does not follow which column held which end). The canvas
// shader applies this rule to the window's and `render`'s edges; every
// other drawing of a view (compositions, the Render workspace) takes it from
// here.
inline constexpr float kEdgeInkLengthPx = 24.0f;
float edge_ink_share(EdgeNorm norm, bool undirected, float inverse_source, float inverse_target, double length_px);

// Where a mapping takes its per-node values from. `name` is meaningful for
// NodeProperty (a property name) and Analysis ("<result>" or
// "<result>/<column>") only, and empty otherwise.
struct MappingSource {
  // Degree counts both rows (out + in): the one degree of an undirected dataset.
  enum class Kind : std::uint8_t { None, NodeProperty, Analysis, InDegree, OutDegree, Degree };
  Kind kind = Kind::None;
  std::string name;

  static MappingSource none() { return {}; }
  static MappingSource property(std::string n) { return {Kind::NodeProperty, std::move(n)}; }
  static MappingSource analysis(std::string n) { return {Kind::Analysis, std::move(n)}; }
  static MappingSource in_degree() { return {Kind::InDegree, {}}; }
  static MappingSource out_degree() { return {Kind::OutDegree, {}}; }
  static MappingSource degree() { return {Kind::Degree, {}}; }
  bool operator==(MappingSource const&) const = default;
};

// Class settings of a colour mapping; `breaks` is read for Custom only.
struct Classes {
  ClassMethod method = ClassMethod::EqualInterval;
  std::uint32_t count = 5;
  std::vector<double> breaks;
  bool operator==(Classes const&) const = default;
};

struct ColorMap {
  MappingSource source;
  ScaleKind scale = ScaleKind::Auto;
  Palette palette = Palette::Ember;
  std::optional<std::pair<double, double>> domain;  // lo, hi
  bool categorical = false;
  GroupRule group_rule = GroupRule::Mean;
  std::optional<std::uint32_t> top_k;
  std::optional<Cvd> cvd_sim;
  std::optional<Classes> classes;
  // Ordered maps, so equal mappings always list their overrides alike.
  std::map<std::string, Rgb> category_colors;  // by category label bytes
  std::map<std::uint32_t, Rgb> class_colors;   // by class index, 0 the lowest
  // World rectangle (x0, y0, x1, y1) the domain was taken from; memory only,
  // never stored with the style.
  std::optional<std::array<float, 4>> view;
  bool operator==(ColorMap const&) const = default;
};

struct SizeMap {
  MappingSource source;
  ScaleKind scale = ScaleKind::Auto;
  float min_px = 3.0f;  // diameter at size position 0
  float max_px = 18.0f;  // diameter at size position 1
  bool operator==(SizeMap const&) const = default;
};

// Member IDs of a mark: shared and never changed in place; an edit builds a
// new list, so a list handed to a scene or a snapshot stays as it was.
using MemberList = std::shared_ptr<std::vector<std::string> const>;

MemberList make_members(std::vector<std::string> ids);

// Same IDs in the same order (or the same shared list); a null list is empty.
bool same_members(MemberList const& a, MemberList const& b);

struct Mark {
  std::string name;            // unique within a style's marks
  std::optional<Rgb> color;    // none: members keep their mapped colour
  float size = 1.0f;           // factor on the members' diameter
  bool labels = false;         // label the members first
  bool visible = true;
  MemberList nodes = make_members({});  // external node ID texts
  bool operator==(Mark const& o) const {
    return name == o.name && color == o.color && size == o.size && labels == o.labels && visible == o.visible &&
           same_members(nodes, o.nodes);
  }
};

struct Style {
  ColorMap color;
  SizeMap size;
  float base_node_px = 4.0f;
  float edge_px = 1.0f;
  float edge_alpha = 0.25f;
  bool show_edges = true;
  bool show_arrows = true;
  bool show_labels = false;
  std::optional<std::string> label_field;
  bool taper = false;
  EdgeNorm edge_norm = EdgeNorm::None;
  bool crossing_dim = true;
  bool contours = false;
  bool meta_graph = false;
  bool composite = false;
  bool bundle = false;
  Rgb node_color{219.0f / 255.0f, 219.0f / 255.0f, 219.0f / 255.0f};
  std::optional<Rgb> edge_color;  // none: edges take their nodes' colours
  std::vector<Mark> marks;        // position 0 first and highest priority
  float dim_unmarked = 0.0f;      // 0 off ... 1 fully faded
  bool operator==(Style const&) const = default;
};

// The style a view opens with before anything is chosen.
Style default_style();

}  // namespace orbel::render
