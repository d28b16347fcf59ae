#include "app/ui/ui_ids.hpp"

#include <imgui_internal.h>

namespace orbel::app::ui {

namespace {
// Any fixed value would do; it only has to differ from the id stack's seeds so
// that a global id never equals a window's own.
constexpr ImGuiID kSeed = 0x5ec7102bu;
}  // namespace

ImGuiID hash_texts(ImGuiID seed, std::initializer_list<std::string_view> texts) {
  ImGuiID id = seed;
  // A CRC run over two texts equals the run over their concatenation, so
  // each text ends with a zero byte: ("analysis", "dist") != ("analysisdist").
  char const end = 0;
  // ImHashStr reads up to a zero byte when given a size of 0, so an empty
  // text contributes its end mark only.
  for (std::string_view t : texts) id = ImHashData(&end, 1, t.empty() ? id : ImHashStr(t.data(), t.size(), id));
  return id;
}

ImGuiID global_id(std::initializer_list<std::string_view> texts) { return hash_texts(kSeed, texts); }

ImGuiID item_id(std::string_view salt, std::string_view text) {
  return hash_texts(ImGui::GetCurrentWindow()->IDStack.back(), {salt, text});
}

// The hash runs text by text, so the salt's part is worked out once.
ImGuiID section_seed() {
  static ImGuiID const seed = global_id({"section"});
  return seed;
}

ImGuiID section_id(std::string_view key) { return hash_texts(section_seed(), {key}); }
ImGuiID section_id(std::string_view key, std::string_view second) { return hash_texts(section_seed(), {key, second}); }
ImGuiID flag_id(std::string_view panel) { return global_id({"flag", panel}); }
ImGuiID controls_tab_id() { return global_id({"controls-tab"}); }

}  // namespace orbel::app::ui
