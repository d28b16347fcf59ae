#pragma once
// The contents of the "About Orbel" window: the mark, the name, the version
// and build, the maker's notice, the product page's link and, when the
// program found it, a button that opens the acknowledgements page.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::app::ui {

// The build's product page and maker's notice.
std::string_view product_page_address();
std::string_view maker_notice();
// The address without its scheme ("https://", "http://").
std::string_view address_without_scheme(std::string_view address);

using UrlOpener = std::function<void(std::string const&)>;

// Top to bottom, each item centred in the current window's width. Links go
// to `open` (the desktop's opener by default).
void about_box(std::optional<std::filesystem::path> const& acknowledgements_path, UrlOpener const& open = {});

}  // namespace orbel::app::ui
