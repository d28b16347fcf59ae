// The user's options met with the file: the missing-value words and number
// forms they allow, the delimiter they name against the one the file alone
// reads, and the endpoint columns --source and --target name.
#include <fmt/format.h>

#include <string>

#include "import/column_words.hpp"
#include "import/sniff/state.hpp"

namespace orbel::import::sniff {

namespace {

// The field a --source or --target names: a header name, else a 1-based
// number counted over the file's columns (an index column included).
std::expected<std::size_t, std::string> named_field(std::string_view flag, std::string const& given,
                                                    Dialect const& d) {
  if (d.header) {
    for (std::size_t k = 0; k < d.header->size(); ++k)
      if (column_name((*d.header)[k]) == given) return k;
  }
  if (auto n = canonical_int(given); n && *n >= 1) {
    auto k = static_cast<std::size_t>(*n - 1);
    std::size_t const shown = d.width + (d.index_column ? 1 : 0);
    if (k >= shown)
      return std::unexpected(fmt::format("{} {}: the file has {} columns", flag, given, shown));
    if (d.index_column) {
      if (k == 0) return std::unexpected(fmt::format("{} {}: column 1 is the row index", flag, given));
      --k;
    }
    return k;
  }
  if (!d.header) return std::unexpected(fmt::format("{} `{}`: the file has no header row to name it", flag, given));
  std::string names;
  for (auto const& cell : *d.header) names += (names.empty() ? "" : ", ") + column_name(cell);
  return std::unexpected(fmt::format("{} `{}`: no column has that name (the header has {})", flag, given, names));
}

// A delimiter as the ledger says it.
std::string_view delimiter_words(Delimiter d) {
  switch (d) {
    case Delimiter::Whitespace: return "runs of spaces and tabs";
    case Delimiter::Space: return "single spaces, two in a row holding an empty field";
    default: return delimiter_name(d);
  }
}

}  // namespace

std::expected<void, std::string> take_missing_words(SniffState& s) {
  Dialect& d = s.d;
  auto const& options = s.options;
  if (options.null_words) {
    d.null_words = *options.null_words;
    d.null_words_everywhere = true;
  } else {
    d.null_words.assign(std::begin(kMissingWords), std::end(kMissingWords));
  }
  return {};
}

// Numbers in any form the options allow (`4,85`, `5.780,31`, `7,7e-05`).
std::expected<void, std::string> take_number_forms(SniffState& s) {
  s.d.number_forms = s.options.number_forms;
  return {};
}

// The one place the user's delimiter meets the file's: it is taken as given,
// and the ledger says what the file alone would have read.
void match_delimiter_option(SniffState& s, std::size_t width) {
  Dialect scratch;
  auto const detected = detect_delimiter(s, scratch);
  Delimiter const given = *s.options.delimiter;
  std::string const asked = std::string(delimiter_name(given));
  std::string alone;
  if (!detected) alone = "no delimiter splits the file alike without it";
  else if (detected->first == given) alone = "the file reads so without it too";
  else
    alone = fmt::format("without it the file reads as {} delimited, {} columns", delimiter_name(detected->first),
                        detected->second);
  decide(s.d, "delimiter",
         fmt::format("the fields are split on {} ({} columns), as --delimiter {} gives; {}", delimiter_words(given),
                     width, asked, alone),
         "--delimiter");
}

std::expected<std::optional<std::pair<std::size_t, std::size_t>>, std::string> endpoints_from_options(
    SniffState const& s) {
  Dialect const& d = s.d;
  auto const& options = s.options;
  if (!options.source_column && !options.target_column) return std::nullopt;
  if (!options.source_column || !options.target_column)
    return std::unexpected(std::string("--source and --target name the endpoint columns together; give both"));
  if (d.dict_form)
    return std::unexpected(std::string(
        "--source and --target do not apply to lines of two IDs and an attribute dict (networkx's write_edgelist)"));
  auto src = named_field("--source", *options.source_column, d);
  if (!src) return std::unexpected(src.error());
  auto dst = named_field("--target", *options.target_column, d);
  if (!dst) return std::unexpected(dst.error());
  if (*src == *dst) return std::unexpected(fmt::format("--source and --target name the same column {}", *src + 1));
  return std::pair{*src, *dst};
}

}  // namespace orbel::import::sniff
