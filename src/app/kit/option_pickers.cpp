/*
 * Builds each drop-down from one template, `combo`, which knows options only by position and
 * reaches the bound value through small callables. Lists of value and label pairs go through
 * `fixed_combo`; pickers over the caller's lists pass their own callables, which translate a
 * position into a label and a stored value. The callables refer to the caller's data and are used
 * only during the call, so no state is kept between frames.
 */
#include "app/kit/option_pickers.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <vector>

#include "render/source.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app {
namespace {

// One drop-down: `label_of(i)`, `is_selected(i)`, `enabled(i)` describe
// option i; `choose(i)` stores it. The closed drop-down shows `closed` when
// the caller gives it, else the selected option's label, or `unmatched` when
// none is selected.
template <class Label, class Selected, class Enabled, class Choose>
PickerResponse combo(char const* id, std::size_t count, Label label_of, Selected is_selected, Enabled enabled,
                     Choose choose, std::string_view unmatched = {},
                     std::optional<std::string_view> closed = std::nullopt) {
  PickerResponse out;
  // An owned copy, because `BeginCombo` takes a null-terminated string and a `string_view` need
  // not end in one.
  std::string preview(closed.value_or(unmatched));
  // The first selected option gives the preview; a text given in `closed` skips the search
  // altogether.
  for (std::size_t i = 0; i < count && !closed; ++i)
    if (is_selected(i)) {
      preview = std::string(label_of(i));
      break;
    }
  // ImGui wants `EndCombo` only after `BeginCombo` returned true, so a closed drop-down returns
  // here with both flags false.
  if (!ImGui::BeginCombo(id, preview.c_str())) return out;
  for (std::size_t i = 0; i < count; ++i) {
    // The position goes into the id, so two options with the same label remain separate items.
    ImGui::PushID(static_cast<int>(i));
    bool const selected = is_selected(i);
    std::string const text(label_of(i));
    // ImGui does not report a click on a disabled option, so such an option sets neither flag.
    if (ImGui::Selectable(text.c_str(), selected, enabled(i) ? 0 : ImGuiSelectableFlags_Disabled)) {
      out.clicked = true;
      // `selected` was read before the click, so picking the current option again reports
      // `clicked` but leaves the value and `changed` alone.
      if (!selected) {
        choose(i);
        out.changed = true;
      }
    }
    ImGui::PopID();
  }
  ImGui::EndCombo();
  return out;
}

// Compares and stores the option's `value`, not its position. A bound value that no option has is
// left as it is, and the closed drop-down shows `unmatched`.
template <class T, std::size_t N>
PickerResponse fixed_combo(char const* id, T& bound, std::array<PickerOption<T>, N> const& options,
                           std::string_view unmatched = {}) {
  return combo(
      id, N, [&](std::size_t i) { return options[i].label; }, [&](std::size_t i) { return options[i].value == bound; },
      [&](std::size_t i) { return options[i].enabled; }, [&](std::size_t i) { bound = options[i].value; }, unmatched);
}

// The `enabled` test for lists in which every option can be chosen.
auto always(std::size_t) { return true; }

}  // namespace

PickerResponse column_type_combo(char const* id, std::string& bound) {
  return combo(
      id, kColumnTypeOptions.size(), [](std::size_t i) { return kColumnTypeOptions[i]; },
      [&](std::size_t i) { return bound == kColumnTypeOptions[i]; }, always,
      [&](std::size_t i) { bound = std::string(kColumnTypeOptions[i]); });
}

PickerResponse filter_operator_combo(char const* id, std::uint8_t& bound) {
  return fixed_combo(id, bound, kFilterOperatorOptions);
}
PickerResponse video_format_combo(char const* id, std::uint8_t& bound) {
  return fixed_combo(id, bound, kVideoFormatOptions);
}
PickerResponse invalid_record_combo(char const* id, std::uint8_t& bound) {
  return fixed_combo(id, bound, kInvalidRecordOptions);
}
PickerResponse duplicate_id_combo(char const* id, std::uint8_t& bound) {
  return fixed_combo(id, bound, kDuplicateIdOptions);
}
PickerResponse missing_endpoint_combo(char const* id, std::uint8_t& bound) {
  return fixed_combo(id, bound, kMissingEndpointOptions);
}
PickerResponse layout_algorithm_combo(char const* id, std::uint8_t& bound) {
  return fixed_combo(id, bound, kLayoutAlgorithmOptions);
}

PickerResponse delimiter_combo(char const* id, std::uint8_t& bound, std::string_view automatic_label) {
  // Positions are shifted by one to make room for the automatic choice: position 0 stores 0, and
  // position 2 reads entry 1 of the list, the comma, and stores its value 2.
  auto value = [](std::size_t i) { return i == 0 ? std::uint8_t{0} : kDelimiterOptions[i - 1].value; };
  return combo(
      id, kDelimiterOptions.size() + 1,
      [&](std::size_t i) { return i == 0 ? automatic_label : kDelimiterOptions[i - 1].label; },
      [&](std::size_t i) { return value(i) == bound; }, always, [&](std::size_t i) { bound = value(i); });
}

PickerResponse output_size_combo(char const* id, std::uint32_t& width, std::uint32_t& height) {
  // `fixed_combo` binds a single object, so the two numbers are joined in a copy and written back
  // afterwards. Without a choice the same numbers return: 1920 by 1081 matches no option, shows
  // "Custom" and stays as it is.
  OutputSize bound{width, height};
  PickerResponse const r = fixed_combo(id, bound, kOutputSizeOptions, "Custom");
  width = bound.width;
  height = bound.height;
  return r;
}

PickerResponse filter_field_combo(char const* id, render::Field& bound, std::span<render::Field const> fields) {
  // The results on offer are the ones a property's word is told apart from.
  std::vector<std::string> results;
  // A result's name is the part before the first '/': "a/b" gives "a". Without a slash, `find`
  // returns `npos` and `substr` keeps the whole name. A result with several columns is listed once
  // for each.
  for (auto const& f : fields)
    if (f.kind == render::Field::Kind::Analysis) results.push_back(f.name.substr(0, f.name.find('/')));
  return combo(
      id, fields.size(), [&](std::size_t i) { return viewmodel::field_label(viewmodel::field_key(fields[i]), results); },
      [&](std::size_t i) { return fields[i] == bound; }, always, [&](std::size_t i) { bound = fields[i]; });
}

PickerResponse index_choice_combo(char const* id, std::uint8_t& bound, std::span<std::string const> labels) {
  // The value is one byte: options past 255 cannot be stored and are not offered.
  std::size_t const count = std::min<std::size_t>(labels.size(), 256);
  // Since `count` is at most 256, `i` stays within 0 to 255 and the cast to a byte loses nothing.
  // A bound value beyond the list selects nothing and shows an empty preview.
  return combo(
      id, count, [&](std::size_t i) { return std::string_view(labels[i]); },
      [&](std::size_t i) { return i == bound; }, always,
      [&](std::size_t i) { bound = static_cast<std::uint8_t>(i); });
}

PickerResponse optional_name_combo(char const* id, std::string& bound, std::span<std::string const> names,
                                   bool allow_none) {
  std::size_t const first = allow_none ? 1 : 0;
  // With `allow_none`, position 0 is the empty text and names move up by one, so position 3 is
  // `names[2]`. Without it `first` is 0 and positions match the list.
  auto name = [&](std::size_t i) { return i < first ? std::string_view() : std::string_view(names[i - first]); };
  // The label and the value differ only at the empty choice, which shows a dash but stores an
  // empty string.
  return combo(
      id, names.size() + first, [&](std::size_t i) { return i < first ? std::string_view("\u2014") : name(i); },
      [&](std::size_t i) { return bound == name(i); }, always, [&](std::size_t i) { bound = std::string(name(i)); });
}

std::string community_option_label(CommunityOption const& o) {
  // A name that is present but empty still counts as a name here; only an absent one falls back to
  // the number, as in "#7 (120)".
  if (o.name) return fmt::format("{} ({})", *o.name, o.count);
  return fmt::format("#{} ({})", o.label, o.count);
}

PickerResponse community_combo(char const* id, std::uint32_t& bound, std::span<CommunityOption const> options,
                               std::optional<std::string_view> closed_text) {
  // The labels are built up front because the callable below returns views into them; the vector
  // must outlive the `combo` call and stay unchanged during it.
  std::vector<std::string> labels;
  labels.reserve(options.size());
  for (auto const& o : options) labels.push_back(community_option_label(o));
  // What is stored is the community's `label`, so the choice does not depend on the order of the
  // options.
  return combo(
      id, options.size(), [&](std::size_t i) { return std::string_view(labels[i]); },
      [&](std::size_t i) { return options[i].label == bound; }, always,
      [&](std::size_t i) { bound = options[i].label; }, {}, closed_text);
}

PickerResponse name_list_combo(char const* id, std::string& bound, std::span<std::string const> names) {
  // Names are matched by text: if one occurs twice, both rows show as selected. A bound name
  // outside the list gives an empty preview and is kept until another is chosen.
  return combo(
      id, names.size(), [&](std::size_t i) { return std::string_view(names[i]); },
      [&](std::size_t i) { return names[i] == bound; }, always, [&](std::size_t i) { bound = names[i]; });
}

}  // namespace orbel::app
