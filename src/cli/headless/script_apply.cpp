#include "cli/headless/script_apply.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "analysis/bitset.hpp"
#include "analysis/result_store.hpp"
#include "cli/bundle_checks.hpp"
#include "render/filter.hpp"
#include "script/formatter.hpp"
#include "script/lexer.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/props.hpp"

namespace orbel::cli::headless {
namespace {

// The camera as a factor around a centre, a NaN centre meaning the fitted one;
// an absolute camera as itself.
bool same_camera(CameraSetting const& a, CameraSetting const& b) {
  auto relative = [](CameraSetting const& c) -> std::optional<RelativeCamera> {
    if (std::holds_alternative<FitCamera>(c)) return RelativeCamera{{std::nan(""), std::nan("")}, 1.0};
    if (auto const* r = std::get_if<RelativeCamera>(&c)) return *r;
    return std::nullopt;
  };
  auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  auto ra = relative(a), rb = relative(b);
  if (ra && rb)
    return same(ra->factor, rb->factor) && same(ra->center[0], rb->center[0]) && same(ra->center[1], rb->center[1]);
  return a == b;
}

// A colour or size the command maps to a node property the dataset does not
// have, told where the command stands (the mapping itself is read later).
std::optional<std::string> missing_property(HeadlessView const& before, HeadlessView const& after,
                                            store::Dataset const& dataset) {
  auto const& fields = dataset.node_props().fields();
  for (auto [was, now] : {std::pair{&before.style.color.source, &after.style.color.source},
                          std::pair{&before.style.size.source, &after.style.size.source}}) {
    if (*was == *now) continue;
    // So is a stored result the bundle does not hold.
    if (now->kind == render::MappingSource::Kind::Analysis) {
      if (auto missing = missing_result(dataset, analysis::split_at_slash(now->name).first)) return missing->text();
      continue;
    }
    if (now->kind != render::MappingSource::Kind::NodeProperty) continue;
    bool const known =
        std::any_of(fields.begin(), fields.end(), [&](store::FieldDef const& f) { return f.name == now->name; });
    if (!known) return fmt::format("no node property `{}`", now->name);
  }
  return std::nullopt;
}

// Values drawn otherwise than written, the same words for a script's
// commands and a saved composition's style: an opacity outside 0–1 is drawn
// at its end, a size or width below 0 draws nothing, and a size range written
// from the larger size to the smaller one draws larger values smaller.
std::optional<std::string> alpha_drawn_otherwise(float alpha) {
  if (alpha < 0.0f || alpha > 1.0f)
    return fmt::format("edge opacity runs from 0 to 1, so it is drawn at {}", alpha < 0.0f ? 0 : 1);
  return std::nullopt;
}
std::optional<std::string> node_px_drawn_otherwise(float px) {
  if (px < 0.0f) return std::string("a node size below 0 draws no nodes");
  return std::nullopt;
}
std::optional<std::string> edge_px_drawn_otherwise(float px) {
  if (px < 0.0f) return std::string("an edge width below 0 draws no edges");
  return std::nullopt;
}
std::optional<std::string> size_range_drawn_otherwise(float min, float max) {
  if (min < 0.0f || max < 0.0f) return std::string("a size below 0 draws no node at that end");
  if (min > max) return std::string("the first size is above the second, so larger values are drawn smaller");
  return std::nullopt;
}

std::optional<std::string> taken_otherwise(script::ScriptCommand const& command) {
  if (auto const* alpha = std::get_if<script::EdgeAlphaCommand>(&command)) return alpha_drawn_otherwise(alpha->value);
  if (auto const* px = std::get_if<script::NodePxCommand>(&command)) return node_px_drawn_otherwise(px->value);
  if (auto const* width = std::get_if<script::EdgeWidthCommand>(&command)) return edge_px_drawn_otherwise(width->value);
  if (auto const* domain = std::get_if<script::DomainCommand>(&command); domain && domain->range) {
    if (domain->range->first > domain->range->second)
      return std::string("the first number is above the second, so the palette runs from the larger value down");
    if (domain->range->first == domain->range->second)
      return std::string("a domain of a single value draws every value at one end of the palette");
  }
  if (auto const* range = std::get_if<script::SizeRangeCommand>(&command))
    return size_range_drawn_otherwise(range->min, range->max);
  return std::nullopt;
}

// What a command may change of the picture, taken before it is applied: the
// view without its skipped commands and notes, which only grow, so that
// taking it costs the same at the script's last command as at its first.
HeadlessView picture_of(HeadlessView const& view) {
  HeadlessView picture;
  picture.style = view.style;
  picture.edges = view.edges;
  picture.camera = view.camera;
  picture.filters = view.filters;
  picture.layout = view.layout;
  return picture;
}

bool is_scope_command(script::ScriptCommand const& command) {
  return std::holds_alternative<script::FilterCommand>(command) ||
         std::holds_alternative<script::WindowCommand>(command) ||
         std::holds_alternative<script::BaselineCommand>(command) ||
         std::holds_alternative<script::EdgeTypesCommand>(command);
}

}  // namespace

std::vector<std::string> style_drawn_otherwise(render::Style const& style) {
  std::vector<std::string> out;
  auto add = [&](std::string_view field, std::string value, std::optional<std::string> note) {
    if (note) out.push_back(fmt::format("`{}` {}: {}", field, value, *note));
  };
  add("style.edge_alpha", fmt::format("{}", style.edge_alpha), alpha_drawn_otherwise(style.edge_alpha));
  add("style.base_node_px", fmt::format("{}", style.base_node_px), node_px_drawn_otherwise(style.base_node_px));
  add("style.edge_px", fmt::format("{}", style.edge_px), edge_px_drawn_otherwise(style.edge_px));
  add("style.size", fmt::format("{} to {}", style.size.min_px, style.size.max_px),
      size_range_drawn_otherwise(style.size.min_px, style.size.max_px));
  return out;
}

std::optional<std::size_t> script_command_offset(ScriptSource const& source, std::size_t count, std::size_t index) {
  auto statements = script::tokenize_script(source.text);
  if (!statements || statements->size() != count || index >= count) return std::nullopt;
  return static_cast<std::size_t>((*statements)[index].front().offset);
}

bool draws_the_same(HeadlessView const& a, HeadlessView const& b) {
  return a.style == b.style && a.edges == b.edges && a.filters == b.filters && a.layout == b.layout &&
         same_camera(a.camera, b.camera);
}

std::expected<void, CommandError> apply_script_commands(HeadlessView& view, store::Dataset const& dataset,
                                                        std::span<const std::array<float, 2>> positions,
                                                        ScriptSource const& source,
                                                        std::vector<script::ScriptCommand> const& commands,
                                                        std::vector<std::string>& unchanged) {
  // The statements again, for where each command stands; the parser made
  // one command of each.
  auto statements = script::tokenize_script(source.text);
  bool const placed = statements && statements->size() == commands.size();
  std::size_t const user_start = std::min(source.user_start, source.text.size());
  std::string_view const users_text = std::string_view(source.text).substr(user_start);
  bool user_command = false;
  // The line of the last command told, counted on from there: counting from
  // the start for every command would make a long script quadratic.
  std::size_t counted_to = 0;
  std::uint64_t line_at = 1;
  auto line_of = [&](std::size_t offset) {
    if (offset < counted_to) counted_to = 0, line_at = 1;
    offset = std::min(offset, users_text.size());
    line_at += static_cast<std::uint64_t>(std::count(users_text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                                                     users_text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    counted_to = offset;
    return line_at;
  };
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::size_t const at = placed ? static_cast<std::size_t>((*statements)[i].front().offset) : user_start;
    bool const users = placed && at >= user_start;
    user_command = user_command || users;
    HeadlessView const before = picture_of(view);
    std::size_t const skipped_before = view.skipped.size();
    if (auto applied = apply_headless_command(view, dataset, positions, commands[i]); !applied) {
      if (!placed) return std::unexpected(std::move(applied).error());
      return std::unexpected(error_from_format(
          "script: {}", script_error_text(source, script::ScriptError{applied.error().text(), at})));
    }
    if (auto missing = missing_property(before, view, dataset); missing && placed)
      return std::unexpected(
          error_from_format("script: {}", script_error_text(source, script::ScriptError{*missing, at})));
    // A scope command is checked against the dataset where it stands: its
    // property, edge types and time window are read now, not when the
    // picture is drawn, so that a fault is told with its line.
    if (auto const* layout = std::get_if<script::LayoutCommand>(&commands[i]); layout && placed)
      if (auto meta = store::read_layout_meta(dataset, layout->text); !meta)
        return std::unexpected(error_from_format(
            "script: {}", script_error_text(source, script::ScriptError{meta.error().text(), at})));
    if (placed && is_scope_command(commands[i]))
      if (auto masks = render::evaluate_filter_mask(dataset, view.filters, view.edges, nullptr, 1); !masks)
        return std::unexpected(error_from_format(
            "script: {}", script_error_text(source, script::ScriptError{masks.error().text(), at})));
    // A pause is no change to look for.
    bool const pause = std::holds_alternative<script::WaitCommand>(commands[i]);
    if (!users || pause || view.skipped.size() != skipped_before) continue;
    std::string const text = script::format_script_command(commands[i]);
    std::uint64_t const line = line_of(at - user_start);
    if (auto otherwise = taken_otherwise(commands[i]))
      view.notes.push_back(fmt::format("line {} `{}`: {}", line, text, *otherwise));
    if (draws_the_same(before, view)) {
      unchanged.push_back(fmt::format("line {} `{}`", line, text));
    } else if (std::holds_alternative<script::FilterCommand>(commands[i]) && view.filters.size() > before.filters.size()) {
      // A condition every shown node meets changes the view's record, not its picture.
      auto was = render::evaluate_predicate_bitset(dataset, before.filters);
      auto now = render::evaluate_predicate_bitset(dataset, view.filters);
      if (was && now && analysis::bitset_count(*was) == analysis::bitset_count(*now))
        unchanged.push_back(fmt::format("line {} `{}` keeps all {} nodes", line, text, analysis::bitset_count(*now)));
    }
  }
  if (!user_command && user_start < source.text.size() && source.file)
    unchanged.push_back("the script holds no commands");
  return {};
}

std::string unchanged_note(std::vector<std::string> const& unchanged) {
  if (unchanged.empty()) return {};
  return fmt::format("changed nothing: {}", fmt::join(unchanged, "; "));
}

void print_script_outcome(std::ostream& err, HeadlessView const& view, std::vector<std::string> const& unchanged) {
  if (!view.skipped.empty())
    err << fmt::format("skipped {} interactive command(s): {}\n", view.skipped.size(), fmt::join(view.skipped, "; "));
  if (!unchanged.empty()) err << unchanged_note(unchanged) << "\n";
  for (std::string const& note : view.notes) err << "note: " << note << "\n";
}

}  // namespace orbel::cli::headless
