/*
 * Draws the about box as a column of centred items: logo, name, version, notice and links. The
 * text helpers measure their text, move the cursor to the centred x while keeping its y, and
 * allocate a rectangle to paint in. Links report a click in the frame it happens, and the box then
 * passes the address or file path to the opener. It stores nothing between frames.
 */
#include "app/ui/dialogs/about_box.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/brand/brand.hpp"
#include "app/kit/facade.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/version.hpp"
#include "app/theme/theme.hpp"

#ifndef ORBEL_PRODUCT_URL
#define ORBEL_PRODUCT_URL ""
#endif
#ifndef ORBEL_MAKER_NOTICE
// Used only when the build does not define the macro itself.
#define ORBEL_MAKER_NOTICE "Made by the Orbel developers"
#endif

namespace orbel::app::ui {
namespace {

constexpr ImU32 kLinkColour = IM_COL32(0x8a, 0xb4, 0xf8, 0xff);

// A 100-point item in a width of 300 starts 100 points in. One wider than the space starts at the
// left edge and runs over on the right, as the margin is never negative.
float centred_left(float left, float width, float item_width) { return left + std::max(0.0f, (width - item_width) / 2); }

// One centred line of text; returns its rectangle.
ImRect centred_text(float left, float width, std::string_view text, float size, ImU32 colour,
                    FontFamily family = FontFamily::Proportional) {
  ImVec2 const extent = measure_text(text, size, family);
  ImGui::SetCursorScreenPos(ImVec2(centred_left(left, width, extent.x), ImGui::GetCursorScreenPos().y));
  Response const r = allocate(extent, Sense::Hover, text);
  Painter::current().text(r.rect.Min, text, size, colour, family);
  return r.rect;
}

// Link-styled text: the link colour, underlined while hovered, a hand cursor.
bool centred_link(float left, float width, std::string_view text, std::string_view id) {
  ImVec2 const extent = measure_text(text, 12.0f);
  ImGui::SetCursorScreenPos(ImVec2(centred_left(left, width, extent.x), ImGui::GetCursorScreenPos().y));
  Response const r = allocate(extent, Sense::Click, id);
  Painter const painter = Painter::current();
  painter.text(r.rect.Min, text, 12.0f, kLinkColour);
  if (r.hovered) {
    // Half a point above the bottom edge, so that the one-point line lies within the link's
    // rectangle.
    painter.line(ImVec2(r.rect.Min.x, r.rect.Max.y - 0.5f), ImVec2(r.rect.Max.x, r.rect.Max.y - 0.5f), 1.0f,
                 kLinkColour);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return r.clicked;
}

}  // namespace

std::string_view product_page_address() { return ORBEL_PRODUCT_URL; }
std::string_view maker_notice() { return ORBEL_MAKER_NOTICE; }

// The match is case-sensitive and removes one scheme at most. The result is a view into the
// argument, so the argument must outlive it.
std::string_view address_without_scheme(std::string_view address) {
  for (std::string_view scheme : {"https://", "http://"})
    if (address.starts_with(scheme)) return address.substr(scheme.size());
  return address;
}

void about_box(std::optional<std::filesystem::path> const& acknowledgements_path, UrlOpener const& open,
               std::optional<std::filesystem::path> const& readme_path) {
  // An empty callback would throw when called, so it is replaced by the external opener.
  UrlOpener const opener = open ? open : UrlOpener([](std::string const& target) { open_url_external(target); });
  // Left edge and width are read once, before centring moves the cursor, so every row is centred
  // in the same span.
  float const left = ImGui::GetCursorScreenPos().x;
  float const width = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(centred_left(left, width, 40.0f), ImGui::GetCursorScreenPos().y));
  brand_logo_widget(theme::kText, 40.0f);
  centred_text(left, width, "Orbel", 13.0f, theme::kText, FontFamily::Medium);
  centred_text(left, width, fmt::format("Version {} (build {})", kAppVersion, kAppBuild), 12.0f, theme::kDim);
  centred_text(left, width, maker_notice(), 12.0f, theme::kHint);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // A build without a product page shows none rather than an address that
  // leads nowhere; the files beside the program are always there to open.
  std::string const address(product_page_address());
  // The link is drawn only when the first test passes. Its label drops the scheme, while the
  // opener gets the full address.
  if (!address.empty() && centred_link(left, width, address_without_scheme(address), "##product-page"))
    opener(address);
  if (readme_path && centred_link(left, width, "Read me", "##readme")) {
    std::error_code ec;
    // The error_code overload reports a failed lookup instead of throwing; the path is then passed
    // on as it was given.
    std::filesystem::path const absolute = std::filesystem::absolute(*readme_path, ec);
    opener((ec ? *readme_path : absolute).string());
  }
  if (acknowledgements_path) {
    if (centred_link(left, width, "Acknowledgements (third-party licences)", "##acknowledgements")) {
      // Absolute, so the opener can never read it as an option.
      std::error_code ec;
      std::filesystem::path const absolute = std::filesystem::absolute(*acknowledgements_path, ec);
      opener((ec ? *acknowledgements_path : absolute).string());
    }
  }
}

}  // namespace orbel::app::ui
