/*
 * Runs Dear ImGui frames without a window or a renderer. Each frame copies the harness's input
 * into ImGui, runs the test's body and keeps the texts it painted. Pointer, buttons and modifiers
 * last until changed; typed text, key presses and the wheel count for one frame.
 */
#include "app/support/gui_harness.hpp"

#include <limits>

#include "app/shell/painted_text.hpp"

namespace orbel::test {

GuiHarness::GuiHarness(ImVec2 display) {
  previous_ = ImGui::GetCurrentContext();
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels builds the font atlas, which NewFrame needs; the pixels themselves go
  // unused.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
  // Keys are addressed by their letter in this harness.
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_C] = 'C';
  io.KeyMap[ImGuiKey_V] = 'V';
  io.KeyMap[ImGuiKey_X] = 'X';
  io.KeyMap[ImGuiKey_Y] = 'Y';
  io.KeyMap[ImGuiKey_Z] = 'Z';
}

GuiHarness::~GuiHarness() {
  ImGui::DestroyContext(ctx_);
  ImGui::SetCurrentContext(previous_ == ctx_ ? nullptr : previous_);
}

void GuiHarness::ctrl_key(char key) { ctrl_key_ = key; }

void GuiHarness::frame(std::function<void()> const& body) {
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  io.MousePos = pointer_;
  for (int i = 0; i < 5; ++i) io.MouseDown[i] = down_[i];
  io.KeyCtrl = ctrl_key_ != 0 || ctrl_;
  io.KeyAlt = alt_;
  // Everything is released first, so a key pressed for one frame is up in the next unless it is
  // given again.
  for (bool& k : io.KeysDown) k = false;
  // For example, 'C' sets entry 67, which the key map ties to ImGuiKey_C.
  if (ctrl_key_) io.KeysDown[ctrl_key_] = true;
  for (int code : codes_) io.KeysDown[code] = true;
  io.KeyShift = shift_;
  io.MouseWheel = wheel_;
  // Named keys live above the letters.
  if (key_ >= 0) io.KeyMap[key_] = 256 + key_, io.KeysDown[256 + key_] = true;
  io.AddInputCharactersUTF8(text_.c_str());
  text_.clear();
  ImGui::NewFrame();
  app::begin_painted_text_record();
  body();
  texts_ = app::end_painted_text_record();
  ImGui::Render();
  ctrl_key_ = 0;
  key_ = -1;
  codes_.clear();
  wheel_ = 0;
}

ImRect GuiHarness::window_rect(char const* name) const {
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  // The inverted rectangle for an unknown window contains no point, so hit tests against it fail.
  if (!w) {
    float const inf = std::numeric_limits<float>::infinity();
    return ImRect(inf, inf, -inf, -inf);
  }
  return w->Rect();
}

}  // namespace orbel::test
