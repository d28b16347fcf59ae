#pragma once
// The contents of the "About Orbel" window: the mark, the name, the version
// and build, the maker's notice, the product page's link (when the build has
// one) and, when the program found them, links that open the read-me and the
// acknowledgements page installed beside it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::app::ui {

// The build's product page (empty when it has none) and maker's notice.
std::string_view product_page_address();
std::string_view maker_notice();
// The address without its scheme ("https://", "http://").
std::string_view address_without_scheme(std::string_view address);

using UrlOpener = std::function<void(std::string const&)>;

// Top to bottom, each item centred in the current window's width. Links go
// to `open` (the desktop's opener by default).
void about_box(std::optional<std::filesystem::path> const& acknowledgements_path, UrlOpener const& open = {},
               std::optional<std::filesystem::path> const& readme_path = std::nullopt);

}  // namespace orbel::app::ui
