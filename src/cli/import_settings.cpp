/*
 * Turns the parsed arguments of the import command into one ImportSettings value, or into the
 * first error met. import_settings starts from that struct's defaults and overwrites only what an
 * option asks for, so an absent option leaves its default in force. The texts of --weight and
 * --time go through their own parsers, whose errors are passed on unchanged. --decimal and
 * --thousands both narrow the one number_forms set, so a form must satisfy both to remain.
 */
#include "cli/import_settings.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/preview_report.hpp"

namespace orbel::cli {
namespace {

import::SourceKind source_kind_of(ImportFormatArg format) {
  switch (format) {
    case ImportFormatArg::EdgeList: return import::SourceKind::EdgeList;
    case ImportFormatArg::Graphml: return import::SourceKind::GraphMl;
    case ImportFormatArg::Gexf: return import::SourceKind::Gexf;
    case ImportFormatArg::Gml: return import::SourceKind::Gml;
    case ImportFormatArg::Pajek: return import::SourceKind::Pajek;
    case ImportFormatArg::NodeLink: return import::SourceKind::NodeLinkJson;
    case ImportFormatArg::TableSet: return import::SourceKind::TableSet;
  }
  // Reached only by a value outside the cases above; the switch has no default, so a compiler can
  // warn when a new format is not handled.
  return import::SourceKind::EdgeList;
}

}  // namespace

std::expected<store::WeightDecl, CommandError> parse_weight_option(std::string const& text) {
  // Only the first colon splits, so a field name cannot contain one: "a:b:c" gives the field "a"
  // and the kind "b:c", which is then looked up whole.
  auto colon = text.find(':');
  if (colon == std::string::npos) return std::unexpected(error_from_static_msg("--weight takes `field:kind`"));
  std::string kind = text.substr(colon + 1);
  auto k = store::weight_kind_from_text(kind);
  if (!k) return std::unexpected(error_from_format("unknown weight kind `{}`", kind));
  return store::WeightDecl{text.substr(0, colon), *k};
}

std::expected<store::TimeDecl, CommandError> parse_time_option(std::string const& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Each pass pushes one part, even an empty one, so parts is never empty and a trailing colon
  // gives an empty last part. "a:b:c" gives "a", "b" and "c"; a text without a colon gives a
  // single part and is refused below.
  while (true) {
    auto colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 2 && parts.size() != 3)
    return std::unexpected(error_from_static_msg("--time takes `start[:end]:semantics`"));
  // The semantics is the last part in both forms, which is why the number of parts is checked
  // first.
  auto semantics = store::time_semantics_from_text(parts.back());
  if (!semantics) return std::unexpected(error_from_format("unknown time semantics `{}`", parts.back()));
  store::TimeDecl decl;
  decl.start = parts[0];
  // With two parts the middle one is absent and end keeps its default.
  if (parts.size() == 3) decl.end = parts[1];
  decl.semantics = *semantics;
  return decl;
}

std::expected<ImportSettings, CommandError> import_settings(Import const& args) {
  ImportSettings s;
  if (args.weight) {
    auto w = parse_weight_option(*args.weight);
    if (!w) return std::unexpected(std::move(w).error());
    s.weight = std::move(*w);
  }
  if (args.time) {
    auto t = parse_time_option(*args.time);
    if (!t) return std::unexpected(std::move(t).error());
    s.time = std::move(*t);
  }
  // Called even without --delimiter, so the parser handles the absent option itself; the test
  // below is for a failure, not for absence.
  auto delimiter = parse_delimiter_option(args.delimiter);
  if (!delimiter) return std::unexpected(std::move(delimiter).error());
  s.delimiter = *delimiter;
  if (args.decimal) {
    if (*args.decimal != "point" && *args.decimal != "comma")
      return std::unexpected(error_from_format("--decimal `{}`: use point or comma", *args.decimal));
    // Intersecting, rather than assigning, lets this choice and the one from --thousands combine
    // in either order.
    s.number_forms &= import::forms_of_mark(*args.decimal == "point" ? import::DecimalMark::Point
                                                                      : import::DecimalMark::Comma);
  }
  if (args.thousands) {
    // The separator given, or none: a value without groups reads in every form.
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"none", ""}, {"point", "."}, {"comma", ","}, {"apostrophe", "'"}, {"space", " "}};
    // Either the name or the character itself is accepted, so "comma" and "," choose the same
    // entry. The check for an empty separator keeps an empty argument from matching "none"; it is
    // refused instead.
    auto const it = std::find_if(std::begin(kNames), std::end(kNames),
                                 [&](auto const& n) { return n.first == *args.thousands || (!n.second.empty() && n.second == *args.thousands); });
    if (it == std::end(kNames))
      return std::unexpected(
          error_from_format("--thousands `{}`: use none, point, comma, apostrophe or space", *args.thousands));
    import::FormSet grouped = 0;
    // Both decimal marks are covered because --decimal may be absent. The ungrouped form is added
    // for each, and a point or comma separator adds groups only under the opposite mark: "comma"
    // allows groups with a decimal point, but leaves a decimal comma ungrouped. An apostrophe or a
    // space works with either mark.
    for (auto mark : {import::DecimalMark::Point, import::DecimalMark::Comma}) {
      grouped |= import::form_bit({mark, import::DigitGroups::None});
      auto const other = mark == import::DecimalMark::Point ? std::string_view(",") : std::string_view(".");
      if (it->second == other) grouped |= import::form_bit({mark, import::DigitGroups::OtherMark});
      if (it->second == "'") grouped |= import::form_bit({mark, import::DigitGroups::Apostrophe});
      if (it->second == " ") grouped |= import::form_bit({mark, import::DigitGroups::Space});
    }
    s.number_forms &= grouped;
  }
  if (args.null) {
    // Comma-separated words, each trimmed; an empty list leaves only the
    // empty cell missing.
    std::vector<std::string> words;
    std::string_view rest = *args.null;
    for (;;) {
      auto const comma = rest.find(',');
      // Without a further comma, the count is npos and substr takes all that remains. Only spaces
      // are trimmed, not tabs.
      std::string_view word = rest.substr(0, comma);
      while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
      while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
      // Blank items are dropped, so "NA, ,null" gives "NA" and "null". Each word is copied into
      // its own string, since word only views the argument.
      if (!word.empty()) words.emplace_back(word);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // Set even when words is empty, which keeps a given but empty --null distinct from an absent
    // one.
    s.null_words = std::move(words);
  }
  s.edge_type = args.edge_type;
  // The parser refuses --directed with --undirected and --header with
  // --no-header, so at most one of each pair is set here.
  if (args.directed) s.directed = true;
  else if (args.undirected) s.directed = false;
  if (args.header) s.header = import::HeaderOption::Yes;
  else if (args.no_header) s.header = import::HeaderOption::No;
  // --nodelink wins over --format when both are set; with neither, kind stays empty and the input
  // is detected.
  if (args.nodelink) s.kind = import::SourceKind::NodeLinkJson;
  else if (args.format) s.kind = source_kind_of(*args.format);
  return s;
}

}  // namespace orbel::cli
