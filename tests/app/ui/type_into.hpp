#pragma once
// Types `text` into the text field whose id is `id` in the rig's body: the
// field is given the keyboard focus on one frame, takes it on the next, gets
// the text on the third, and the body is drawn once more as it was.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "app/ui/ui_test_support.hpp"

namespace orbel::test {

inline void type_into(UiRig& rig, char const* id, std::string const& text) {
  std::function<void()> const body = rig.body;
  bool focus = true;
  rig.body = [&] {
    if (focus) {
      ImGui::GetCurrentContext()->NavActivateInputId = ImGui::GetID(id);
      ImGui::GetCurrentContext()->NavActivateFlags = ImGuiActivateFlags_PreferInput;
    }
    focus = false;
    body();
  };
  rig.gui.move(ImVec2(900, 900));
  rig.frame();  // asks for the focus
  rig.frame();  // the field takes it
  rig.gui.type_text(text);
  rig.frame();
  rig.body = body;
  rig.frame();
}

}  // namespace orbel::test
