/*
 * Turns the words of a command line into one typed command record, driven by the command table.
 * The table builds the CLI11 parser, guides prepare_words in checking and joining raw words before
 * that parser sees them, and gives the type by which read_value checks each result. The checked
 * values then pass by option id through Fields into read_record, which fills the record.
 * parse_command_line runs these steps in that order and stops at the first failure with a message
 * and exit status 2; help and version requests return text instead of a record.
 */
#include "cli/parse.hpp"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cli/command_table.hpp"
#include "cli/values.hpp"
#include "core/error.hpp"

namespace orbel::cli {
namespace {

// Begins with two line breaks so that a blank line separates it from the message in front.
constexpr std::string_view kMoreInfo = "\n\nFor more information, try '--help'.\n";

// One checked option value. Choice members are held by index; counts of
// machine-word width by their 64-bit value.
using Value = std::variant<std::monostate, bool, std::string, Path, std::vector<std::string>, std::uint64_t,
                           std::uint32_t, double, float, XyPair, std::uint8_t>;

// How messages name an option: a positional as `<VALUE>`, a flag by its long name alone, an option
// with a value as `--name <VALUE>`.
std::string display_name(OptionSpec const& o) {
  if (o.positional()) return fmt::format("<{}>", o.value_name);
  if (!o.takes_value()) return std::string(o.long_name);
  return fmt::format("{} <{}>", o.long_name, o.value_name);
}

std::string usage_error(std::string_view message) { return fmt::format("error: {}{}", message, kMoreInfo); }

// The raw text goes through lossy_utf8 because it may be the very bytes that failed the UTF-8
// check.
std::string invalid_value(OptionSpec const& o, std::string_view raw, std::string_view reason) {
  return usage_error(
      fmt::format("invalid value '{}' for '{}': {}", core::lossy_utf8(raw), display_name(o), reason));
}

constexpr std::string_view kNotNegative = "the value must not be negative";

bool is_unsigned(ValueType type) { return type == ValueType::U64 || type == ValueType::Usize || type == ValueType::U32; }

// "-5", "-0.5", "-.5": a number with a minus sign, not an option.
bool looks_negative(std::string_view word) {
  // This looks at the first two characters and leaves the rest to the value parser, so `-1s`
  // counts as negative. A lone `-` and `-inf` do not.
  return word.size() > 1 && word[0] == '-' && ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

// The result keeps the type T inside the variant. An F32 option must hold a float and an F64
// option a double, because Fields aborts when the held type differs from the one it asks for.
template <class T>
std::expected<Value, std::string> finite_float(OptionSpec const& o, std::string_view raw, ValueResult<T> r) {
  if (!r) return std::unexpected(invalid_value(o, raw, r.error()));
  // Every float option here means a finite quantity (a zoom, a weight, a
  // duration); infinities and NaN would travel silently into the command.
  if (!std::isfinite(*r)) return std::unexpected(invalid_value(o, raw, "expected a finite number"));
  // Both bounds are inclusive, and options without `ranged` skip the test.
  if (o.ranged && !(*r >= o.least && *r <= o.most))
    return std::unexpected(invalid_value(o, raw, fmt::format("expected a number from {} to {}", o.least, o.most)));
  return Value(*r);
}

// Checks one raw value against the option's value type.
std::expected<Value, std::string> read_value(OptionSpec const& o, std::string const& raw) {
  switch (o.type) {
    case ValueType::Flag:
      return Value(true);
    case ValueType::Text:
    case ValueType::TextList:
      // A list option comes through here one item at a time, so this yields a single string; the
      // caller gathers the vector.
      if (!is_valid_utf8(raw)) return std::unexpected(invalid_value(o, raw, "invalid UTF-8 was detected"));
      return Value(raw);
    case ValueType::Path:
      // An empty path, as from `--out=`, counts as a missing value. Other paths are taken as
      // given, without the UTF-8 check that text gets.
      if (raw.empty())
        return std::unexpected(
            usage_error(fmt::format("a value is required for '{}' but none was supplied", display_name(o))));
      return Value(Path(raw));
    case ValueType::U64:
    case ValueType::Usize: {
      // Tested before parsing so that `-5` is answered with the message about the sign instead of
      // the number parser's own.
      if (looks_negative(raw)) return std::unexpected(invalid_value(o, raw, kNotNegative));
      auto r = parse_u64_value(raw);
      if (!r) return std::unexpected(invalid_value(o, raw, r.error()));
      // U64 and Usize both store 64 bits; Fields::usize converts to size_t on reading.
      return Value(*r);
    }
    case ValueType::U32: {
      if (looks_negative(raw)) return std::unexpected(invalid_value(o, raw, kNotNegative));
      auto r = parse_u32_value(raw);
      if (!r) return std::unexpected(invalid_value(o, raw, r.error()));
      return Value(*r);
    }
    case ValueType::F64:
      return finite_float(o, raw, parse_f64_value(raw));
    case ValueType::F32:
      return finite_float(o, raw, parse_f32_value(raw));
    case ValueType::XyPair: {
      if (!is_valid_utf8(raw)) return std::unexpected(invalid_value(o, raw, "invalid UTF-8 was detected"));
      auto r = parse_xy_pair(raw);
      if (!r) return std::unexpected(invalid_value(o, raw, r.error()));
      return Value(*r);
    }
    case ValueType::Choice: {
      // The value kept is the member's index in the set, which Fields::choice casts straight to
      // the enum. The members must therefore stand in the same order as the enumerators.
      if (auto m = o.set->find(raw)) return Value(*m);
      std::string names;
      for (auto n : o.set->members) names += fmt::format("{}{}", names.empty() ? "" : ", ", n);
      return std::unexpected(usage_error(fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]",
                                                     core::lossy_utf8(raw), display_name(o), names)));
    }
  }
  // Reached just by a type that no case above handles, so a new ValueType needs its own case.
  std::abort();
}

// The values of one subcommand by option id, and the typed reading of each
// record field. Asking for an id the table does not declare, or with a type
// it was not declared with, is a fault in this file and aborts.
class Fields {
 public:
  // The command is held by reference and has to outlive this object; the values are owned.
  Fields(CommandSpec const& command, std::map<std::string_view, Value> values)
      : command_(command), values_(std::move(values)) {}

  // Set by the first required value found missing. It has meaning once read_record has run, and
  // the record must not be used when it is set.
  std::optional<std::string> const& error() const { return error_; }

  // The readers move the value out of the map, so each id should be read once; a second read of a
  // text or path would find a moved-from value.
  Path path(std::string_view id) { return required<Path>(id); }
  std::optional<Path> opt_path(std::string_view id) { return optional<Path>(id); }
  std::string text(std::string_view id) { return required<std::string>(id); }
  std::optional<std::string> opt_text(std::string_view id) { return optional<std::string>(id); }
  // An absent list reads as an empty one, so the record cannot tell the two apart.
  std::vector<std::string> list(std::string_view id) {
    auto v = optional<std::vector<std::string>>(id);
    return v ? std::move(*v) : std::vector<std::string>{};
  }
  bool flag(std::string_view id) { return optional<bool>(id).value_or(false); }
  std::uint64_t u64(std::string_view id) { return required<std::uint64_t>(id); }
  std::size_t usize(std::string_view id) { return static_cast<std::size_t>(required<std::uint64_t>(id)); }
  std::optional<std::size_t> opt_usize(std::string_view id) {
    auto v = optional<std::uint64_t>(id);
    return v ? std::optional<std::size_t>(static_cast<std::size_t>(*v)) : std::nullopt;
  }
  std::uint32_t u32(std::string_view id) { return required<std::uint32_t>(id); }
  std::optional<std::uint32_t> opt_u32(std::string_view id) { return optional<std::uint32_t>(id); }
  double f64(std::string_view id) { return required<double>(id); }
  std::optional<double> opt_f64(std::string_view id) { return optional<double>(id); }
  float f32(std::string_view id) { return required<float>(id); }
  std::optional<float> opt_f32(std::string_view id) { return optional<float>(id); }
  std::optional<XyPair> opt_xy(std::string_view id) { return optional<XyPair>(id); }
  template <class E>
  E choice(std::string_view id) {
    // The stored index becomes the enumerator with that value; nothing checks the range here,
    // since read_value stored an index found in the option's set.
    return static_cast<E>(required<std::uint8_t>(id));
  }
  template <class E>
  std::optional<E> opt_choice(std::string_view id) {
    auto v = optional<std::uint8_t>(id);
    return v ? std::optional<E>(static_cast<E>(*v)) : std::nullopt;
  }

 private:
  // Three outcomes: an id the table lacks aborts, a declared option without a value gives null,
  // anything else gives a pointer into the map.
  Value* find(std::string_view id) {
    bool declared = false;
    for (auto const& o : command_.options) declared = declared || o.id == id;
    if (!declared) std::abort();
    auto it = values_.find(id);
    return it == values_.end() || std::holds_alternative<std::monostate>(it->second) ? nullptr : &it->second;
  }

  template <class T>
  std::optional<T> optional(std::string_view id) {
    Value* v = find(id);
    if (!v) return std::nullopt;
    T* t = std::get_if<T>(v);
    // Asking with `u32` for an option declared U64, for example, ends here, because the variant
    // then holds 64 bits.
    if (!t) std::abort();
    return std::move(*t);
  }

  template <class T>
  T required(std::string_view id) {
    auto v = optional<T>(id);
    if (!v) {
      // Keeps the first missing id and returns an empty value, so that read_record can finish
      // building the record; the caller then checks error() and drops it.
      if (!error_) error_ = fmt::format("the following required argument was not provided: {}", id);
      return T{};
    }
    return std::move(*v);
  }

  CommandSpec const& command_;
  std::map<std::string_view, Value> values_;
  std::optional<std::string> error_;
};

// The records are filled by position, so the reads must follow the member order in
// cli/records.hpp. Two neighbours of one type, such as `nodes` and `edges`, could be swapped
// without a compile error. Braced lists evaluate from left to right, so the first missing value
// reported is the first in member order.
Cli read_record(std::string_view name, Fields& f) {
  if (name == "gpu-report") return GpuReport{};
  if (name == "generate")
    return Generate{f.opt_choice<ProfileArg>("profile"), f.choice<TopologyArg>("topology"), f.u64("nodes"),
                    f.u64("edges"), f.u64("seed"), f.u64("community_size"), f.flag("no_properties"),
                    f.flag("explicit_edge_ids"), f.choice<GenerateFormatArg>("format"), f.path("out"),
                    f.flag("force")};
  if (name == "import")
    return Import{f.path("input"), f.path("out"), f.flag("force"), f.opt_choice<ImportFormatArg>("format"),
                  f.flag("directed"), f.flag("undirected"), f.opt_text("delimiter"), f.flag("header"),
                  f.flag("no_header"), f.choice<JoinArg>("join"), f.flag("nodelink"), f.opt_text("edge_type"),
                  f.opt_text("weight"), f.opt_text("time"), f.opt_text("source"), f.opt_text("target"),
                  f.opt_text("decimal"), f.opt_text("thousands"), f.opt_text("null")};
  if (name == "preview") return Preview{f.path("file"), f.opt_text("delimiter")};
  if (name == "analyze")
    return Analyze{f.opt_path("dataset"), f.opt_text("only"), f.list("params"), f.opt_text("types"),
                   f.opt_text("window"), f.opt_f32("min_weight"), f.opt_text("scope"), f.opt_text("name"),
                   f.flag("list"), f.flag("experimental"), f.flag("force")};
  // The `opt_` reads let the command tell an option left out from one given. Plain reads such as
  // `seed` need the table to mark the option required or give it a default text.
  if (name == "layout")
    return Layout{f.path("dataset"),
                  f.opt_choice<LayoutAlgorithmArg>("algorithm"),
                  f.u64("seed"),
                  f.opt_text("weight"),
                  f.u32("skip_finest"),
                  f.flag("gpu"),
                  f.usize("gpu_min_nodes"),
                  f.opt_f64("level_work"),
                  f.opt_u32("gpu_iterations"),
                  f.opt_u32("epochs"),
                  f.opt_u32("negatives"),
                  f.opt_f64("exaggeration"),
                  f.choice<InitArg>("init"),
                  f.opt_usize("pivots"),
                  f.flag("deterministic"),
                  f.flag("strip_leaves"),
                  f.flag("strip_connectors"),
                  f.opt_text("leaf_order"),
                  f.opt_text("slot"),
                  f.opt_path("anchor_from"),
                  f.opt_text("anchor_slot"),
                  f.f64("anchor_weight"),
                  f.text("communities"),
                  f.flag("hyperbolic"),
                  f.opt_choice<RadialArg>("radial"),
                  f.opt_text("category_regions"),
                  f.f32("category_strength"),
                  f.choice<RepulsionArg>("repulsion"),
                  f.flag("force"),
                  f.opt_u32("width"),
                  f.opt_u32("height")};
  if (name == "layout-quality")
    return LayoutQuality{f.path("dataset"), f.opt_text("layout"), f.usize("sample"), f.u64("seed"),
                         f.usize("cap"),    f.text("metrics"),    f.opt_text("partition"),
                         f.usize("k"),      f.usize("pivots"),    f.opt_path("out")};
  if (name == "layouts") return Layouts{f.path("dataset"), f.opt_text("activate")};
  if (name == "import-positions") return ImportPositions{f.path("dataset"), f.path("csv"), f.text("slot")};
  if (name == "export-positions") return ExportPositions{f.path("dataset"), f.path("out"), f.opt_text("layout"), f.flag("force")};
  if (name == "export")
    return Export{f.path("dataset"),   f.path("out"),         f.opt_choice<ExportFormatArg>("format"),
                  f.opt_text("layout"), f.opt_text("color"),   f.opt_text("size"),
                  f.opt_text("analyses"), f.opt_text("types"), f.opt_text("window")};
  if (name == "similar")
    return Similar{f.path("dataset"), f.text("node"), f.usize("k"), f.text("groups"), f.flag("exact"), f.text("embedding")};
  if (name == "knn")
    return Knn{f.path("input"),  f.path("out"),
               f.text("vector"), f.opt_text("id"),
               f.usize("k"),     f.choice<MetricArg>("metric"),
               f.flag("no_layout"), f.flag("force")};
  if (name == "diff") return Diff{f.path("older"), f.path("newer"), f.opt_path("json")};
  if (name == "index") return Index{f.path("dataset"), f.opt_text("scope"), f.usize("m"), f.usize("ef")};
  if (name == "suggest") return Suggest{f.path("dataset"), f.text("node"), f.usize("k")};
  if (name == "share")
    return Share{f.path("dataset"),     f.path("out"),   f.text("scope"), f.opt_path("view"),
                 f.opt_path("script"),  f.usize("max"),  f.u32("width"),  f.u32("height"),
                 f.flag("force")};
  if (name == "snapshot")
    return Snapshot{f.path("dataset"), f.path("out"), f.u32("size"), f.flag("edges"), f.opt_text("layout")};
  if (name == "compose")
    return Compose{f.path("dataset"),     f.text("name"),           f.path("out"),        f.opt_path("from_view"),
                   f.opt_path("script"),  f.text("canvas"),         f.opt_text("preset"), f.opt_path("animation"),
                   f.opt_path("look"),    f.opt_text("mode"),       f.opt_f64("duration"), f.opt_text("time"),
                   f.opt_u32("width"),    f.opt_u32("height"),      f.opt_text("quality"), f.opt_f64("fps"),
                   f.opt_text("format"),  f.flag("keep_frames"),    f.flag("accept_current"),
                   f.flag("force")};
  if (name == "render")
    return Render{f.path("dataset"),       f.path("out"),
                  f.opt_path("view"),      f.opt_path("script"),
                  f.opt_choice<ImageFormatArg>("format"),
                  f.u32("width"),          f.u32("height"),
                  f.opt_text("color"),     f.opt_text("size"),
                  f.text("background"),    f.flag("no_legend"),
                  f.f64("zoom"),           f.opt_text("focus"),
                  f.opt_xy("center"),      f.opt_text("layout"),
                  f.opt_f32("node_px"),    f.opt_usize("node_budget"),
                  f.opt_usize("edge_budget"), f.opt_usize("agg_budget"),
                  f.opt_f32("group_width"), f.opt_f64("edge_fill")};
  // `algorithm` must have a value here, whereas `layout` reads the same option as optional.
  if (name == "bench")
    return Bench{f.opt_choice<ProfileArg>("profile"), f.u64("nodes"),     f.u64("edges"),
                 f.path("work"),                      f.path("out"),      f.flag("keep"),
                 f.flag("cpu_layout"),                f.choice<LayoutAlgorithmArg>("algorithm"),
                 f.flag("force")};
  if (name == "bench-view") return BenchView{f.path("dataset"), f.path("out"), f.opt_text("layout")};
  if (name == "info") return Info{f.path("dataset")};
  if (name == "verify") return Verify{f.path("dataset")};
  // A command in the table without a branch above aborts here, so a new table row needs one.
  std::abort();
}

std::string root_help() { return build_cli_command()->help(); }

// Looks at the raw words of one subcommand for what the parser would read
// differently from the table: a flag with an attached value, a value-taking
// option followed by a word that begins with a hyphen (taken as an option,
// except for options that accept such values, whose next word is attached).
std::expected<std::vector<std::string>, std::string> prepare_words(CommandSpec const& command,
                                                                   std::vector<std::string> words,
                                                                   std::size_t first) {
  // The words before `first`, the program and the subcommand, are copied without a look.
  std::vector<std::string> out(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first));
  for (std::size_t i = first; i < words.size(); ++i) {
    std::string const& w = words[i];
    // What follows `--` is positional by convention, so it is passed on untouched together with
    // the marker.
    if (w == "--") {
      out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
      break;
    }
    if (w.size() > 2 && w.starts_with("--")) {
      auto eq = w.find('=');
      // Without `=`, `eq` is npos and the name is the whole word; `--zoom=2` gives `--zoom`.
      std::string_view name = std::string_view(w).substr(0, eq);
      OptionSpec const* spec = nullptr;
      for (auto const& o : command.options)
        if (!o.positional() && o.long_name == name) spec = &o;
      // Named before the parser checks for missing arguments, which it would
      // report instead ("INPUT is required" for `knn --bogus`).
      if (!spec && name != "--help")
        return std::unexpected(usage_error(fmt::format("The following argument was not expected: {}", name)));
      // Refuses a flag such as `--force=yes`.
      if (spec && !spec->takes_value() && eq != std::string::npos)
        return std::unexpected(usage_error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                                       core::lossy_utf8(w.substr(eq + 1)), spec->long_name)));
      // Applies just when the value is a separate word; with `=` the parser already sees option
      // and value as one.
      if (spec && spec->takes_value() && eq == std::string::npos && i + 1 < words.size()) {
        std::string const& next = words[i + 1];
        // These options take whatever word comes next, even one shaped like an option. Joining
        // them as `--name=-x` keeps the parser from reading `-x` as an option, and the extra step
        // of `i` keeps this loop from checking it as one.
        if (spec->allow_hyphen_value) {
          out.push_back(w + "=" + next);
          ++i;
          continue;
        }
        // Refused here with the message about the sign, since the parser would take `-5` for an
        // option.
        if (is_unsigned(spec->type) && looks_negative(next))
          return std::unexpected(invalid_value(*spec, next, kNotNegative));
        // A negative number after a float option is its value (the option
        // itself says whether that value is allowed), as `--zoom=-0.5` is.
        // So is one after a text option (a time such as `-1s`, which the
        // command then reads and refuses in its own words).
        bool const texts = spec->type == ValueType::Text || spec->type == ValueType::TextList ||
                           spec->type == ValueType::XyPair;
        if ((spec->type == ValueType::F64 || spec->type == ValueType::F32 || texts) && looks_negative(next)) {
          out.push_back(w + "=" + next);
          ++i;
          continue;
        }
        // A lone `-` has size 1 and remains a possible value; `--` right after the option counts
        // as no value.
        if (next.size() > 1 && next.front() == '-')
          return std::unexpected(
              usage_error(fmt::format("a value is required for '{}' but none was supplied", display_name(*spec))));
      }
    }
    // Short options, positionals and values that were not joined pass through unchanged.
    out.push_back(w);
  }
  return out;
}

}  // namespace

// Builds a new parser from the table on each call. The options are not bound to variables;
// parse_command_line fetches their results by name after parsing.
std::unique_ptr<CLI::App> build_cli_command() {
  auto app = std::make_unique<CLI::App>(std::string(kRootAbout), std::string(kProgramName));
  app->require_subcommand(1);
  app->set_version_flag("-V,--version", fmt::format("{} {}", kProgramName, kVersionText));
  for (auto const& command : command_table()) {
    CLI::App* sub = app->add_subcommand(std::string(command.name), std::string(command.about));
    // Options by table id, needed for the conflicts below, which name each other by id and not by
    // command-line name.
    std::map<std::string_view, CLI::Option*> added;
    for (auto const& o : command.options) {
      std::string help(o.help);
      if (o.set) {
        std::string names;
        for (auto n : o.set->members) names += fmt::format("{}{}", names.empty() ? "" : ", ", n);
        help += fmt::format("{}[possible values: {}]", help.empty() ? "" : " ", names);
      }
      CLI::Option* opt = nullptr;
      if (o.positional()) {
        // A name without leading hyphens makes CLI11 treat the option as positional.
        opt = sub->add_option(std::string(o.value_name))->type_name("");
      } else if (!o.takes_value()) {
        opt = sub->add_flag(std::string(o.long_name));
      } else {
        opt = sub->add_option(std::string(o.long_name))->type_name(std::string(o.value_name));
        // One value per occurrence, with all occurrences gathered: `--x a --x b` gives {a, b},
        // while in `--x a b` the `b` is left for a positional.
        if (o.presence == Presence::List)
          opt->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      }
      // Passed as a description: an lvalue text would bind as the option's result variable.
      opt->description(help);
      if (o.presence == Presence::Required) opt->required();
      // This sets just the text shown in the help. The default takes effect in parse_command_line,
      // which reads `default_text` when the option was not given.
      if (o.presence == Presence::Defaulted) opt->default_str(std::string(o.default_text));
      // CLI11 leaves options of the empty group out of the help, yet still accepts them.
      if (o.hidden) opt->group("");
      added[o.id] = opt;
    }
    // A second pass, because an option may conflict with one declared after it. `at` throws if the
    // table names an id that the command does not have.
    for (auto const& o : command.options)
      if (!o.conflicts_with.empty()) added.at(o.id)->excludes(added.at(o.conflicts_with));
  }
  return app;
}

// Fills `cli` just on full success. Help and version requests put their text in `out`, failures
// put theirs in `err` with exit status 2, and both leave `cli` unset.
ParseOutcome parse_command_line(std::span<const std::string> args) {
  ParseOutcome outcome;
  if (args.size() <= 1) {
    // With no argument at all the help is shown, as an error.
    outcome.err = root_help();
    outcome.exit_status = 2;
    return outcome;
  }
  std::vector<std::string> words(args.begin(), args.end());

  // The parser's `help` subcommand: root help, or the help of one subcommand.
  if (words[1] == "help") {
    auto app = build_cli_command();
    if (words.size() == 2) {
      outcome.out = app->help();
    } else if (find_command(words[2]) && words.size() == 3) {
      outcome.out = app->get_subcommand(words[2])->help();
    } else {
      outcome.err = usage_error(fmt::format("unrecognized subcommand '{}'", core::lossy_utf8(words[2])));
      outcome.exit_status = 2;
      return outcome;
    }
    return outcome;
  }

  // A first word that is no command but begins with a hyphen goes on to the parser, which handles
  // root options such as `--version`.
  CommandSpec const* command = find_command(words[1]);
  if (!command && !words[1].starts_with("-")) {
    outcome.err = usage_error(fmt::format("unrecognized subcommand '{}'", core::lossy_utf8(words[1])));
    outcome.exit_status = 2;
    return outcome;
  }
  if (command) {
    // Index 2 is the first word after the program name and the subcommand. `words` is moved from
    // here and refilled on success.
    auto prepared = prepare_words(*command, std::move(words), 2);
    if (!prepared) {
      outcome.err = prepared.error();
      outcome.exit_status = 2;
      return outcome;
    }
    words = std::move(*prepared);
  }

  auto app = build_cli_command();
  // CLI11 takes a vector of arguments in reverse order, and `rend() - 1` leaves out the program
  // name: {prog, info, data} becomes {data, info}.
  std::vector<std::string> reversed(words.rbegin(), words.rend() - 1);
  try {
    app->parse(reversed);
  } catch (CLI::CallForHelp const&) {
    // CLI11 passes the request on to the subcommand it has parsed, so `info --help` shows the help
    // of `info`.
    outcome.out = app->help();
    return outcome;
  } catch (CLI::CallForAllHelp const&) {
    outcome.out = app->help("", CLI::AppFormatMode::All);
    return outcome;
  } catch (CLI::CallForVersion const&) {
    outcome.out = fmt::format("{} {}\n", kProgramName, kVersionText);
    return outcome;
  } catch (CLI::ParseError const& e) {
    std::string message = e.what();
    // Without a command, the required item that is missing is the subcommand itself, so CLI11's
    // wording is replaced; other parse errors keep theirs.
    if (!command && dynamic_cast<CLI::RequiredError const*>(&e))
      message = "a subcommand is required but one was not provided";
    outcome.err = usage_error(message);
    outcome.exit_status = 2;
    return outcome;
  }

  auto selected = app->get_subcommands();
  // Past this point `command` is not null and a subcommand was parsed, which the code below relies
  // on when it dereferences both.
  if (selected.empty() || !command) {
    outcome.err = usage_error("a subcommand is required but one was not provided");
    outcome.exit_status = 2;
    return outcome;
  }
  CLI::App* sub = selected.front();

  std::map<std::string_view, Value> values;
  for (auto const& o : command->options) {
    // Must match the names under which build_cli_command added the options, or get_option throws.
    std::string key = std::string(o.positional() ? o.value_name : o.long_name);
    CLI::Option* opt = sub->get_option(key);
    std::vector<std::string> raw = opt->results();
    std::size_t given = opt->count();
    // A flag given twice, for example, has a count of 2 and is refused here; list options may
    // repeat.
    if (o.presence != Presence::List && given > 1) {
      outcome.err = usage_error(fmt::format("the argument '{}' cannot be used multiple times", display_name(o)));
      outcome.exit_status = 2;
      return outcome;
    }
    if (!o.takes_value()) {
      // Flags are stored even when absent, as false, and do not go through read_value.
      values[o.id] = Value(given > 0);
      continue;
    }
    if (o.presence == Presence::List) {
      std::vector<std::string> items;
      for (auto const& r : raw) {
        auto v = read_value(o, r);
        if (!v) {
          outcome.err = v.error();
          outcome.exit_status = 2;
          return outcome;
        }
        // `get` relies on read_value having returned a string, which holds for the text types; an
        // item of another type would throw.
        items.push_back(std::get<std::string>(*v));
      }
      values[o.id] = Value(std::move(items));
      continue;
    }
    // An option left out without a default gets no entry, which Fields reads as absent.
    if (given == 0 && o.presence != Presence::Defaulted) continue;
    // The default text goes through the same read_value as typed input, so a default that breaks
    // the option's type or range is reported as an invalid value too.
    std::string text = given > 0 ? (raw.empty() ? std::string() : raw.front()) : std::string(o.default_text);
    auto v = read_value(o, text);
    if (!v) {
      outcome.err = v.error();
      outcome.exit_status = 2;
      return outcome;
    }
    values[o.id] = std::move(*v);
  }

  Fields fields(*command, std::move(values));
  // The record is built in full even when a required value is missing, so it must not leave this
  // function before error() has been checked.
  Cli cli = read_record(command->name, fields);
  if (fields.error()) {
    outcome.err = usage_error(*fields.error());
    outcome.exit_status = 2;
    return outcome;
  }
  outcome.cli = std::move(cli);
  return outcome;
}

}  // namespace orbel::cli
