#pragma once
// A saved view document (views/<name>.json in a bundle), the update manifest
// record, and the safe path of a named view.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json/json.hpp"
#include "render/style.hpp"
#include "render/view.hpp"
#include "viewmodel/style_json.hpp"
#include "viewmodel/view_json.hpp"

namespace orbel::viewmodel {

// Written with the pretty writer; the saving code builds a fresh one each time.
struct SavedView {
  std::string dataset_id;
  std::optional<render::Camera> camera;
  render::Style style;
  std::vector<render::Predicate> filters;
  std::optional<std::string> selected_node;  // external node ID
  // A layout slot name; it reaches the bundle only through the slot
  // functions, which refuse names that are not valid slot names.
  std::optional<std::string> layout;
  render::EdgeView edges;
  // "layout:<slot>" / "analysis:<result>" -> digest text.
  std::map<std::string, std::string> fingerprints;
  std::string orbel_version;
  // What the view's parts were made from, by part ("colour", "size",
  // "labels", "filters", "colour_domain", "categories", "mark:<name>"):
  // field names, results as
  // "analysis:<name>", roles as "role:<role>". Kept so that a view loaded
  // again is withheld from agents as the view it was saved from. None in a
  // file written before the record was kept.
  std::optional<std::map<std::string, std::vector<std::string>>> made_from;
  bool operator==(SavedView const&) const = default;
};

// The newest release as the update manifest describes it; read only.
struct Release {
  std::string version;
  std::string url;
  std::string notes;
  bool operator==(Release const&) const = default;
};

// views/<name>.json under the bundle root. A name is 1 to 255 bytes without
// "/", "\", NUL or control characters and is neither "." nor "..";
// otherwise the validation error "`<name>` is not a valid view name".
std::expected<std::filesystem::path, core::CoreError> saved_view_path(const std::filesystem::path& bundle_root,
                                                                      std::string_view name);

// The path of the first float of the view that is NaN or infinite
// ("camera.zoom", "style.marks[0].size"), or none. Such a value is written as
// null and the document would never load again, so saving code refuses it.
std::optional<std::string> first_non_finite(const SavedView& view);

}  // namespace orbel::viewmodel

namespace orbel::json {

template <>
struct Describe<viewmodel::SavedView> {
  using R = viewmodel::SavedView;
  static constexpr auto record = json::record<R>("SavedView",
      json::field("dataset_id", &R::dataset_id),
      json::field("camera", &R::camera).array_or_default(),
      json::field("style", &R::style),
      json::field("filters", &R::filters),
      json::field("selected_node", &R::selected_node),
      json::field("layout", &R::layout).array_or_default(),
      json::field("edges", &R::edges).or_default().array_or_default(),
      json::field("fingerprints", &R::fingerprints).or_default().array_or_default(),
      json::field("orbel_version", &R::orbel_version).or_default().array_or_default(),
      json::field("made_from", &R::made_from).or_default().array_or_default());
};

template <>
struct Describe<viewmodel::Release> {
  using R = viewmodel::Release;
  static constexpr auto record = json::record<R>("Release",
      json::field("version", &R::version),
      json::field("url", &R::url),
      json::field("notes", &R::notes).or_default().array_or_default());
};

}  // namespace orbel::json
