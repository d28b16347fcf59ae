#pragma once
// The community matrix: the largest communities of the colouring in spectral
// order, each cell coloured by observed against degree-corrected expected
// edges. Cells, colours, ordering and hit tests are plain functions so they
// can be checked without a frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "render/columns.hpp"
#include "render/community.hpp"

namespace orbel::app::views {

// The n x n weights of the first n communities, row-major: the diagonal holds
// internal edges, (a, b) the edges from a to b (undirected: between a and b,
// so the matrix is symmetric). Links touching a community beyond the first n
// are ignored.
std::vector<double> community_weights(render::MetaGraph const& graph, std::size_t n);

struct MatrixCell {
  double observed = 0;
  // out(r) x in(c) / T, T at least 1; undirected d(r) x d(c) / 2T off the
  // diagonal and d(r)² / 4T on it, d the community's degree sum.
  double expected = 0;
  double ratio = 0;     // observed / max(expected, 1e-9)
  ImU32 colour = 0;     // straight alpha
};
// The cell of row community r and column community c (indices into the
// graph's nodes, both below n).
MatrixCell matrix_cell(render::MetaGraph const& graph, std::span<const double> weights, std::size_t n,
                       std::size_t r, std::size_t c);

// A community's display name: its category label, else "#" and its number.
std::string community_name(render::CategoryInfo const* categories, std::uint32_t label);
// The first `count` code points of `text`.
std::string cut_code_points(std::string_view text, std::size_t count);
// A row label's colour: the category colour made opaque, else (92, 94, 105).
ImU32 community_colour(render::CategoryInfo const* categories, std::uint32_t label);

// The spectral order of the shown communities, kept per "{key}|{n}".
struct MatrixOrderCache {
  std::string key;
  std::vector<std::uint64_t> order;
};
using SeriationFn = std::vector<std::uint64_t> (*)(std::span<const double>, std::uint64_t);
// The cached order, recomputed with `seriate` only when the key changes. An
// order that is not a permutation of 0..n-1 is replaced by the identity.
std::span<const std::uint64_t> matrix_order(MatrixOrderCache& cache, std::string_view graph_key,
                                            std::span<const double> weights, std::size_t n,
                                            SeriationFn seriate = &render::spectral_seriation);

// Where the pointer falls: a cell (row and column communities), or a row
// label (row = column, no tooltip).
struct MatrixHit {
  std::size_t row = 0;     // community index
  std::size_t column = 0;  // community index
  bool on_labels = false;
};
std::optional<MatrixHit> matrix_hit(ImVec2 pointer, ImVec2 matrix_top_left, float cell,
                                    std::span<const std::uint64_t> order);

// The tooltip of a cell, with the modifier glyph still in it.
std::string matrix_tooltip(std::string_view row_name, std::string_view column_name, MatrixCell const& cell,
                           bool directed = true);

// What a click on a hit does.
struct MatrixClick {
  enum class Kind : std::uint8_t { None, OpenInside, Select } kind = Kind::None;
  std::vector<std::uint32_t> labels;  // one for OpenInside; one or two for Select
};
MatrixClick matrix_click(render::MetaGraph const& graph, MatrixHit const& hit, bool clicked, bool double_clicked,
                         bool primary);

// Matrix geometry for the available space: the side of the square and its cell.
struct MatrixGeometry {
  float side = 0;
  float cell = 0;
  float label_size = 0;
};
MatrixGeometry matrix_geometry(ImVec2 available, std::size_t n);

// The member matrix's n x n RGBA image with every cell a k x k block of
// texels, so that the texture drawn into its square keeps square cell edges
// instead of an n x n image smoothed across hundreds of pixels; with k of 6
// or more the block's last row and column are left clear, a thin line
// between cells. k is chosen so that the texture is about `target` texels
// wide (at least 1).
struct CrispImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t side = 0;  // texels
};
CrispImage crisp_member_image(std::span<std::uint8_t const> image, std::size_t n, std::size_t target = 512);

// The member matrix's hover: the row and column member positions under the
// pointer in a square of side `side` at `top_left`, m members.
std::optional<std::pair<std::size_t, std::size_t>> member_hit(ImVec2 pointer, ImVec2 top_left, float side,
                                                              std::size_t m);

}  // namespace orbel::app::views

namespace orbel::app {
class AppState;
}

namespace orbel::app::views {

// The member matrix texture and what it shows: the workspace it belongs to
// and the community label.
struct MemberTexture {
  std::uint64_t epoch = 0;
  std::uint32_t label = 0;
  std::uintptr_t id = 0;
  std::shared_ptr<void> storage;  // frees the GPU object with the last holder
};

// The "Communities" window's body for one frame: the mode picker, then the
// matrix, the attribute flows or one community's member matrix.
void draw_communities_window(AppState& state);

}  // namespace orbel::app::views
