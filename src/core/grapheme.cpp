#include "core/grapheme.hpp"

#include <utf8proc.h>

#include "core/unicode_space.hpp"

namespace orbel::core {

namespace {

// Canonical combining class 9 joins the next letter where it stacks or fuses
// consonants: the viramas of the Brahmic scripts, Khmer's coeng, Myanmar's
// stacker. Myanmar's asat and the Tamil pulli kill a consonant visibly and
// end the syllable.
bool is_linker(char32_t c) {
  if (c == 0x103A || c == 0x0BCD) return false;
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class == 9;
}

bool is_letter(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

// Appends to `ends` the position before `cp` when a cluster ends there.
class ClusterWalk {
 public:
  void next(char32_t cp, std::size_t at, std::vector<std::size_t>& ends) {
    if (started_) {
      bool const breaks = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev_),
                                                           static_cast<utf8proc_int32_t>(cp), &state_);
      if (breaks && !(linked_ && is_letter(cp))) ends.push_back(at);
    }
    // Whether the cluster ends in a linker (marks and joiners after it
    // skipped), so that the letter after it joins it.
    if (is_linker(cp)) linked_ = true;
    else if (cp != 0x200D && utf8proc_category(static_cast<utf8proc_int32_t>(cp)) != UTF8PROC_CATEGORY_MN)
      linked_ = false;
    prev_ = cp;
    started_ = true;
  }

 private:
  utf8proc_int32_t state_ = 0;
  char32_t prev_ = 0;
  bool linked_ = false;
  bool started_ = false;
};

}  // namespace

std::optional<std::vector<std::size_t>> grapheme_ends(std::string_view text) {
  std::vector<std::size_t> ends;
  ClusterWalk walk;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t const len = decode_utf8_at(text, i, cp);
    if (len == 0) return std::nullopt;
    walk.next(cp, i, ends);
    i += len;
  }
  if (!text.empty()) ends.push_back(text.size());
  return ends;
}

std::vector<std::size_t> cut_points(std::string_view text) {
  if (auto ends = grapheme_ends(text)) return std::move(*ends);
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t const len = decode_utf8_at(text, i, cp);
    i += len == 0 ? 1 : len;
    ends.push_back(i);
  }
  return ends;
}

std::vector<std::size_t> grapheme_ends(std::u32string_view text) {
  std::vector<std::size_t> ends;
  ClusterWalk walk;
  for (std::size_t i = 0; i < text.size(); ++i) walk.next(text[i], i, ends);
  if (!text.empty()) ends.push_back(text.size());
  return ends;
}

}  // namespace orbel::core
