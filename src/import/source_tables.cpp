/*
 * Profiles sampled columns, tests field bytes for UTF-8 and builds the provenance entries of
 * source files. A profile takes one pass over the cells: nulls and empty texts are only counted,
 * and a single misfit among the rest rules a type out. The integer and float tests behind this
 * judge the form of a text without converting it. No state is kept between calls.
 */
#include "import/source_tables.hpp"

#include <sys/stat.h>

#include <limits>
#include <unordered_set>

#include "core/error.hpp"
#include "import/text.hpp"

namespace orbel::import {

bool is_valid_utf8_field(std::string_view bytes) { return detail::is_valid_utf8(bytes); }

std::string invalid_utf8_field_message(std::string_view header_name) {
  std::string m = "field `";
  m.append(header_name).append("` is not valid UTF-8");
  return m;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `b` must already be lower case, since only `a` is folded.
bool iequals(std::string_view a, std::string_view b) { return detail::ascii_lower(a) == b; }

}  // namespace

bool is_profile_integer(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  std::string_view digits = s.substr(i);
  if (digits.empty()) return false;
  for (char c : digits)
    if (!is_digit(c)) return false;
  // "0" (with or without a sign) is fine; "007" is not an integer text.
  if (digits.size() > 1 && digits[0] == '0') return false;
  // Fits in a signed 64-bit integer: compare magnitudes as digit strings.
  std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  // With no leading zeros left, fewer digits mean a smaller number, and texts of equal length
  // compare in numeric order. So 9223372036854775808 is refused, yet the same digits after a minus
  // sign are accepted.
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

bool is_profile_float(std::string_view s) {
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
  std::string_view rest = s.substr(i);
  if (iequals(rest, "inf") || iequals(rest, "infinity") || iequals(rest, "nan")) return true;
  std::size_t j = 0, mantissa_digits = 0;
  while (j < rest.size() && is_digit(rest[j])) ++j, ++mantissa_digits;
  if (j < rest.size() && rest[j] == '.') {
    ++j;
    while (j < rest.size() && is_digit(rest[j])) ++j, ++mantissa_digits;
  }
  // Digits on either side of the point will do: "5." and ".5" pass, while "." and "e5" fail here.
  if (mantissa_digits == 0) return false;
  if (j < rest.size() && (rest[j] == 'e' || rest[j] == 'E')) {
    ++j;
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < rest.size() && is_digit(rest[j])) ++j, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return j == rest.size();
}

ColumnProfile profile_column(std::string name, std::span<const std::optional<std::string>> cells) {
  ColumnProfile p;
  p.name = std::move(name);
  // Holds views into `cells`, which outlive this set.
  std::unordered_set<std::string_view> distinct;
  bool all_bool = true, all_int = true, all_float = true;
  std::uint64_t present = 0;
  for (auto const& cell : cells) {
    if (!cell) {
      ++p.nulls;
      continue;
    }
    if (cell->empty()) {
      ++p.empties;
      continue;
    }
    ++present;
    std::string_view v = *cell;
    distinct.insert(v);
    // The first non-empty texts in order, repeats included.
    if (p.examples.size() < kProfileExamples) p.examples.emplace_back(v);
    if (all_bool && v != "true" && v != "false") all_bool = false;
    if (all_int && !is_profile_integer(v)) all_int = false;
    if (all_float && !is_profile_float(v)) all_float = false;
  }
  p.distinct = distinct.size();
  std::uint64_t d = p.distinct;
  // With no text present all three flags are still true, so that case comes first. An integer text
  // is also a float text, so int64 is tested before float64. For plain words, 11 texts with 2
  // distinct values are categorical (11 > 10), while 10 such texts are utf8.
  if (present == 0) p.type = "utf8";
  else if (all_bool) p.type = "bool";
  else if (all_int) p.type = "int64";
  else if (all_float) p.type = "float64";
  // 0.2 x n > d, in integers: n > 5 d.
  else if (d >= 1 && d <= kProfileCategoryLimit && present > 5 * d) p.type = "categorical";
  else p.type = "utf8";
  return p;
}

std::vector<ColumnProfile> profile_columns(std::span<const ColumnSample> columns) {
  std::vector<ColumnProfile> out;
  out.reserve(columns.size());
  for (auto const& c : columns) out.push_back(profile_column(c.name, c.cells));
  return out;
}

std::vector<store::SourceFile> source_file_records(std::span<const std::filesystem::path> paths,
                                                 std::optional<SpooledSource> const& spooled) {
  std::vector<store::SourceFile> out;
  out.reserve(paths.size());
  for (auto const& path : paths) {
    store::SourceFile f;
    f.path = core::path_text(path);
    // A one-pass input's copy: the input's name, and no time of its own.
    const bool copy = spooled && spooled->copy == path;
    if (copy) f.path = spooled->shown;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      f.bytes = static_cast<std::uint64_t>(st.st_size);
      // A copy keeps its size but not its time, which would only tell when the copying was done. A
      // time before 1970 is left out too, as the cast is to an unsigned number.
      if (!copy && st.st_mtim.tv_sec >= 0) f.modified_unix = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace orbel::import
