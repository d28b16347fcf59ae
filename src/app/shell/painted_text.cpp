/*
 * Gathers what ImGui logs during one frame into a string kept per context: each window's share is
 * moved over as the window ends, and the rest when the record ends.
 */
#include "app/shell/painted_text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <unordered_map>

namespace orbel::app {
namespace {

struct Record {
  bool active = false;
  std::string kept;  // texts of the windows already ended
};

// One record per GUI context; contexts live on the UI thread.
Record& record() {
  static std::unordered_map<ImGuiContext*, Record> records;
  return records[ImGui::GetCurrentContext()];
}

void take_capture(Record& r) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!g.LogEnabled) return;
  // Copied first, because LogFinish empties the buffer.
  r.kept.append(g.LogBuffer.c_str(), static_cast<std::size_t>(g.LogBuffer.size()));
  ImGui::LogFinish();
}

}  // namespace

void begin_painted_text_record() {
  Record& r = record();
  // LogToBuffer does nothing while a log is already running, so that one is ended and its text
  // discarded.
  if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
  r.kept.clear();
  r.active = true;
  ImGui::LogToBuffer(0);
}

std::string end_painted_text_record() {
  Record& r = record();
  if (!r.active) return {};
  take_capture(r);
  r.active = false;
  return std::move(r.kept);
}

void end_window() {
  Record& r = record();
  if (r.active) take_capture(r);
  ImGui::End();
  if (r.active) ImGui::LogToBuffer(0);
}

}  // namespace orbel::app
