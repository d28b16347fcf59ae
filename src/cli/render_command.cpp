/*
 * Draws one picture in a fixed sequence in which the first failing step ends the command. Size and
 * format are settled first, then the view is loaded, and the options are turned into script lines
 * placed ahead of the user's script. The view, that joined script, the canvas and the budgets go
 * into one preparation step, whose result feeds either the PNG or the SVG drawing. The closing
 * summary is written only after the drawing has succeeded.
 */
#include "cli/render_command.hpp"

#include <cerrno>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "cli/headless/drawn_counts.hpp"
#include "cli/headless/gpu_png.hpp"
#include "cli/headless/headless_view.hpp"
#include "cli/headless/lod_diagnostics.hpp"
#include "cli/headless/prepare.hpp"
#include "cli/headless/script_apply.hpp"
#include "cli/headless/svg_render.hpp"
#include "core/fd_io.hpp"
#include "render/light_background.hpp"
#include "render/source.hpp"
#include "script/literals.hpp"

namespace orbel::cli {

namespace {

std::string_view format_name(ImageFormatArg format) { return format == ImageFormatArg::Png ? "png" : "svg"; }

// Both cases give the same value, so 'b' and 'B' are 11; anything else is empty rather than zero.
std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Two characters as one base-16 byte: two hexadecimal digits, or "+" and one.
std::optional<int> hex_byte(std::string_view pair) {
  // Both characters are read without a length check, so the caller must pass two. "+f" gives 15,
  // while "f+" fails because the sign counts only in first place.
  if (pair[0] == '+') return hex_digit(pair[1]);
  auto high = hex_digit(pair[0]), low = hex_digit(pair[1]);
  if (!high || !low) return std::nullopt;
  return *high * 16 + *low;
}

}  // namespace

// The names are matched exactly, so "Dark" is not a name and fails as hexadecimal too.
std::expected<render::Rgb, std::string> parse_background(std::string_view text) {
  if (text == "dark" || text == "black") return render::Rgb{0, 0, 0};
  if (text == "light" || text == "white") return render::Rgb{1, 1, 1};
  std::string_view hex = text;
  while (hex.starts_with('#')) hex.remove_prefix(1);
  // Exactly six digits are needed, so the short form "#fff" falls through to the error.
  if (hex.size() == 6) {
    render::Rgb rgb{};
    bool ok = true;
    // "ff8000" splits into ff, 80 and 00, that is 255, 128 and 0, which become 1.0, about 0.502
    // and 0.0. The first bad pair ends the loop.
    for (std::size_t i = 0; i < 3 && ok; ++i) {
      auto byte = hex_byte(hex.substr(2 * i, 2));
      ok = byte.has_value();
      if (ok) rgb[i] = static_cast<float>(*byte) / 255.0f;
    }
    if (ok) return rgb;
  }
  // Quotes the text as given, with its leading "#" signs.
  return std::unexpected(fmt::format("expected dark, light or #rrggbb, not `{}`", text));
}

// Option and extension each yield a format or nothing. If both do, they must agree; if one does,
// it decides; if neither does, the command cannot go on. An unknown extension has no say, so
// out.dat with --format png is accepted.
std::expected<ImageFormatArg, CommandError> render_format_for(std::filesystem::path const& out,
                                                              std::optional<ImageFormatArg> format) {
  std::string const name = out.filename().string();
  auto const dot = name.rfind('.');
  std::optional<std::string> ext;
  // Only the part after the last dot counts: "a.tar.svg" gives "svg". A name whose only dot comes
  // first, such as ".png", has no extension.
  if (dot != std::string::npos && dot > 0) ext = name.substr(dot + 1);
  // x.PNG is as much a PNG as x.png.
  if (ext)
    for (char& c : *ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  std::optional<ImageFormatArg> by_ext;
  if (ext == "png") by_ext = ImageFormatArg::Png;
  if (ext == "svg") by_ext = ImageFormatArg::Svg;
  if (!format) {
    if (!by_ext)
      return std::unexpected(error_from_format("cannot tell the format from {}: give --format ({}) or end it in {}",
                                               core::path_text(out), "png, svg", ".png or .svg"));
    return *by_ext;
  }
  // by_ext is set only when there is an extension, so reading *ext in the message is valid.
  if (by_ext && *by_ext != *format)
    return std::unexpected(error_from_format("--format {} does not match {} (a .{} file is {}): change one of them",
                                             format_name(*format), core::path_text(out), *ext,
                                             format_name(*by_ext)));
  return *format;
}

std::string render_option_script(Render const& args) {
  using script::format_number;
  using script::quote_if_needed;
  std::vector<std::string> lines;
  if (args.layout) lines.push_back("layout " + quote_if_needed(*args.layout));
  if (args.color) lines.push_back("color " + quote_if_needed(*args.color));
  if (args.size) lines.push_back("size " + quote_if_needed(*args.size));
  if (args.focus) lines.push_back("center " + quote_if_needed(*args.focus));
  // A look line carries the zoom as its third number, so it is written even when it is 1, and no
  // separate zoom line follows. Center 1.5, -2 with zoom 3 gives look with 1.5, -2 and 3.
  if (args.center) {
    lines.push_back(fmt::format("look {} {} {}", quote_if_needed(format_number(args.center->first)),
                                quote_if_needed(format_number(args.center->second)),
                                quote_if_needed(format_number(args.zoom))));
  } else if (args.zoom != 1.0) {
    lines.push_back("zoom " + quote_if_needed(format_number(args.zoom)));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

CommandOutcome render_command(Render const& args, CommandContext const& context) {
  if (args.width == 0 || args.height == 0)
    return std::unexpected(error_from_static_msg("--width and --height must be at least 1"));
  auto format = render_format_for(args.out, args.format);
  if (!format) return std::unexpected(std::move(format).error());
  auto const start = std::chrono::steady_clock::now();

  auto view = args.view ? headless::load_named_view(args.dataset, *args.view) : headless::load_default_view(args.dataset);
  if (!view) return std::unexpected(std::move(view).error());
  // Must come before prepare_view, which takes the view over by move.
  if (args.node_px) view->style.base_node_px = *args.node_px;

  std::string script = render_option_script(args);
  headless::ScriptSource source;
  if (args.script) {
    auto text = headless::read_script_file(*args.script);
    if (!text) return std::unexpected(std::move(text).error());
    script += "\n";
    // Taken after the line feed and before the file's text, so it is the offset of the user's
    // first byte. With "zoom 2" as the only option line it is 6 + 1 = 7; with no option lines it
    // is 1.
    source.user_start = script.size();
    source.file = *args.script;
    script += *text;
  } else {
    // Without a script file the user's part starts at the very end and is empty.
    source.user_start = script.size();
  }
  // Set once the text is complete, so that user_start and text describe the same string.
  source.text = script;

  auto background = parse_background(args.background);
  if (!background) return std::unexpected(error_from_string(std::move(background).error()));

  // Budgets that were not given keep the defaults of RenderBudgets.
  headless::RenderBudgets budgets;
  if (args.node_budget) budgets.node_budget = *args.node_budget;
  if (args.edge_budget) budgets.edge_budget = *args.edge_budget;
  if (args.agg_budget) budgets.agg_budget = *args.agg_budget;
  if (args.group_width) budgets.group_width = *args.group_width;
  if (args.edge_fill) budgets.edge_fill = *args.edge_fill;
  headless::CanvasSize const canvas{args.width, args.height};

  // Has to agree with the !no_legend flag passed to the drawing calls below, since the view is
  // prepared for this legend.
  headless::LegendLayout const legend = args.no_legend                    ? headless::LegendLayout::None
                                        : *format == ImageFormatArg::Png ? headless::LegendLayout::Raster
                                                                         : headless::LegendLayout::Svg;
  auto prepared = headless::prepare_view(args.dataset, std::move(*view), source, canvas, budgets,
                                         render::is_light_background(*background), legend);
  if (!prepared) return std::unexpected(std::move(prepared).error());
  headless::print_script_outcome(context.err, prepared->view, prepared->unchanged);

  // Printed before drawing, so the figures appear even if the drawing then fails.
  if (args.node_budget || args.edge_budget || args.agg_budget || args.group_width || args.edge_fill) {
    if (auto printed = headless::print_lod_diagnostics(*prepared, canvas, *background, context.err); !printed)
      return printed;
  }

  if (auto drawn = *format == ImageFormatArg::Png
                       ? headless::render_gpu_png(*prepared, canvas, args.out, *background, !args.no_legend)
                       : headless::render_headless(*prepared, canvas, args.out, *background, !args.no_legend);
      !drawn)
    return drawn;

  auto const& packet = prepared->packet;
  double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string const counts = headless::graph_counts_text(headless::graph_counts(*prepared->scene.dataset),
                                                         headless::packet_drawn_counts(packet, prepared->scene));
  // Goes to err because this is a message and not a result.
  context.err << fmt::format("wrote {} ({}; colour: {}) in {:.2f}s\n", core::path_text(args.out), counts,
                             render::mapping_source_spec(prepared->view.style.color.source), seconds);
  return {};
}

}  // namespace orbel::cli
