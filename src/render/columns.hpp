#pragma once
// The style mapping of a scene as plain records: per-node colour and size
// positions, the 256-colour palette, per-cell group colours, mark slots and
// the legend that explains the mapping; and the per-node questions asked of
// it outside the GPU (display colour, drawn diameter, category label and
// slot) with the palette uniform the canvas shader reads; and the mapping of
// a style onto a scene that builds them.
//
// A mapping is immutable once built except `unmarked_dim`, which is read and
// written atomically. Its shared columns outlive it while the renderer or an
// inspector holds them.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "render/palette.hpp"
#include "render/style.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::render {

inline constexpr Rgba kNullColor{0.55f, 0.55f, 0.58f, 0.8f};          // NaN colour positions
inline constexpr Rgba kEmptyGroupColor{0.36f, 0.37f, 0.41f, 0.6f};    // also the palette fill
inline constexpr std::uint32_t kEmptyGroupPacked = 0x99695E5Cu;
inline constexpr Rgba kUniformGrey{219.0f / 255, 219.0f / 255, 219.0f / 255, 1.0f};
inline constexpr std::uint32_t kUniformGreyPacked = 0xFFDBDBDBu;
inline constexpr std::uint32_t kNoCategory = 0xFFFFFFFFu;
inline constexpr std::uint32_t kOtherSlot = 32;  // palette slot of the Other category

struct ClassEntry {
  double lo = 0, hi = 0;
  Rgba color{};
  std::uint64_t count = 0;  // finite values in the class
};

inline constexpr std::size_t kHistogramBins = 48;

struct ValueStats {
  double min = 0, max = 0, mean = 0;  // over the finite values
  std::uint64_t count = 0;            // finite values
  std::array<std::uint64_t, kHistogramBins> hist{};
  std::array<std::uint64_t, kHistogramBins> hist_log{};
  double pos_min = 0;                 // smallest value > 0; +infinity when none
  std::uint64_t non_positive = 0;     // finite values <= 0
};

struct CategoryInfo {
  std::vector<std::uint32_t> codes;  // per node
  std::vector<std::string> labels;   // by code
  std::unordered_map<std::uint32_t, std::uint32_t> color_of_code;  // packed RGBA8
  std::unordered_map<std::uint32_t, std::uint64_t> count_of_code;
};

struct MarkSlot {
  std::string name;
  bool has_color = false;
  Rgba color{};  // meaningful when has_color
  float size_factor = 1;
  bool labels = false;
};

struct LegendMark {
  std::string name;
  std::optional<Rgba> color;
  bool visible = true;
  std::uint64_t present = 0;  // IDs found in the dataset
  std::uint64_t missing = 0;  // IDs not found
  std::uint64_t drawn = 0;    // nodes whose mark byte this mark set
};

struct LegendCategory {
  std::string label;
  Rgba color{};
  std::uint64_t count = 0;
};

struct Legend {
  std::string title;  // the source's display name; "uniform" without a source
  std::optional<std::pair<double, double>> domain;
  std::string scale;  // "Linear", "Log", "Sqrt", "Quantile"; "categorical"; empty for uniform
  std::vector<LegendCategory> categories;  // display order
  std::uint64_t nulls = 0;
  std::uint64_t population = 0;
  std::string aggregate_rule;
  std::optional<std::string> approximate;  // set when quantiles came from a sample
  std::vector<std::string> notes;
  std::optional<std::vector<double>> quantiles;  // 101 points of a Quantile scale
  std::optional<ValueStats> stats;
  std::vector<ClassEntry> classes;
  std::vector<std::optional<std::uint32_t>> category_codes;  // parallel to categories; none for Other
  std::vector<LegendMark> marks;
  bool partition = false;
};

// A float that is read and written atomically but copies and moves with its
// holder (each copy starts with the value read at the copy).
class AtomicF32 {
 public:
  AtomicF32(float v = 0) : v_(v) {}
  AtomicF32(AtomicF32 const& o) : v_(o.load()) {}
  AtomicF32& operator=(AtomicF32 const& o) {
    store(o.load());
    return *this;
  }
  float load() const { return v_.load(std::memory_order_relaxed); }
  void store(float v) { v_.store(v, std::memory_order_relaxed); }

 private:
  std::atomic<float> v_;
};

struct StyleMapping {
  Legend legend;
  std::vector<Rgba> palette;             // 256 entries from every mapping
  std::vector<std::uint32_t> cell_colors;  // packed RGBA8 per spatial index cell
  std::vector<float> cell_shares;        // per cell: share of the dominant category, 1.0 otherwise
  std::vector<MarkSlot> mark_slots;
  // Colour and size positions in [0, 1] per node, NaN for no value. (The
  // member keeps the mapping's own name `size_t`; it is not the type.)
  std::shared_ptr<const std::vector<float>> color_t;
  std::shared_ptr<const std::vector<float>> size_t;
  std::shared_ptr<const std::vector<std::uint8_t>> mark_of;  // mark byte per node, 0 unmarked
  std::shared_ptr<const std::vector<std::uint32_t>> marked_nodes;
  std::uint64_t revision = 0;
  std::uint64_t scene_generation = 0;
  std::shared_ptr<const CategoryInfo> category_info;  // categorical mappings only
  float glow = 1.0f;
  AtomicF32 unmarked_dim;
  bool categorical = false;
};

// The mark slot of node v, or null when v is unmarked (or its byte names no
// slot, which the marks never produce).
MarkSlot const* mark_slot_of(StyleMapping const& mapping, std::uint32_t v);

// The display colour of node v: a coloured mark's colour, else the palette
// entry of its colour position, faded toward grey by `unmarked_dim` when it
// is unmarked. A NaN position, an empty palette or a node beyond `color_t`
// give the null colour.
Rgba node_color_at(StyleMapping const& mapping, std::uint32_t v);

// The drawn diameter of node v in pixels: area proportional to its size
// position between min_px and max_px (base_px for no position, or beyond
// `size_t`), times its mark's size factor.
float node_diameter_at(StyleMapping const& mapping, std::uint32_t v, float base_px, float min_px, float max_px);

// The label of a category code, or "#" and the code for codes without one.
std::string category_label(CategoryInfo const& info, std::uint32_t code);

// The palette slot of a category code: the kept slot, else the extra slot,
// else the Other slot 32; none for no category.
using CategorySlots = std::unordered_map<std::uint32_t, std::uint32_t>;  // category code -> palette slot
std::optional<std::uint32_t> category_slot(CategorySlots const& kept, CategorySlots const& extra, std::uint32_t code);

inline constexpr std::size_t kPaletteUniformEntries = 384;
inline constexpr std::size_t kMarkSlotsUploaded = 64;

// The shader's palette: entries 0..255 the palette (filled up with the
// empty-group colour), 256..319 the mark colours (alpha 0 keeps the mapped
// colour), 320..383 the mark parameters (size factor, 0, 0, 0).
std::array<Rgba, kPaletteUniformEntries> build_palette_uniform(StyleMapping const& mapping);

// ---- mapping a style onto a scene -------------------------------------------

struct Scene;
struct SourceValues;

// Loads the colour and size sources' values (their errors end the mapping),
// resolves the colour and size mappings and applies the marks. Every per-node
// column holds exactly the dataset's node count. The result is the same for
// any thread count (floating-point sums are combined in a fixed order).
core::Result<StyleMapping> map_style(Scene const& scene, std::uint64_t revision, Style const& style);

// The uniform, numeric or categorical mapping by the kind of the colour
// values (null: no colour source), then the colour-vision step and the size
// positions. Marks are not applied.
StyleMapping resolve_color_mapping(Scene const& scene, std::uint64_t revision, SourceValues const* color,
                                   ColorMap const& color_map, SourceValues const* size, SizeMap const& size_map);

// Mark bytes, slots, marked nodes, the fading of unmarked nodes and the
// legend's marks from the style's marks; the uniform node colour when the
// colour map has no source.
void apply_marks(StyleMapping& mapping, Scene const& scene, Style const& style);

// Nodes of the external IDs, in the order of the IDs; IDs without a node are dropped.
std::vector<std::uint32_t> resolve_mark_members(std::span<std::string const> ids, store::Dataset const& dataset);

// Ascending node ids whose mark byte is not 0.
std::vector<std::uint32_t> marked_node_list(std::span<std::uint8_t const> mark_of);

// Statistics of the finite values; count 0 when there is none.
ValueStats value_stats(std::span<double const> values);

inline constexpr std::size_t kMaxMarkSlots = 64;
inline constexpr std::uint32_t kMaxKeptCategories = 32;
inline constexpr std::uint32_t kFirstExtraSlot = 33;
inline constexpr std::uint32_t kMaxExtraSlots = 16;

// 1 / max(1, out-degree) per node, from the n + 1 out-row offsets: the
// canvas's per-node edge-opacity scale for out-degree shading.
std::vector<float> inverse_out_degree_column(std::span<std::uint64_t const> offsets);

// The column the canvas divides edge ink by: 1 / max(1, out-degree) on a
// directed dataset; on an undirected one 1 / max(1, degree), out- plus
// in-rows, which the canvas reads at both ends of an edge (CanvasLook's
// `undirected`), so that the file's column order cannot change the drawing.
std::vector<float> inverse_degree_column(store::Dataset const& dataset);

}  // namespace orbel::render
