/*
 * Guards the saving of a view at two points: the file name it is given and the numbers it holds.
 * Both functions only report, by an error or by the path of a field, and neither touches the disk
 * or changes the view.
 */
#include "viewmodel/saved_view.hpp"

#include <cmath>

#include <fmt/format.h>

namespace orbel::viewmodel {

std::expected<std::filesystem::path, core::CoreError> saved_view_path(const std::filesystem::path& bundle_root,
                                                                      std::string_view name) {
  bool ok = !name.empty() && name.size() <= 255 && name != "." && name != "..";
  for (const char c : name) {
    // Where char is signed, the bytes of a non-ASCII name are negative and would count as below
    // 0x20; the cast keeps "é" (0xC3 0xA9) valid.
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7f) ok = false;
  }
  if (!ok) return std::unexpected(core::CoreError::validation(fmt::format("`{}` is not a valid view name", name)));
  // The suffix is appended as text, so "a.b" becomes "a.b.json" and keeps its own dot.
  return bundle_root / "views" / (std::string(name) + ".json");
}

namespace {

// The constraint leaves plain numbers to the overload for double. An infinite second element of
// "camera.center" gives "camera.center[1]"; an empty list gives none.
template <class Floats>
  requires requires(const Floats& f) { f.size(); }
std::optional<std::string> first_bad(const Floats& values, std::string_view path) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!std::isfinite(static_cast<double>(values[i]))) return fmt::format("{}[{}]", path, i);
  return std::nullopt;
}

std::optional<std::string> first_bad(double v, std::string_view path) {
  if (!std::isfinite(v)) return std::string(path);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_non_finite(const SavedView& view) {
  std::optional<std::string> bad;
  // Keeps the first hit and skips later tests, so the order of the calls below decides which field
  // is named. A float field added to the view is covered only once it has a call here.
  auto check = [&](const auto& v, std::string_view path) {
    if (!bad) bad = first_bad(v, path);
  };
  if (view.camera) {
    check(view.camera->center, "camera.center");
    check(view.camera->zoom, "camera.zoom");
  }
  const render::Style& s = view.style;
  const render::ColorMap& c = s.color;
  // A pair has no size(), so it is copied into an array, which also gives the index it has in the
  // JSON form.
  if (c.domain) check(std::array<double, 2>{c.domain->first, c.domain->second}, "style.color.domain");
  if (c.classes) check(c.classes->breaks, "style.color.classes.breaks");
  for (const auto& [key, rgb] : c.category_colors) check(rgb, fmt::format("style.color.category_colors.{}", key));
  for (const auto& [key, rgb] : c.class_colors) check(rgb, fmt::format("style.color.class_colors.{}", key));
  check(s.size.min_px, "style.size.min_px");
  check(s.size.max_px, "style.size.max_px");
  check(s.base_node_px, "style.base_node_px");
  check(s.edge_px, "style.edge_px");
  check(s.edge_alpha, "style.edge_alpha");
  check(s.node_color, "style.node_color");
  if (s.edge_color) check(*s.edge_color, "style.edge_color");
  for (std::size_t i = 0; i < s.marks.size(); ++i) {
    if (s.marks[i].color) check(*s.marks[i].color, fmt::format("style.marks[{}].color", i));
    check(s.marks[i].size, fmt::format("style.marks[{}].size", i));
  }
  check(s.dim_unmarked, "style.dim_unmarked");
  return bad;
}

}  // namespace orbel::viewmodel
