/*
 * Turns preset text into a Preset, and a Preset plus values into commands. Parsing sorts lines by
 * their first character: '#' lines set the metadata, the rest are joined into the body.
 * Instantiation first pairs each declared parameter with a value, then rebuilds the body token by
 * token, and hands the finished text to parse_script. Both steps stop at the first failure and
 * return only a message. They share no state beyond the Preset, and most helpers pass views into
 * the caller's strings rather than copies.
 */
#include "script/preset.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/unicode_space.hpp"
#include "script/literals.hpp"
#include "script/parser.hpp"

namespace orbel::script {
namespace {

// Lines at '\n', a '\r' right before it dropped too; a final '\n' starts no
// empty line, so "" has no lines at all.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Words separated by runs of Unicode white space; bytes that are not UTF-8
// count as word content.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // npos means no word is open; otherwise this is the byte offset where the current word began.
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t n = core::decode_utf8_at(text, i, cp);
    bool space = n != 0 && core::is_unicode_white_space(cp);
    // A decoded length of 0 marks a malformed byte. Stepping over that one byte keeps the loop
    // advancing and leaves it inside the word.
    if (n == 0) n = 1;
    if (space) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += n;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

// Changes the text only on a match, so the else-if chain in parse_preset can try one prefix after
// another on the same view.
bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

std::expected<PresetParam, std::string> parse_param(std::string_view rest) {
  // Only the first colon separates, so help may contain more: "src node: e.g. a:b" gives name
  // "src", kind Node and help "e.g. a:b".
  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::unexpected("`# param` needs `name kind: help`");
  std::vector<std::string_view> words = split_words(rest.substr(0, colon));
  if (words.empty()) return std::unexpected("`# param` needs a name");
  PresetParam param;
  param.name = std::string(words[0]);
  // Without a second word the kind keeps its default, Text.
  if (words.size() > 1) {
    std::string_view kind = words[1];
    if (kind == "node") {
      param.kind = PresetParamKind::Node;
    } else if (kind == "text") {
      param.kind = PresetParamKind::Text;
    } else if (kind == "bundle") {
      param.kind = PresetParamKind::Bundle;
    } else {
      return std::unexpected(fmt::format("unknown parameter kind `{}`", kind));
    }
  }
  param.help = std::string(core::trim_unicode_white_space(rest.substr(colon + 1)));
  return param;
}

// Fills the placeholders of one token in a single left-to-right pass, trying
// the longest names first at each '$'. Inserted values are never searched
// again, so a '$' inside a value stays and refuses the token.
std::string fill_token(std::string_view token,
                       std::vector<std::pair<std::string_view, std::string_view>> const& by_length) {
  std::string out;
  std::size_t i = 0;
  while (i < token.size()) {
    if (token[i] == '$') {
      std::string_view after = token.substr(i + 1);
      auto hit = std::find_if(by_length.begin(), by_length.end(),
                              [&](auto const& pair) { return after.starts_with(pair.first); });
      if (hit != by_length.end()) {
        // With a=1 and ab=2, "x$abc" becomes "x2c": the longer name "ab" matches first, and
        // scanning resumes at "c", after the inserted value.
        out += hit->second;
        i += 1 + hit->first.size();
        continue;
      }
    }
    out.push_back(token[i]);
    ++i;
  }
  return out;
}

}  // namespace

std::expected<Preset, std::string> parse_preset(std::string_view text) {
  Preset preset;
  std::vector<std::string_view> body;
  for (std::string_view line : split_lines(text)) {
    // The '#' must be the very first character. An indented one makes a body line, while header
    // lines are accepted even between body lines.
    if (line.empty() || line.front() != '#') {
      body.push_back(line);
      continue;
    }
    std::string_view h = core::trim_unicode_white_space(line.substr(1));
    if (take_prefix(h, "preset:")) {
      preset.id = std::string(core::trim_unicode_white_space(h));
    } else if (take_prefix(h, "title:")) {
      preset.title = std::string(core::trim_unicode_white_space(h));
    } else if (take_prefix(h, "question:")) {
      preset.question = std::string(core::trim_unicode_white_space(h));
    } else if (take_prefix(h, "param ")) {
      auto param = parse_param(h);
      if (!param) return std::unexpected(std::move(param.error()));
      preset.params.push_back(std::move(*param));
    }
    // Any other header line is a comment.
  }
  // Checked after the loop because the id may come on any line. A "preset:" with nothing but white
  // space after it fails here too.
  if (preset.id.empty()) return std::unexpected("a preset needs `# preset: <id>`");
  if (preset.title.empty()) preset.title = preset.id;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i > 0) preset.body.push_back('\n');
    preset.body += body[i];
  }
  return preset;
}

std::expected<std::vector<ScriptCommand>, std::string> instantiate_preset(
    Preset const& preset, std::vector<std::pair<std::string, std::string>> const& values) {
  // Holds views into the preset's names and the caller's values, so both must stay unchanged until
  // the tokens are filled.
  std::vector<std::pair<std::string_view, std::string_view>> filled;
  filled.reserve(preset.params.size());
  for (PresetParam const& param : preset.params) {
    auto found = std::find_if(values.begin(), values.end(), [&](auto const& pair) { return pair.first == param.name; });
    // An empty value counts as missing, and a declared parameter needs a value even if the body
    // never uses it.
    if (found == values.end() || found->second.empty()) {
      return std::unexpected(fmt::format("`{}` needs a value for `{}`", preset.id, param.name));
    }
    filled.emplace_back(param.name, found->second);
  }
  // Longest names first, so that $ab is filled before $a could match it.
  std::stable_sort(filled.begin(), filled.end(),
                   [](auto const& a, auto const& b) { return a.first.size() > b.first.size(); });

  std::string script;
  bool first_line = true;
  for (std::string_view line : split_lines(preset.body)) {
    // A newline goes between lines even when one is blank, so each command stays on the same row
    // as in the body.
    if (!first_line) script.push_back('\n');
    first_line = false;
    bool first_token = true;
    for (std::string_view token : split_words(line)) {
      if (!first_token) script.push_back(' ');
      first_token = false;
      // Tokens without '$' are copied as written, so quotes typed in the body still act as script
      // syntax.
      if (token.find('$') == std::string_view::npos) {
        script += token;
        continue;
      }
      std::string result = fill_token(token, filled);
      if (result.find('$') != std::string::npos) {
        return std::unexpected(fmt::format("undeclared parameter in `{}`", token));
      }
      // Quoting covers the whole filled token, not just the value: "k=$a" with a set to "b c" is
      // passed on as "k=b c".
      script += quote_if_needed(result);
    }
  }
  auto commands = parse_script(script);
  if (!commands) return std::unexpected(commands.error().display());
  return std::move(*commands);
}

}  // namespace orbel::script
