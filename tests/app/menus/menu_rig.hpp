#pragma once
// The menu bar in the GUI harness: a host window with a menu bar drawn by
// menu_bar, the texts of the open menus as the toolkit's log gives them (one
// line per row, "[x]" or "[ ]" before a check box's label, a row of dashes
// for a separator), and each row's place and colour read from the glyphs the
// innermost open menu painted, so that rows are clicked by their text. The
// log does not tell a submenu's rows from its parent's, so a submenu's body
// is tested in a popup of its own (`content`).
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/menus/menu_bar.hpp"
#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/ui/menus/command_actions.hpp"

namespace orbel::app::menus::testing {

// One drawn row of the innermost open menu.
struct MenuRow {
  std::string text;     // as logged; "-" for a separator
  ImVec2 at{NAN, NAN};  // a point on its label
  bool greyed = false;
};

class MenuRig {
 public:
  explicit MenuRig(AppState& state) : state_(state) {
    ImGuiIO& io = gui_.context()->IO;
    io.ClipboardUserData = &logged_;
    io.SetClipboardTextFn = [](void* user, char const* text) { static_cast<std::string*>(user)->assign(text); };
    // Separators and check marks then paint with the white pixel, so that
    // only glyphs sample the font's texture.
    gui_.context()->Style.AntiAliasedLinesUseTex = false;
  }

  // One frame; a chosen command runs afterwards, as the top bar runs it.
  void frame() {
    chosen.reset();
    gui_.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("host", nullptr,
                   ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
      // The log goes to the clipboard when the first menu window ends, so
      // it holds the bar and the menus open at that point.
      ImGui::LogFinish();
      logged_.clear();
      ImGui::LogToClipboard();
      if (content) {
        content();
      } else if (ImGui::BeginMenuBar()) {
        menu_bar(state_, chosen);
        ImGui::EndMenuBar();
      }
      ImGui::LogFinish();
      ImGui::End();
    });
    if (chosen && run_chosen) ui::run_menu_command(state_, *chosen);
  }
  void click(ImVec2 at) {
    gui_.move(at);
    frame();
    gui_.press();
    frame();
    gui_.release();
    frame();
  }
  void hover(ImVec2 at) {
    gui_.move(at);
    frame();
    frame();
  }

  // The logged lines of the last frame.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(logged_);
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      auto const first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      line.erase(0, first);
      if (line.find_first_not_of('-') == std::string::npos) line = "-";
      out.push_back(line);
    }
    return out;
  }

  // Opens a top-level menu by clicking its title.
  void open(std::string_view title) {
    // A click on empty space closes any open menu first.
    frame();
    if (open_menus() > 0) click(ImVec2(850, 650));
    ImGuiStyle const& style = ImGui::GetStyle();
    float x = ImGui::GetStyle().WindowPadding.x;
    for (char const* t : {"File", "Edit", "View", "Questions", "Help"}) {
      if (t == title) break;
      x += ImGui::CalcTextSize(t).x + style.ItemSpacing.x * 2.0f;
    }
    std::string const name(title);
    x += style.ItemSpacing.x + ImGui::CalcTextSize(name.c_str()).x * 0.5f;
    click(ImVec2(x, ImGui::GetFrameHeight() * 0.5f));
    gui_.move(ImVec2(x, ImGui::GetFrameHeight() * 0.5f));
  }

  // The rows of the innermost open menu, with `skip` logged lines before
  // them (the bar's, and those of outer menus up to the submenu's row).
  std::vector<MenuRow> rows(std::size_t skip = 1) const {
    std::vector<MenuRow> out;
    auto const& stack = gui_.context()->OpenPopupStack;
    if (stack.Size == 0 || stack.back().Window == nullptr) return out;
    std::vector<std::string> const all = lines();
    std::vector<Band> const bands = glyph_bands(*stack.back().Window);
    std::size_t band = 0;
    ImU32 const text = ImGui::GetColorU32(ImGuiCol_Text);
    for (std::size_t i = skip; i < all.size(); ++i) {
      MenuRow row{all[i]};
      if (row.text != "-") {
        if (band >= bands.size()) {
          ADD_FAILURE() << "no painted row for " << row.text;
          break;
        }
        row.at = ImVec2(bands[band].left + 4.0f, (bands[band].top + bands[band].bottom) * 0.5f);
        row.greyed = bands[band].colour != text;
        ++band;
      }
      out.push_back(std::move(row));
    }
    return out;
  }
  std::vector<std::string> row_texts(std::size_t skip = 1) const {
    std::vector<std::string> out;
    for (MenuRow const& r : rows(skip)) out.push_back(r.text);
    return out;
  }
  // The row whose logged text starts with `text`.
  MenuRow row(std::string_view text, std::size_t skip = 1) const {
    for (MenuRow const& r : rows(skip))
      if (std::string_view(r.text).starts_with(text)) return r;
    ADD_FAILURE() << "no row " << text;
    return MenuRow{};
  }
  void click_row(std::string_view text, std::size_t skip = 1) { click(row(text, skip).at); }

  std::size_t open_menus() const { return static_cast<std::size_t>(gui_.context()->OpenPopupStack.Size); }
  test::GuiHarness& gui() { return gui_; }

  std::optional<ui::MenuCommand> chosen;
  bool run_chosen = true;
  // Drawn instead of the menu bar when set.
  std::function<void()> content;

 private:
  // A horizontal band of overlapping glyphs, with the colour of its first.
  struct Band {
    float top, bottom, left;
    ImU32 colour;
  };
  static std::vector<Band> glyph_bands(ImGuiWindow const& window) {
    ImVec2 const white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    auto const& vtx = window.DrawList->VtxBuffer;
    std::vector<Band> bands;
    for (int i = 0; i + 3 < vtx.Size;) {
      if (vtx[i].uv.x == white.x && vtx[i].uv.y == white.y) {
        ++i;
        continue;
      }
      // A glyph is one quad of four vertices.
      float top = vtx[i].pos.y, bottom = top, left = vtx[i].pos.x;
      for (int k = 1; k < 4; ++k) {
        top = std::min(top, vtx[i + k].pos.y);
        bottom = std::max(bottom, vtx[i + k].pos.y);
        left = std::min(left, vtx[i + k].pos.x);
      }
      auto joined = std::find_if(bands.begin(), bands.end(),
                                 [&](Band const& b) { return top < b.bottom && bottom > b.top; });
      if (joined == bands.end()) {
        bands.push_back({top, bottom, left, vtx[i].col});
      } else {
        joined->top = std::min(joined->top, top);
        joined->bottom = std::max(joined->bottom, bottom);
        joined->left = std::min(joined->left, left);
      }
      i += 4;
    }
    std::ranges::sort(bands, {}, &Band::top);
    return bands;
  }

  test::GuiHarness gui_;
  AppState& state_;
  std::string logged_;
};

}  // namespace orbel::app::menus::testing
