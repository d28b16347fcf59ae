#pragma once
// A table row of the view record reading tests: a text and the exact message
// with its position, or empty when the text reads.

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "core/json/json.hpp"

namespace orbel::viewmodel::testing {

struct Case {
  std::string_view text;
  std::string_view message;  // empty: reads
};

template <class T>
void expect_cases(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = json::read<T>(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << r.error().display();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), c.message);
    }
  }
}

}  // namespace orbel::viewmodel::testing
