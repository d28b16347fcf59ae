#include "core/json/codec.hpp"

#include <fmt/format.h>

namespace orbel::json {

Found found_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return Found::null();
    case Value::Kind::Bool: return Found::of_bool(*v.as_bool());
    case Value::Kind::Unsigned: return Found::of_unsigned(*v.as_unsigned());
    case Value::Kind::Signed: return Found::of_signed(*v.as_signed());
    case Value::Kind::Float: return Found::of_float(*v.as_float());
    case Value::Kind::String: return Found::of_string(*v.as_string());
    case Value::Kind::Array: return Found::array();
    case Value::Kind::Object: return Found::object();
  }
  return Found::null();
}

bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) n = 1;
    else if (c == 0xe0) { n = 2; lo = 0xa0; }
    else if (c == 0xed) { n = 2; hi = 0x9f; }
    else if (c >= 0xe1 && c <= 0xef) n = 2;
    else if (c == 0xf0) { n = 3; lo = 0x90; }
    else if (c == 0xf4) { n = 3; hi = 0x8f; }
    else if (c >= 0xf1 && c <= 0xf3) n = 3;
    else return false;
    if (end - p <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xbf) return false;
    p += n + 1;
  }
  return true;
}

namespace detail {
std::string array_of_length(std::size_t n) { return fmt::format("an array of length {}", n); }
}  // namespace detail

}  // namespace orbel::json
