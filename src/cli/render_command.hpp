#pragma once
// The render command: a dataset's layout, seen through a view file or the
// bundle's default view and an optional script, drawn into one picture file.
// SVG is written as markup; PNG is drawn on the GPU.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "cli/run.hpp"
#include "render/style.hpp"

namespace orbel::cli {

CommandOutcome render_command(Render const& args, CommandContext const& context);

// "dark"/"black", "light"/"white", or "#rrggbb" (any number of leading "#");
// else "expected dark, light or #rrggbb, not `{}`".
std::expected<render::Rgb, std::string> parse_background(std::string_view text);

// The picture format --format and the extension of --out ask for ("png" or
// "svg", extension compared exactly), or the command's message when they do
// not tell one or disagree.
std::expected<ImageFormatArg, CommandError> render_format_for(std::filesystem::path const& out,
                                                              std::optional<ImageFormatArg> format);

// The script lines the options stand for (layout, color, size, center, then
// look or zoom), joined by line feeds; empty when none applies.
std::string render_option_script(Render const& args);

}  // namespace orbel::cli
