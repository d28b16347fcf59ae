/*
 * Turns an agent's view patch into an ordered list of script commands, or into one refusal.
 * check_view_patch sets up a Checker, whose run method walks the patch part by part, and each part
 * appends to the one shared plan. The free functions after it resolve properties, nodes, layout
 * handles and colour or size sources; map_patch_source writes warnings and result names into that
 * same plan. A refusal is handed back as a value through every caller, and the half-built plan is
 * dropped with the Checker.
 */
#include "control/patch_check.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "analysis/edge_selector.hpp"
#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "control/columns.hpp"
#include "control/fingerprint.hpp"
#include "control/withheld.hpp"
#include "core/unicode_space.hpp"
#include "render/filter.hpp"
#include "render/predicate_text.hpp"
#include "script/literals.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::control {

namespace ca = control_api;

namespace {

constexpr std::array<std::string_view, 9> kPalettes = {"ember",   "ice",     "ash",         "viridis", "plasma",
                                                       "magma",   "inferno", "categorical", "stellar"};
// "linear" is accepted though the refusal lists only the five other names.
constexpr std::array<std::string_view, 6> kScales = {"lin", "log", "auto", "sqrt", "linear", "quantile"};
constexpr std::array<std::string_view, 7> kFilterOps = {"=", "!=", "<", "<=", ">", ">=", "contains"};

// Every refusal of a patch: not retryable, no details, no recovery.
PatchError refusal(ca::ErrorCode code, std::string message, std::optional<std::string> path) {
  return ca::make_control_error(code, std::move(message), false, std::move(path));
}
PatchError invalid(std::string message, std::string_view path) {
  return refusal(ca::ErrorCode::InvalidArgument, std::move(message), std::string(path));
}

template <std::size_t N>
bool listed(std::array<std::string_view, N> const& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

template <std::size_t N>
std::string joined(std::array<std::string_view, N> const& names, std::string_view separator) {
  std::string out;
  for (auto name : names) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

// "must be between {} and {}" with the bounds in shortest 32-bit form.
std::optional<PatchError> check_range(float value, float low, float high, std::string_view path) {
  // Both bounds are inclusive, and the finite test turns away NaN and the infinities. The bounds
  // are floats like the value, so with 0.1 and 100 a 32-bit 0.1 passes, while 100.5 is refused.
  if (std::isfinite(value) && value >= low && value <= high) return std::nullopt;
  return invalid(fmt::format("must be between {} and {}", script::format_number_f32(low),
                             script::format_number_f32(high)),
                 path);
}

// Negative zero is written as 0.
float unsigned_zero(float value) { return value == 0.0f ? 0.0f : value; }

std::expected<std::string, PatchError> colour_literal(std::string_view text, std::string_view path) {
  auto colour = script::normalize_colour(text);
  if (!colour) return std::unexpected(invalid(fmt::format("`{}` is not a colour (#rrggbb)", text), path));
  return std::move(*colour);
}

// A number as the degree filter reads it: decimal or exponent form, an
// optional sign, nothing else.
bool parses_as_float(std::string_view text) {
  // std::from_chars takes a leading minus but no leading plus, so one plus is removed by hand.
  // Without the inner test "+-5" would then be read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return false;
  }
  double value = 0;
  // Parsing stops at the first character that does not fit, so the end pointer has to reach the
  // end of the text: "12abc" stops after "12" and is refused, while "1e999" is consumed whole and
  // passes as out of range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for a double is still a number (infinity).
  return !text.empty() && (ec == std::errc() || ec == std::errc::result_out_of_range) &&
         end == text.data() + text.size();
}

constexpr std::string_view kUndirectedDegreeNote =
    "the dataset is undirected: in-, out- and total degree are the one `degree` (every edge at the node)";

// Compares the full text so that a plan carries the note once, even when colour, size and a filter
// on `indeg` all run into it.
void note_undirected_degree(PatchPlan& plan) {
  if (std::ranges::find(plan.warnings, kUndirectedDegreeNote) == plan.warnings.end())
    plan.warnings.emplace_back(kUndirectedDegreeNote);
}

// The state of one check. Dataset, profile and context are held by reference, so a Checker must
// not outlive the arguments of the call. Commands appended before a refusal stay in plan, which is
// therefore usable only once run has returned nullopt. check_view_patch fills the members by
// position, so their order matters.
struct Checker {
  store::Dataset const& dataset;
  ca::Profile const& profile;
  PatchContext const& context;
  bool allow_context_result;
  PatchPlan plan;

  template <class Command>
  void add(Command command) {
    plan.commands.emplace_back(std::move(command));
  }

  // `colour` picks the command type, and `part` is the stem of the error paths: "patch.color"
  // grows to "patch.color.source" and, for a property, to "patch.color.source.name". With neither
  // source nor clear no command is added, so the mapping stays as it is.
  std::optional<PatchError> source_or_clear(std::optional<ca::ColumnRef> const& source, bool clear,
                                            std::string_view part, bool colour) {
    if (source && clear) return invalid("give either source or clear", part);
    if (source) {
      auto text = map_patch_source(dataset, profile.hidden_fields, *source, fmt::format("{}.source", part),
                                   context.display_filtered, allow_context_result, plan);
      if (!text) return text.error();
      if (colour) add(script::ColorCommand{std::move(*text)});
      else add(script::SizeCommand{std::move(*text)});
    } else if (clear) {
      if (colour) add(script::ColorCommand{"none"});
      else add(script::SizeCommand{"none"});
    }
    return std::nullopt;
  }

  std::optional<PatchError> color(ca::ColorPatch const& c) {
    if (auto e = source_or_clear(c.source, c.clear, "patch.color", true)) return e;
    if (c.palette) {
      if (!listed(kPalettes, *c.palette))
        return invalid(fmt::format("unknown palette `{}` (known: {})", *c.palette, joined(kPalettes, ", ")),
                       "patch.color.palette");
      add(script::PaletteCommand{*c.palette});
    }
    if (c.scale) {
      if (!listed(kScales, *c.scale))
        return invalid(fmt::format("unknown scale `{}` (known: auto, lin, log, sqrt, quantile)", *c.scale),
                       "patch.color.scale");
      add(script::ScaleCommand{*c.scale});
    }
    if (c.domain && c.auto_domain) return invalid("give either domain or auto_domain", "patch.color.domain");
    if (c.domain) {
      auto [low, high] = *c.domain;
      // Finiteness needs its own test, since minus infinity would pass the ordering test below.
      // That test is strict, so [3, 3] is refused as well.
      if (!std::isfinite(low) || !std::isfinite(high)) return invalid("not a finite number", "patch.color.domain");
      if (!(low < high)) return invalid("domain must be [min, max] with min < max", "patch.color.domain");
      add(script::DomainCommand{std::pair{low, high}});
    } else if (c.auto_domain) {
      add(script::DomainCommand{std::nullopt});
    }
    if (c.node_color) {
      auto colour = colour_literal(*c.node_color, "patch.color.node_color");
      if (!colour) return colour.error();
      add(script::NodeColorCommand{std::move(*colour)});
    }
    return std::nullopt;
  }

  std::optional<PatchError> size(ca::SizePatch const& s) {
    if (auto e = source_or_clear(s.source, s.clear, "patch.size", false)) return e;
    if (s.scale) {
      if (!listed(kScales, *s.scale)) return invalid(fmt::format("unknown scale `{}`", *s.scale), "patch.size.scale");
      add(script::SizeScaleCommand{*s.scale});
    }
    if (s.range_px) {
      auto [smallest, largest] = *s.range_px;
      if (auto e = check_range(smallest, 0.1f, 100.0f, "patch.size.range_px")) return e;
      if (auto e = check_range(largest, 0.1f, 100.0f, "patch.size.range_px")) return e;
      // Equal ends are allowed, unlike in the colour domain: [4, 4] passes and [6, 4] is refused.
      // The range checks come first, so an end outside 0.1 to 100 gets that message even when the
      // order is wrong too.
      if (smallest > largest) return invalid("range is [smallest, largest]", "patch.size.range_px");
      add(script::SizeRangeCommand{smallest, largest});
    }
    return std::nullopt;
  }

  std::optional<PatchError> labels(ca::LabelPatch const& l) {
    // Tracks the label field that would apply once the patch has run: the view's present one, the
    // one the patch names, or the manifest's default after a clear. One patch may change the field
    // and show labels together, so testing the present field alone would not be enough.
    std::optional<std::string> in_effect = context.label_field;
    if (l.field && l.clear_field) return invalid("give either field or clear_field", "patch.labels");
    if (l.field) {
      if (auto e = check_patch_property(dataset, profile.hidden_fields, *l.field, "patch.labels.field")) return e;
      add(script::LabelFieldCommand{*l.field});
      in_effect = *l.field;
    } else if (l.clear_field) {
      add(script::LabelFieldCommand{std::nullopt});
      in_effect = dataset.manifest().nodes.label_field;
    }
    // Has to follow the field handling above, which settles in_effect. Only a request to show is
    // tested; hiding labels passes even while a withheld field is in effect.
    if (l.show) {
      // A field or a stored result made from one; the refusal names neither.
      if (*l.show && in_effect && Withholding(dataset, profile).source(*in_effect))
        return refusal(ca::ErrorCode::AccessDenied, "labels would show a field this profile withholds",
                       "patch.labels.show");
      add(script::ShowCommand{*l.show, script::ShowTarget::Labels});
    }
    return std::nullopt;
  }

  std::optional<PatchError> edges(ca::EdgePatch const& e) {
    if (e.show) add(script::ShowCommand{*e.show, script::ShowTarget::Edges});
    if (e.width_px) {
      // Zero is a valid width, and -0.0 passes too because it compares equal to 0.0; unsigned_zero
      // then drops the sign before the command is built. Alpha below works the same way.
      if (auto err = check_range(*e.width_px, 0.0f, 20.0f, "patch.edges.width_px")) return err;
      add(script::EdgeWidthCommand{unsigned_zero(*e.width_px)});
    }
    if (e.alpha) {
      if (auto err = check_range(*e.alpha, 0.0f, 1.0f, "patch.edges.alpha")) return err;
      add(script::EdgeAlphaCommand{unsigned_zero(*e.alpha)});
    }
    if (e.color && e.clear_color) return invalid("give either color or clear_color", "patch.edges");
    if (e.color) {
      auto colour = colour_literal(*e.color, "patch.edges.color");
      if (!colour) return colour.error();
      add(script::EdgeColorCommand{std::move(*colour)});
    } else if (e.clear_color) {
      add(script::EdgeColorCommand{std::nullopt});
    }
    if (e.arrows) add(script::ShowCommand{*e.arrows, script::ShowTarget::Arrows});
    return std::nullopt;
  }

  std::optional<PatchError> filters(std::vector<ca::FilterPredicate> const& list) {
    if (list.size() > kMaxPatchFilters) return invalid("at most 32 filters", "patch.filters");
    // The list replaces the view's filters instead of adding to them, so the clear must precede
    // the first FilterCommand. An empty list still yields this one command and removes all
    // filters, whereas a patch without a list leaves them alone.
    add(script::ClearCommand{script::ClearTarget::Filters});
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto const& p = list[i];
      const std::string path = fmt::format("patch.filters[{}]", i);
      if (!listed(kFilterOps, p.op))
        return invalid(fmt::format("unknown operator `{}` (known: {})", p.op, joined(kFilterOps, " ")), path + ".op");
      std::string field = p.field;
      // These three names are matched before any property lookup, so they need no manifest entry
      // and go through neither check_patch_property nor operator_refusal. Every other name has to
      // pass both.
      if (field == "indeg" || field == "outdeg" || field == "degree") {
        // The trimming serves this test only: " 5 " is accepted, and the command still carries it
        // with its spaces.
        if (!parses_as_float(core::trim_unicode_white_space(p.value)))
          return invalid("degree filters compare with a number", path + ".value");
        // The window counts an undirected edge at both ends only as `degree`;
        // its in and out split an undirected edge by stored order.
        if (!dataset.directed() && field != "degree") {
          field = "degree";
          note_undirected_degree(plan);
        }
      } else if (auto e = check_patch_property(dataset, profile.hidden_fields, p.field, path + ".field")) {
        return e;
      } else if (auto refused = operator_refusal(p.field, p.op)) {
        // The window would take the filter and never finish evaluating it.
        return invalid(std::move(*refused), path + ".op");
      }
      // Counts the bytes of the untrimmed value, so exactly 1024 bytes pass and text outside ASCII
      // reaches the limit with fewer characters.
      if (p.value.size() > kMaxFilterValueBytes) return invalid("value too long", path + ".value");
      // Passed on verbatim: the canonical writer quotes what needs quoting.
      add(script::FilterCommand{std::move(field), p.op, p.value});
    }
    return std::nullopt;
  }

  // The window's own refusal of this operator on the property's type.
  std::optional<std::string> operator_refusal(std::string_view field, std::string_view op) const {
    // Returns nullopt, meaning no objection, for an unknown field or operator too. It therefore
    // relies on filters having checked both beforehand, through kFilterOps and
    // check_patch_property.
    auto const& fields = dataset.manifest().nodes.fields;
    auto const it = std::ranges::find(fields, field, &store::FieldDef::name);
    auto const parsed = render::parse_predicate_op(op);
    if (it == fields.end() || !parsed) return std::nullopt;
    auto fits = render::check_predicate_operator(it->type.kind, *parsed);
    if (fits) return std::nullopt;
    return fits.error().text();
  }

  std::optional<PatchError> layout(std::string_view handle) {
    auto slot = parse_layout_id(dataset, handle, "patch.layout_id", Withholding(dataset, profile));
    if (!slot) return slot.error();
    // A current handle of a stored slot is not enough: the window must list the slot as well.
    if (std::ranges::find(context.layouts, *slot) == context.layouts.end())
      return invalid(fmt::format("layout `{}` is not listed for this dataset", *slot), "patch.layout_id");
    add(script::LayoutCommand{std::move(*slot)});
    return std::nullopt;
  }

  // Only `Node` selects. Everything else lands in the clearing branch, and so would a new
  // alternative added to SelectionPatch; focus ends in the same kind of branch.
  std::optional<PatchError> selection(ca::SelectionPatch const& s) {
    if (auto const* node = std::get_if<ca::selection_patch::Node>(&s)) {
      auto id = check_patch_node(dataset, node->id, "patch.selection.id");
      if (!id) return id.error();
      add(script::SelectCommand{std::move(*id)});
    } else {
      add(script::ClearCommand{script::ClearTarget::Selection});
    }
    return std::nullopt;
  }

  std::optional<PatchError> focus(ca::FocusPatch const& f) {
    if (auto const* n = std::get_if<ca::focus_patch::Neighborhood>(&f)) {
      if (n->hops < 1 || n->hops > 4) return invalid("hops is 1–4", "patch.focus.hops");
      auto id = check_patch_node(dataset, n->id, "patch.focus.id");
      if (!id) return id.error();
      script::Direction direction = script::Direction::Both;
      // On an undirected dataset the direction stays Both whatever was asked, and `out` or `in`
      // earns a warning instead of a refusal. On a directed one, Both is the initial value that
      // neither later branch changes.
      if (!dataset.directed()) {
        if (n->direction != ca::Direction::Both)
          plan.warnings.emplace_back(
              "the dataset is undirected: a neighbourhood `out`, `in` or `both` is the one neighbourhood of every "
              "edge at the node");
      } else if (n->direction == ca::Direction::Out) {
        direction = script::Direction::Out;
      } else if (n->direction == ca::Direction::In) {
        direction = script::Direction::In;
      }
      add(script::FocusCommand{direction, n->hops, std::move(*id)});
    } else if (auto const* p = std::get_if<ca::focus_patch::Path>(&f)) {
      auto from = check_patch_node(dataset, p->from, "patch.focus.from");
      if (!from) return from.error();
      auto to = check_patch_node(dataset, p->to, "patch.focus.to");
      if (!to) return to.error();
      add(script::PathCommand{std::move(*from), std::move(*to)});
    } else {
      add(script::ClearCommand{script::ClearTarget::Focus});
    }
    return std::nullopt;
  }

  // The order of these steps fixes the order of the commands in the plan and also which refusal is
  // reported when several parts are wrong: an unknown palette hides a bad layout_id. Moving a step
  // changes both.
  std::optional<PatchError> run(ca::ViewPatch const& patch) {
    if (patch.color)
      if (auto e = color(*patch.color)) return e;
    if (patch.size)
      if (auto e = size(*patch.size)) return e;
    if (patch.labels)
      if (auto e = labels(*patch.labels)) return e;
    if (patch.edges)
      if (auto e = edges(*patch.edges)) return e;
    if (patch.node_px) {
      if (auto e = check_range(*patch.node_px, 0.5f, 40.0f, "patch.node_px")) return e;
      add(script::NodePxCommand{*patch.node_px});
    }
    if (patch.filters)
      if (auto e = filters(*patch.filters)) return e;
    if (patch.layout_id)
      if (auto e = layout(*patch.layout_id)) return e;
    if (patch.selection)
      if (auto e = selection(*patch.selection)) return e;
    if (patch.focus)
      if (auto e = focus(*patch.focus)) return e;
    // Counts commands, not parts: a patch whose color part is present but has no setting in it
    // adds none and is refused here.
    if (plan.commands.empty()) return invalid("the patch changes nothing", "patch");
    return std::nullopt;
  }
};

// Measured on the whole dataset: the scope "full graph" with every edge.
bool measured_on_whole_dataset(analysis::Meta const& meta) {
  // An empty type list counts as no restriction. A `window` or `min_weight` alone makes the result
  // a scoped one, even when its scope text is "full graph".
  auto const& e = meta.edges;
  return meta.scope == "full graph" && (!e.types || e.types->empty()) && !e.window && !e.min_weight;
}

}  // namespace

std::optional<PatchError> check_patch_property(store::Dataset const& dataset, std::span<const std::string> hidden,
                                               std::string_view name, std::string_view field_path) {
  // Asked before the manifest lookup, so a name that field_refusal objects to gets that answer
  // whether or not the property exists.
  if (auto refused = field_refusal(dataset, hidden, name, field_path)) return refused;
  auto const& fields = dataset.manifest().nodes.fields;
  if (std::ranges::find(fields, name, &store::FieldDef::name) == fields.end())
    return invalid(fmt::format("no node property `{}`", name), field_path);
  return std::nullopt;
}

std::expected<std::string, PatchError> check_patch_node(store::Dataset const& dataset, std::string_view id,
                                                        std::string_view field_path) {
  if (!store::find_node_by_id(dataset, id))
    return std::unexpected(invalid(fmt::format("no node with ID `{}`", id), field_path));
  return std::string(id);
}

std::expected<std::string, PatchError> parse_layout_id(store::Dataset const& dataset, std::string_view handle,
                                                       std::string_view field_path, Withholding const& withholding) {
  constexpr std::string_view kPrefix = "lay_";
  // Looks for the first underscore after "lay_", so later underscores stay in the slot:
  // "lay_00000000000000ab_my_map" is cut at index 20 and gives "my_map". The middle part is not
  // examined by itself; the comparison of the whole handle with the current one covers it.
  const std::size_t cut = handle.starts_with(kPrefix) ? handle.find('_', kPrefix.size()) : std::string_view::npos;
  if (cut == std::string_view::npos)
    return std::unexpected(invalid(fmt::format("`{}` is not a layout_id", handle), field_path));
  const std::string slot(handle.substr(cut + 1));
  // An invalid slot name never becomes a path: it cannot be a stored slot.
  std::optional<std::string> current;
  if (store::is_valid_slot_name(slot)) current = layout_fingerprint(dataset, slot);
  auto not_stored = [&] {
    return refusal(ca::ErrorCode::MissingDependency, fmt::format("layout `{}` is not stored", slot),
                   std::string(field_path));
  };
  if (!current) return std::unexpected(not_stored());
  // Must stay ahead of the stale answer, whose message would confirm that the withheld layout is
  // stored. A handle equal to the current one passes this test even for a withheld layout.
  if (*current != handle && withholding.layout_named(slot)) return std::unexpected(not_stored());
  if (*current != handle)
    return std::unexpected(refusal(ca::ErrorCode::StaleInput,
                                   fmt::format("layout `{}` was recomputed since this handle was issued", slot),
                                   std::string(field_path)));
  return slot;
}

std::expected<std::string, PatchError> map_patch_source(store::Dataset const& dataset,
                                                        std::span<const std::string> hidden,
                                                        ca::ColumnRef const& source, std::string_view field_path,
                                                        bool view_is_subset, bool allow_context_result,
                                                        PatchPlan& plan) {
  // On an undirected dataset every direction, Total included, maps to "degree", so this returns
  // before the switch. On a directed one Total breaks out of the switch and reaches the refusal
  // below.
  if (auto const* degree = std::get_if<ca::column_ref::Degree>(&source)) {
    if (!dataset.directed()) {
      note_undirected_degree(plan);
      return std::string("degree");
    }
    switch (degree->direction) {
      case ca::DegreeDirection::In: return std::string("in-degree");
      case ca::DegreeDirection::Out: return std::string("out-degree");
      case ca::DegreeDirection::Total: break;
    }
    return std::unexpected(refusal(
        ca::ErrorCode::UnsupportedCapability,
        "the view maps in- or out-degree; for total degree run analysis `degree` and map its column",
        std::string(field_path)));
  }
  if (auto const* property = std::get_if<ca::column_ref::Property>(&source)) {
    if (auto e = check_patch_property(dataset, hidden, property->name, fmt::format("{}.name", field_path)))
      return std::unexpected(std::move(*e));
    return "prop:" + property->name;
  }
  auto const& ref = std::get<ca::column_ref::Result>(source);
  const Withholding withholding(dataset, std::vector<std::string>(hidden.begin(), hidden.end()));
  auto name = parse_result_id(dataset, ref.result_id, fmt::format("{}.result_id", field_path), withholding);
  if (!name) return std::unexpected(std::move(name.error()));
  auto meta = analysis::load_result_meta(dataset, *name);
  if (!meta) return std::unexpected(internal_error(meta.error()));
  // Needs the loaded metadata, so it cannot run earlier. It precedes the column and scope checks
  // because their messages would tell the caller about a withheld result.
  if (withholding.result(*meta))
    return std::unexpected(refusal(ca::ErrorCode::AccessDenied,
                                   "this result was computed from a field this profile withholds",
                                   fmt::format("{}.result_id", field_path)));
  // Without a column in the request the first one is taken. A result that has no columns leaves
  // the name empty, and the search below then refuses it.
  std::string column;
  if (ref.column) column = *ref.column;
  else if (!meta->columns.empty()) column = meta->columns.front().name;
  auto const it = std::ranges::find(meta->columns, column, &analysis::ColumnMeta::name);
  const std::string column_path = fmt::format("{}.column", field_path);
  if (it == meta->columns.end())
    return std::unexpected(invalid(fmt::format("result `{}` has no column `{}`", *name, column), column_path));
  if (it->entity != analysis::ColumnEntity::Node)
    return std::unexpected(invalid(fmt::format("`{}` is not a node column", column), column_path));
  // A whole-dataset result is accepted, with a warning only when the view is filtered. Any other
  // is refused unless allow_context_result is set, and is then accepted with a warning. The flag
  // lifts this one refusal and none of the others.
  if (measured_on_whole_dataset(*meta)) {
    if (view_is_subset)
      plan.warnings.push_back(
          fmt::format("`{}` was measured on the whole dataset; the view shows a filtered subset", *name));
  } else if (!allow_context_result) {
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::ScopeMismatch,
        fmt::format("result `{}` was computed on {} ({}); nodes outside that scope have no meaningful value in this view",
                    *name, meta->scope, analysis::describe_edge_selection(meta->edges)),
        false, std::string(field_path),
        "Restrict the view to the same scope first, or pass allow_context_result: true and say so when explaining "
        "the view."));
  } else {
    plan.warnings.push_back(fmt::format("`{}` is a scoped measurement ({}) shown on the whole view", *name, meta->scope));
  }
  // A status other than Completed only warns; the mapping still goes ahead.
  if (!std::holds_alternative<analysis::result_status::Completed>(meta->status))
    plan.warnings.push_back(
        fmt::format("`{}` is not a completed result ({})", *name, analysis::result_status_text(meta->status)));
  // Placed after the last refusal, so the list names only results that were really mapped.
  plan.results.push_back(*name);
  // Written as the window's own source list keys it: the primary (first)
  // column by the result's name alone, any other as name/column, so that the
  // Style panel finds the agent's choice among its own.
  if (it == meta->columns.begin()) return fmt::format("analysis:{}", *name);
  // Position decides the form, not whether the column was spelled out: for a result `r` with
  // columns score and rank, asking for score or for no column gives "analysis:r", and asking for
  // rank gives "analysis:r/rank".
  return fmt::format("analysis:{}/{}", *name, column);
}

std::expected<PatchPlan, PatchError> check_view_patch(store::Dataset const& dataset, ca::Profile const& profile,
                                                      ca::ViewPatch const& patch, PatchContext const& context,
                                                      bool allow_context_result) {
  Checker checker{dataset, profile, context, allow_context_result, {}};
  if (auto e = checker.run(patch)) return std::unexpected(std::move(*e));
  return std::move(checker.plan);
}

}  // namespace orbel::control
