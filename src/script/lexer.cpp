#include "script/lexer.hpp"

#include <fmt/format.h>

#include "core/unicode_space.hpp"

namespace orbel::script {

std::string ScriptError::display() const { return fmt::format("at {}: {}", position, message); }

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  std::expected<std::vector<Statement>, ScriptError> run() {
    // Checked up front so that no part of a script with stray bytes is read.
    for (std::size_t i = 0; i < text_.size();) {
      char32_t cp = 0;
      std::size_t n = core::decode_utf8_at(text_, i, cp);
      if (n == 0) return std::unexpected(ScriptError{"invalid UTF-8", i});
      i += n;
    }
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n' || c == ';') {
        end_statement();
        ++pos_;
        continue;
      }
      char32_t cp = 0;
      std::size_t n = core::decode_utf8_at(text_, pos_, cp);
      if (core::is_unicode_white_space(cp)) {
        pos_ += n;
        continue;
      }
      if (c == '#') {
        if (is_colour_word_at(pos_) || (!current_.empty() && looks_like_a_colour_at(pos_))) {
          read_word();
        } else {
          skip_comment();
        }
      } else if (c == '"') {
        if (!read_quoted()) return std::unexpected(ScriptError{"unterminated quote", start_});
      } else {
        read_word();
      }
    }
    end_statement();
    return std::move(statements_);
  }

 private:
  void end_statement() {
    if (!current_.empty()) statements_.push_back(std::move(current_));
    current_.clear();
  }

  bool is_stop(std::size_t at, bool stop_at_hash) const {
    char c = text_[at];
    if (c == '"' || c == ';' || c == '\n' || (stop_at_hash && c == '#')) return true;
    char32_t cp = 0;
    std::size_t n = core::decode_utf8_at(text_, at, cp);
    return n != 0 && core::is_unicode_white_space(cp);
  }

  std::size_t char_len(std::size_t at) const {
    char32_t cp = 0;
    std::size_t n = core::decode_utf8_at(text_, at, cp);
    return n == 0 ? 1 : n;
  }

  // The word after the "#" at `at` runs to white space, a quote, "#" or ";".
  bool is_colour_word_at(std::size_t at) const {
    std::size_t end = at + 1;
    while (end < text_.size() && !is_stop(end, true)) end += char_len(end);
    std::size_t len = end - at - 1;
    if (len != 3 && len != 6) return false;
    for (std::size_t i = at + 1; i < end; ++i)
      if (!is_hex_digit(text_[i])) return false;
    return true;
  }

  // Where an argument may stand (after a command's word), "#" directly
  // followed by a short run of letters and digits that starts with a hex
  // digit is a colour, even a mistyped one (`#12345g`): read as a comment it
  // would leave the command an argument short, and the message would name
  // none. "# note" and "#note" stay comments.
  bool looks_like_a_colour_at(std::size_t at) const {
    std::size_t end = at + 1;
    while (end < text_.size() && !is_stop(end, true)) end += char_len(end);
    std::size_t const len = end - at - 1;
    if (len == 0 || len > 8 || !is_hex_digit(text_[at + 1])) return false;
    for (std::size_t i = at + 1; i < end; ++i) {
      char const ch = text_[i];
      if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return false;
    }
    return true;
  }

  void skip_comment() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

  // A word token: a "#" right after "=" stays in the word (color=#e8553f).
  // A word may itself begin with "#" (a colour), which is taken as its first
  // character.
  void read_word() {
    std::size_t start = pos_;
    pos_ += char_len(pos_);
    while (pos_ < text_.size()) {
      if (text_[pos_] == '#' && text_[pos_ - 1] == '=') {
        ++pos_;
        continue;
      }
      if (is_stop(pos_, true)) break;
      pos_ += char_len(pos_);
    }
    current_.push_back(ScriptToken{start, std::string(text_.substr(start, pos_ - start))});
  }

  bool read_quoted() {
    start_ = pos_;
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        current_.push_back(ScriptToken{start_, std::move(out)});
        return true;
      }
      if (c == '\\' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\')) {
        out.push_back(text_[pos_ + 1]);
        pos_ += 2;
        continue;
      }
      out.push_back(c);
      ++pos_;
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  Statement current_;
  std::vector<Statement> statements_;
};

}  // namespace

std::expected<std::vector<Statement>, ScriptError> tokenize_script(std::string_view text) {
  return Tokenizer(text).run();
}

}  // namespace orbel::script
