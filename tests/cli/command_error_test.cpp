/*
 * Checks, by exact string comparison, the report text built from a command error and its causes,
 * and the exit status and output that follow from an outcome. The errors are either the program's
 * own, converted to a CommandError, or chains of Link objects made by hand. Where no backtrace is
 * wanted, the error passes through `quiet` first; the backtrace test sets a fixed text instead.
 */
#include "cli/command_error.hpp"

#include <cerrno>
#include <sstream>

#include <gtest/gtest.h>

namespace orbel::cli {
namespace {

// A test error object with a chosen text and cause.
class Link final : public ErrorObject {
 public:
  Link(std::string text, std::unique_ptr<ErrorObject> cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string text() const override { return text_; }
  // Lent, not given: the pointer is good only while this Link lives, and null marks the end of the
  // chain.
  ErrorObject const* cause() const override { return cause_.get(); }

 private:
  std::string text_;
  std::unique_ptr<ErrorObject> cause_;
};

// Builds from the last text to the first, because a Link takes its finished cause when
// constructed: for {"outer", "middle", "inner"}, "inner" is made first with a null cause and
// "outer" is returned. An empty list gives null.
std::unique_ptr<ErrorObject> chain(std::vector<std::string> texts) {
  std::unique_ptr<ErrorObject> next;
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) next = std::make_unique<Link>(*it, std::move(next));
  return next;
}

CommandError quiet(CommandError e) {
  e.set_backtrace(std::nullopt);  // independent of the environment running the tests
  return e;
}

TEST(ErrorReport, PrintsTheErrorAndItsCauses) {
  // Its text is spliced into the expected reports, so they don't depend on the platform's wording
  // for ENOENT.
  const core::SystemError enoent = core::SystemError::from_code(ENOENT);
  struct Case {
    CommandError error;
    std::string report;
  };
  // A missing file's report ends with what to do about it.
  std::string const missing_hint =
      "\n\nHint: It may have been moved, renamed or deleted; check the name and the folder.\n";
  // A single cause is printed without a number; two or more count from 0. Further lines of a cause
  // align with its first: four spaces, or seven after "0: ".
  Case cases[] = {
      {quiet(error_from_static_msg("give a dataset (or --list)")), "Error: give a dataset (or --list)\n"},
      {quiet(error_from_format("unknown weight kind `{}`", "b:count")), "Error: unknown weight kind `b:count`\n"},
      {quiet(error_from_typed(core::CoreError::io_at("/x/manifest.json", enoent))),
       "Error: I/O error at /x/manifest.json: " + enoent.text() + missing_hint},
      {quiet(error_from_typed(core::CoreError::format("bad magic"))), "Error: format error: bad magic\n"},
      {quiet(with_context(json::JsonError{"expected value", 2, 5}, "views/a.json")),
       "Error: views/a.json\n\nCaused by:\n    expected value at line 2 column 5\n"},
      {quiet(error_from_render(compose::ComposeError::io("/x/pic.png", enoent))),
       "Error: /x/pic.png: " + enoent.text() + missing_hint},
      {quiet(error_from_render(compose::ComposeError::format("animation: line 1: no"))),
       "Error: animation: line 1: no\n"},
      {quiet(error_from_render(compose::ComposeError::cancelled())), "Error: cancelled\n"},
      {quiet(error_from_render(compose::ComposeError::orbel(core::CoreError::io_at("/x/renders", enoent)))),
       "Error: I/O error at /x/renders: " + enoent.text() + missing_hint},
      {quiet(CommandError(chain({"outer", "middle", "inner"}))),
       "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n"},
      {quiet(CommandError(chain({"outer", "two\nlines"}))), "Error: outer\n\nCaused by:\n    two\n    lines\n"},
      {quiet(CommandError(chain({"outer", "two\nlines", "last"}))),
       "Error: outer\n\nCaused by:\n    0: two\n       lines\n    1: last\n"},
  };
  for (auto const& c : cases) EXPECT_EQ(error_report(c.error), c.report);
}

TEST(ErrorReport, AppendsACapturedBacktrace) {
  CommandError e = error_from_static_msg("boom");
  e.set_backtrace("  0: main\n\n");
  EXPECT_EQ(error_report(e), "Error: boom\n\nStack backtrace:\n  0: main\n");
  // A heading already in the captured text must not appear twice, and the missing final newline is
  // added, so the report equals the previous one.
  e.set_backtrace("stack backtrace:\n  0: main");
  EXPECT_EQ(error_report(e), "Error: boom\n\nStack backtrace:\n  0: main\n");
}

TEST(ErrorReport, ExitStatusFollowsTheOutcome) {
  std::ostringstream err;
  EXPECT_EQ(report_exit(CommandOutcome{}, err), 0);
  EXPECT_EQ(err.str(), "");
  // Shares `err` with the successful call above, so the comparison below holds only if that call
  // wrote nothing.
  EXPECT_EQ(report_exit(CommandOutcome(std::unexpected(quiet(error_from_static_msg("no")))), err), 1);
  EXPECT_EQ(err.str(), "Error: no\n");
}

}  // namespace
}  // namespace orbel::cli
