#pragma once
// A Dear ImGui context for in-process frame benchmarks: 1920 x 1080 points at
// 2 pixels per point (a 3840 x 2160 screen), 60 frames a second, 32-bit
// vertex offsets as the OpenGL back end has, the font atlas built. No back
// end: frames build draw lists only.
#include <imgui.h>

namespace orbel::bench {

class ImGuiBenchContext {
 public:
  ImGuiBenchContext() : ctx_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920, 1080);
    io.DisplayFramebufferScale = ImVec2(2, 2);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiBenchContext() { ImGui::DestroyContext(ctx_); }
  ImGuiBenchContext(ImGuiBenchContext const&) = delete;
  ImGuiBenchContext& operator=(ImGuiBenchContext const&) = delete;

  // One frame with `body` drawn inside a borderless window covering the screen.
  template <class F>
  void full_screen_frame(F&& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
  }

 private:
  ImGuiContext* ctx_;
};

}  // namespace orbel::bench
