#pragma once
// The option lists of the pickers (value, label, whether it can be chosen) and
// one drop-down function per list. Every picker works alike: an option shows
// as selected when the bound value equals its value; clicking an option that
// is enabled and not selected stores its value and reports a change.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "render/view.hpp"

namespace orbel::app {

template <class T>
struct PickerOption {
  T value;
  std::string_view label;
  bool enabled = true;
};

struct PickerResponse {
  bool changed = false;  // the bound value was replaced
  bool clicked = false;  // some option was clicked (selected or not)
};

struct OutputSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(OutputSize const&) const = default;
};

inline constexpr std::array<std::string_view, 7> kColumnTypeOptions{"utf8",  "categorical", "int64",    "uint64",
                                                                     "float64", "bool",       "timestamp"};
inline constexpr std::array<PickerOption<std::uint8_t>, 9> kFilterOperatorOptions{{{0, "="},
                                                                                  {1, "\u2260"},
                                                                                  {2, "<"},
                                                                                  {3, "\u2264"},
                                                                                  {4, ">"},
                                                                                  {5, "\u2265"},
                                                                                  {6, "contains"},
                                                                                  {7, "is null"},
                                                                                  {8, "is not null"}}};
inline constexpr std::array<PickerOption<std::uint8_t>, 4> kVideoFormatOptions{{{0, "H.264 (MP4)", false},
                                                                               {1, "HEVC (MP4)", false},
                                                                               {2, "ProRes 422 HQ (MOV)", false},
                                                                               {3, "PNG frames", true}}};
// Option 0, the automatic choice, is labelled by the caller.
inline constexpr std::array<PickerOption<std::uint8_t>, 5> kDelimiterOptions{
    {{1, "tab"}, {2, "comma"}, {3, "semicolon"}, {4, "pipe"}, {5, "spaces"}}};
inline constexpr std::array<PickerOption<std::uint8_t>, 3> kInvalidRecordOptions{
    {{0, "reject"}, {1, "drop"}, {2, "null-value"}}};
inline constexpr std::array<PickerOption<std::uint8_t>, 2> kDuplicateIdOptions{{{0, "reject"}, {1, "keep-first"}}};
inline constexpr std::array<PickerOption<std::uint8_t>, 3> kMissingEndpointOptions{
    {{0, "reject"}, {1, "drop-edge"}, {2, "placeholder"}}};
inline constexpr std::array<PickerOption<std::uint8_t>, 4> kLayoutAlgorithmOptions{{{0, "Multilevel force-directed"},
                                                                                    {1, "SNAP-tFDP"},
                                                                                    {2, "Graph neighbour embedding"},
                                                                                    {3, "Community-first"}}};
inline constexpr std::array<PickerOption<OutputSize>, 6> kOutputSizeOptions{
    {{{1920, 1080}, "HD 1920\u00d71080"},
     {{3840, 2160}, "4K 3840\u00d72160"},
     {{7680, 4320}, "8K 7680\u00d74320"},
     {{2160, 2160}, "Square 2160\u00d72160"},
     {{2160, 2700}, "Portrait 2160\u00d72700"},
     {{6000, 4000}, "Print 6000\u00d74000"}}};

// Fixed lists, each a drop-down under the caller's id (the render dialog's
// format uses "render-format", the layout tab "layout-algo", the output
// settings "render-size").
PickerResponse column_type_combo(char const* id, std::string& bound);
PickerResponse filter_operator_combo(char const* id, std::uint8_t& bound);
PickerResponse video_format_combo(char const* id, std::uint8_t& bound);
PickerResponse delimiter_combo(char const* id, std::uint8_t& bound, std::string_view automatic_label);
PickerResponse invalid_record_combo(char const* id, std::uint8_t& bound);
PickerResponse duplicate_id_combo(char const* id, std::uint8_t& bound);
PickerResponse missing_endpoint_combo(char const* id, std::uint8_t& bound);
PickerResponse layout_algorithm_combo(char const* id, std::uint8_t& bound);
// Selected only when both width and height match, "Custom" shown when none
// does; choosing sets both.
PickerResponse output_size_combo(char const* id, std::uint32_t& width, std::uint32_t& height);

// Pickers over the caller's list.
// Fields labelled by their display text ("analysis: {}" for analysis columns).
PickerResponse filter_field_combo(char const* id, render::Field& bound, std::span<render::Field const> fields);
// The value is the option's position.
PickerResponse index_choice_combo(char const* id, std::uint8_t& bound, std::span<std::string const> labels);
// With `allow_none`, first "—" standing for the empty text.
PickerResponse optional_name_combo(char const* id, std::string& bound, std::span<std::string const> names,
                                   bool allow_none);

struct CommunityOption {
  std::uint32_t label = 0;
  std::uint64_t count = 0;
  std::optional<std::string> name;
};
// "{name} ({count})", "#{label} ({count})" for an unnamed group.
std::string community_option_label(CommunityOption const& option);
// The closed drop-down shows the chosen option's label, or `closed_text`
// whenever the caller gives one (the lens names its category without the
// count, and a category outside the list as well).
PickerResponse community_combo(char const* id, std::uint32_t& bound, std::span<CommunityOption const> options,
                               std::optional<std::string_view> closed_text = std::nullopt);

// One option per name, the value being the name; `clicked` reports any
// click (the import dialog's column roles track it), and choosing stores a
// copy of the name.
PickerResponse name_list_combo(char const* id, std::string& bound, std::span<std::string const> names);

}  // namespace orbel::app
