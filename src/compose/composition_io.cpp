#include "compose/composition_io.hpp"

#include <fmt/format.h>

#include "compose/look.hpp"
#include "core/error.hpp"
#include "store/failure_words.hpp"
#include "viewmodel/saved_view.hpp"

namespace orbel::compose {

namespace {
// Values met are described as in a document's own text: "null",
// "floating point `1920.0`".
constexpr json::ValueRoute kDocumentRoute{json::ValueRoute::Source::Tree, json::Style::Text};
}  // namespace

std::string_view mode_label(Mode mode) {
  switch (mode) {
    case Mode::Image: return "Image";
    case Mode::Video: return "Video";
  }
  return "";
}

std::string_view quality_label(Quality quality) {
  switch (quality) {
    case Quality::Draft: return "Draft";
    case Quality::Standard: return "Standard (2×2)";
    case Quality::High: return "High (3×3)";
    case Quality::Ultra: return "Ultra (4×4)";
  }
  return "";
}

std::string_view video_format_label(VideoFormat format) {
  switch (format) {
    case VideoFormat::H264: return "H.264 (MP4)";
    case VideoFormat::Hevc: return "HEVC (MP4)";
    case VideoFormat::ProRes: return "ProRes 422 HQ (MOV)";
    case VideoFormat::Frames: return "PNG frames";
  }
  return "";
}

std::expected<Composition, std::string> composition_from_json(json::Value const& value) {
  auto c = json::from_value<Composition>(value, kDocumentRoute);
  if (!c) return std::unexpected(std::move(c).error().message);
  if (auto problem = look_value_problem(c->look)) return std::unexpected(std::move(*problem));
  // A literal past a 32-bit field's range reads as infinite, and the writer
  // turns what is not finite into null, which no reader takes: such a
  // composition would render with infinite sizes and never load again once
  // saved, so it is refused here, naming the field.
  // The camera's zoom scales the picture; at or below 0 it draws nothing
  // (or the graph mirrored), which no saved canvas holds.
  if (!(c->camera.zoom > 0))
    return std::unexpected(fmt::format("`camera.zoom` must be a positive number, not {}", c->camera.zoom));
  viewmodel::SavedView view;
  view.camera = c->camera;
  view.style = c->style;
  if (auto field = viewmodel::first_non_finite(view))
    return std::unexpected(fmt::format("`{}` is not a finite number", *field));
  // Whatever else the writer could not give back in a form that reads.
  auto text = json::write_compact(*c);
  if (!text) return std::unexpected(text.error().display());
  auto back = json::parse(*text);
  if (!back || !json::from_value<Composition>(*back, kDocumentRoute))
    return std::unexpected("the composition holds a number that is not finite");
  return std::move(*c);
}

std::expected<Composition, std::string> read_composition_text(std::string_view text,
                                                              std::filesystem::path const& path) {
  // A file cut short or mangled names itself: the JSON reader's position
  // alone does not say which of the bundle's files it is in.
  auto tree = json::parse(text);
  if (!tree) {
    json::JsonError const& e = tree.error();
    std::string const where = e.line != 0 ? fmt::format(" (at line {} column {})", e.line, e.column) : std::string();
    if (auto said = store::json_text_fault(core::path_text(path), "a composition", e.message, where,
                                           text.find('\0') != std::string_view::npos))
      return std::unexpected(std::move(*said));
    return std::unexpected(fmt::format("{}: {}", core::path_text(path), e.display()));
  }
  // Only a well-formed newer number stops here; any other "schema" value is
  // judged by the decoder with the field's own message.
  if (json::Value const* schema = tree->find("schema")) {
    if (std::uint64_t const* n = schema->as_unsigned(); n && *n > kCompositionSchema)
      return std::unexpected(fmt::format("{} was saved by a newer Orbel (schema {})", core::path_text(path), *n));
  }
  auto c = composition_from_json(*tree);
  if (c) return c;
  // A refusal names the file, and where the text reader meets the same
  // refusal, the line and column of the value (the tree keeps no positions).
  std::string where;
  if (auto positioned = json::read<Composition>(text);
      !positioned && positioned.error().message == c.error() && positioned.error().line != 0)
    where = fmt::format(" at line {} column {}", positioned.error().line, positioned.error().column);
  return std::unexpected(fmt::format("{}: {}{}", core::path_text(path), c.error(), where));
}

json::Result<std::string> composition_to_json(Composition const& composition) {
  return json::write_pretty(composition);
}

}  // namespace orbel::compose
