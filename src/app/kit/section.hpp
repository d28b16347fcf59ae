#pragma once
// The collapsible section of the side panels: a 30-point header (chevron,
// title, optional switch and summary) over a body drawn only while open,
// then a hairline. The open state lives in the application window's UI
// memory under ("section", key), so equal keys share it across windows.
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orbel::app::ui {

struct Section {
  std::string title;
  std::optional<std::string> summary;  // shown while closed
  ImGuiID id = 0;
  bool* switch_flag = nullptr;  // lent for one show_section call
  bool default_open = true;     // followed until the user first toggles
  bool separator = true;

  Section& with_key(std::string_view key);
  Section& with_key(std::string_view key, std::string_view second);
  Section& set_default_open(bool open);
  Section& without_separator();
  Section& with_switch(bool& flag);
  Section& with_summary(std::string text);
};

Section new_section(std::string_view title);

// The stored open state of a key (none until first toggled).
std::optional<bool> stored_section_open(ImGuiID id);

using SectionBody = void (*)(void* context, bool enabled);
bool show_section_with(Section const& section, SectionBody body, void* context);

// Draws the section into the current window and calls `body(enabled)` at most
// once, while open. Returns true when the user flipped the switch in this call.
template <class Body>
bool show_section(Section const& section, Body&& body) {
  using B = std::remove_reference_t<Body>;
  return show_section_with(
      section, [](void* c, bool enabled) { (*static_cast<B*>(c))(enabled); },
      const_cast<void*>(static_cast<void const*>(std::addressof(body))));
}

}  // namespace orbel::app::ui
