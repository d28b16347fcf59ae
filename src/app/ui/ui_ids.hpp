#pragma once
// Ids of the application window's UI memory that do not depend on the window
// or the id stack: the same texts give the same id in every panel.
#include <imgui.h>

#include <initializer_list>
#include <string_view>

namespace orbel::app::ui {

// The texts hashed in sequence from `seed`; a sequence is never confused with
// the concatenation of its texts.
ImGuiID hash_texts(ImGuiID seed, std::initializer_list<std::string_view> texts);
// The texts hashed in sequence from one fixed seed.
ImGuiID global_id(std::initializer_list<std::string_view> texts);

// An item id of the current window: its id stack with (salt, text).
ImGuiID item_id(std::string_view salt, std::string_view text);

// ("section", key) and ("section", key, second key).
ImGuiID section_id(std::string_view key);
ImGuiID section_id(std::string_view key, std::string_view second);
// ("flag", panel name).
ImGuiID flag_id(std::string_view panel);
// ("controls-tab"): the controls panel's open tab.
ImGuiID controls_tab_id();

}  // namespace orbel::app::ui
