/*
 * Checks the error type shared by the core code and two helpers that return it. It covers the text
 * shown for an error, the byte count of an array with its overflow limit, and the macro that
 * passes a failed Result on to the caller.
 */
#include "core/error.hpp"
#include "core/try.hpp"

#include <gtest/gtest.h>

namespace orbel::core {
namespace {

TEST(CoreError, DisplayTextsPerKind) {
  struct Case {
    CoreError err;
    const char* text;
  } cases[] = {
      {CoreError::io_at("/data/b/manifest.json", SystemError{2}),
       "I/O error at /data/b/manifest.json: No such file or directory (os error 2)"},
      {CoreError::io(SystemError{13}), "I/O error: Permission denied (os error 13)"},
      {CoreError::format("bad magic"), "format error: bad magic"},
      {CoreError::validation("x"), "validation error: x"},
      {CoreError::limit("x"), "limit exceeded: x"},
      {CoreError::admission("x"), "admission refused: x"},
      {CoreError::cancelled(), "cancelled"},
      {CoreError::writer_busy("x"), "writer busy: x"},
      {CoreError::unsupported("x"), "unsupported: x"},
      {CoreError::message("x"), "x"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.err.display(), c.text);
}

TEST(CoreError, PathWithInvalidUtf8IsShownLossily) {
  // The literal is split because a hex escape takes every hex digit after it, so the "b" would
  // join \xff. The invalid byte comes out as U+FFFD, the bytes EF BF BD.
  auto e = CoreError::io_at(std::string("/tmp/a\xff" "b"), SystemError{2});
  EXPECT_EQ(e.text(), "/tmp/a\xEF\xBF\xBD" "b");
  EXPECT_EQ(e.display_without_cause(), "I/O error at /tmp/a\xEF\xBF\xBD" "b");
}

TEST(CoreError, CheckedArrayBytes) {
  EXPECT_EQ(*checked_array_bytes(0, 123, "array"), 0u);
  // The largest count that fits: (2^61 - 1) x 8 = 2^64 - 8. One element more gives 2^64, which is
  // refused.
  EXPECT_EQ(*checked_array_bytes((1ull << 61) - 1, 8, "array"), 18446744073709551608ull);
  auto over = checked_array_bytes(1ull << 61, 8, "array file");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "limit exceeded: array file: 2305843009213693952 x 8 overflows u64");
}

Result<int> twice(Result<int> in) {
  // On success v takes the value; on an error the macro returns it from this function, so the
  // doubling is never reached.
  ORBEL_TRY(int v, std::move(in));
  return v * 2;
}

TEST(CoreError, TryPropagates) {
  EXPECT_EQ(*twice(21), 42);
  auto e = twice(std::unexpected(CoreError::cancelled()));
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is(CoreError::Kind::Cancelled));
}

}  // namespace
}  // namespace orbel::core
