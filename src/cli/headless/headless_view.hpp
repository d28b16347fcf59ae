#pragma once
// The command-line tool's view record: what a saved view holds and what view
// commands change, read from a view file or built as the view a bundle opens
// with, and changed one script command at a time. Commands that only make
// sense in a window are not applied; their canonical texts are collected so
// that the caller can say what was left out.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_error.hpp"
#include "render/style.hpp"
#include "render/view.hpp"
#include "script/command.hpp"
#include "store/dataset.hpp"

namespace orbel::cli::headless {

struct FitCamera {
  bool operator==(FitCamera const&) const = default;
};
// A factor on the fitted zoom around a centre; a NaN x means "the fitted centre".
struct RelativeCamera {
  std::array<double, 2> center{};
  double factor = 1.0;
  bool operator==(RelativeCamera const&) const = default;
};
struct AbsoluteCamera {
  std::array<double, 2> center{};
  double zoom = 1.0;  // canvas pixels per layout unit
  bool operator==(AbsoluteCamera const&) const = default;
};
using CameraSetting = std::variant<FitCamera, RelativeCamera, AbsoluteCamera>;

struct HeadlessView {
  render::Style style = render::default_style();
  render::EdgeView edges;
  CameraSetting camera = FitCamera{};
  std::vector<render::Predicate> filters;
  std::optional<std::string> layout;
  std::vector<std::string> skipped;  // canonical texts of the commands not applied
  // What was read otherwise than written: a direction named on an undirected
  // dataset reads as its degree.
  std::vector<std::string> notes;
  bool operator==(HeadlessView const&) const = default;
};

// Reads the keys layout, camera, style, filters and edges of a view file;
// every other key is ignored, and a file that is not a JSON object gives the
// default view. A key that does not fit fails with its reader's message under
// the file's path.
std::expected<HeadlessView, CommandError> load_view_file(std::filesystem::path const& path);

// The view a `--view` value names: a view file, else the view saved in the
// bundle under that name (views/<name>.json). Neither: "`{}` is neither a view
// file nor a view saved in {bundle}" with the saved views' names.
std::expected<HeadlessView, CommandError> load_named_view(std::filesystem::path const& dataset_root,
                                                          std::filesystem::path const& value);

// views/default.json of the bundle when it is a file, else the default view
// coloured by the stored Leiden (else Louvain) communities when there are.
std::expected<HeadlessView, CommandError> load_default_view(std::filesystem::path const& dataset_root);
// The same for the bundle at `dataset_root` already open as `dataset`.
std::expected<HeadlessView, CommandError> load_default_view(std::filesystem::path const& dataset_root,
                                                            store::Dataset const& dataset);

// Applies one command to the view. `positions` (two f32 per node) are needed
// by `center`. A failed command leaves the view unchanged.
std::expected<void, CommandError> apply_headless_command(HeadlessView& view, store::Dataset const& dataset,
                                                         std::optional<std::span<const std::array<float, 2>>> positions,
                                                         script::ScriptCommand const& command);

}  // namespace orbel::cli::headless
