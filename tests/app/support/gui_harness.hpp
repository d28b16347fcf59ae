#pragma once
// An ImGui context without back ends: a fixed display size, synthetic
// pointer, key and text input, fixed frame times, and the frame's draw lists
// for inspection. Widget tests draw into it frame by frame.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

namespace orbel::test {

class GuiHarness {
 public:
  explicit GuiHarness(ImVec2 display = ImVec2(1632, 918));
  ~GuiHarness();
  GuiHarness(GuiHarness const&) = delete;
  GuiHarness& operator=(GuiHarness const&) = delete;

  // One frame of 1/60 s running `body` between NewFrame and Render.
  void frame(std::function<void()> const& body);

  // Input for the next frame; pointer position and buttons stay as set.
  void move(ImVec2 to) { pointer_ = to; }
  void press(int button = 0) { down_[button] = true; }
  void release(int button = 0) { down_[button] = false; }
  // Ctrl + key for one frame (key: 'A' ... 'Z').
  void ctrl_key(char key);
  // A named key (ImGuiKey_Space ...) held for one frame.
  void key(ImGuiKey key) { key_ = key; }
  void type_text(std::string const& text) { text_ += text; }
  // A raw key-down index held for one frame (several may be given).
  void key_code(int code) { codes_.push_back(code); }
  // Shift held (or not) until changed.
  void hold_shift(bool held) { shift_ = held; }
  // Ctrl or Alt held (or not) until changed.
  void hold_ctrl(bool held) { ctrl_ = held; }
  void hold_alt(bool held) { alt_ = held; }
  // Wheel notches for the next frame.
  void wheel(float notches) { wheel_ = notches; }

  ImDrawData* draw_data() const { return ImGui::GetDrawData(); }
  // The texts the last frame painted.
  std::string const& painted_texts() const { return texts_; }
  // The window's rectangle, or the empty rectangle when none has that name.
  ImRect window_rect(char const* name) const;
  ImGuiContext* context() const { return ctx_; }

 private:
  ImGuiContext* ctx_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
  bool down_[5] = {};
  int ctrl_key_ = 0;
  int key_ = -1;
  std::string text_;
  std::string texts_;
  std::vector<int> codes_;
  bool shift_ = false;
  bool ctrl_ = false;
  bool alt_ = false;
  float wheel_ = 0;
};

}  // namespace orbel::test
