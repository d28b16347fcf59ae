// Text made safe for XML 1.0: forbidden characters and invalid UTF-8 become
// U+FFFD; clean text is handed back without a copy.

#include <gtest/gtest.h>

#include <string>

#include "core/xml_text.hpp"

namespace orbel::core {
namespace {

TEST(XmlSafeText, ReplacesForbiddenCharactersAndInvalidUtf8) {
  struct Case {
    std::string in, out;
  };
  std::string const r = "\xEF\xBF\xBD";
  for (auto const& [in, out] : {
           Case{"plain <text> & \"q\"", "plain <text> & \"q\""},
           Case{"tab\tline\nret\r", "tab\tline\nret\r"},
           Case{std::string("a\0b", 3), "a" + r + "b"},
           Case{"x\x01y\x0B\x0C\x1F", "x" + r + "y" + r + r + r},
           Case{"\xEF\xBF\xBE|\xEF\xBF\xBF", r + "|" + r},
           Case{"caf\xC3\xA9", "caf\xC3\xA9"},
           Case{"\xFF" "id", r + "id"},
           Case{"\xC3", r},
       }) {
    std::string scratch;
    EXPECT_EQ(xml_safe_text(in, scratch), out) << in;
  }
  std::string scratch;
  std::string const clean = "caf\xC3\xA9 ok";
  EXPECT_EQ(xml_safe_text(clean, scratch).data(), clean.data());
}

}  // namespace
}  // namespace orbel::core
