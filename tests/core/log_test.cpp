/*
 * Runs filter strings through the parser and asks the result, level by level, what it lets
 * through. The style and timestamp checks are equally free of setup. The last test instead drives
 * the process-wide logger: it sets environment variables, initialises logging, registers a sink
 * and compares the lines that sink received. Its steps depend on their order, because a changed
 * variable takes effect at the next initialisation.
 */
#include "core/log.hpp"

#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

namespace orbel::core {
namespace {

TEST(LogFilter, DirectiveTable) {
  using L = LogLevel;
  struct Case {
    const char* filter;
    L level;
    const char* target;
    bool passes;
  } cases[] = {
      {"info", L::Info, "orbel_store::bundle", true},
      {"info", L::Debug, "orbel_store::bundle", false},
      {"warn", L::Error, "x", true},
      {"", L::Error, "x", false},  // no directive: everything is dropped
      {"orbel_store=debug", L::Debug, "orbel_store::bundle", true},
      {"orbel_store=debug", L::Info, "orbel_app::support", false},
      // The longest matching prefix decides, whatever the order given.
      {"orbel_store::bundle=error,orbel_store=trace", L::Warn, "orbel_store::bundle", false},
      {"orbel_store=trace,orbel_store::bundle=error", L::Warn, "orbel_store::bundle", false},
      {"orbel_store=trace,orbel_store::bundle=error", L::Trace, "orbel_store::csr", true},
      {"warn,orbel_store=debug", L::Debug, "orbel_store", true},
      {"debug,orbel_gpu=warn", L::Info, "orbel_gpu::device", false},
      {"debug,orbel_gpu=warn", L::Debug, "orbel_app", true},
      // A prefix is a leading part of the text, not a whole path segment.
      {"orbel_st=error", L::Error, "orbel_store", true},
      {"info,orbel_store=off", L::Error, "orbel_store::bundle", false},
      // Of two directives for one prefix the later counts.
      {"orbel_store=error,orbel_store=debug", L::Debug, "orbel_store", true},
      {"debug,warn", L::Info, "x", false},
      // Levels are case-insensitive; spaces around parts are ignored.
      {" WARN , orbel_store = Trace ", L::Trace, "orbel_store", true},
      // Malformed directives are skipped; a bare non-level word is a prefix.
      {"info,orbel_store=loud", L::Debug, "orbel_store", false},
      {"info,=trace", L::Debug, "orbel_store", false},
      {"orbel_store", L::Trace, "orbel_store::bundle", true},
      {"orbel_store", L::Error, "orbel_app", false},
  };
  for (auto const& c : cases) {
    // Each row is parsed afresh, so no row leans on another. With
    // "orbel_store=trace,orbel_store::bundle=error", the target orbel_store::bundle matches both
    // prefixes and the longer one sets Error, so Warn is refused; orbel_store::csr matches only
    // the shorter one, so Trace passes.
    auto f = LogFilter::parse(c.filter);
    EXPECT_EQ(f.enabled(c.level, c.target), c.passes)
        << "filter \"" << c.filter << "\" level " << log_level_name(c.level) << " target " << c.target;
  }
}

TEST(LogFilter, MaxLevelAndOrder) {
  auto f = LogFilter::parse("orbel_store::bundle=trace,warn,orbel_gpu=error");
  // The maximum is taken over all directives, so Trace counts although only one prefix asks for
  // it.
  EXPECT_EQ(f.max_level(), LogLevel::Trace);
  ASSERT_EQ(f.directives().size(), 3u);
  // The bare level is given second but stored first, without a prefix; orbel_gpu also moves ahead
  // of the longer orbel_store::bundle.
  EXPECT_FALSE(f.directives()[0].prefix);
  EXPECT_EQ(f.directives()[1].prefix, "orbel_gpu");
  EXPECT_EQ(f.directives()[2].prefix, "orbel_store::bundle");
  EXPECT_EQ(LogFilter::parse("").max_level(), LogLevel::Off);
}

TEST(LogStyle, Values) {
  EXPECT_EQ(parse_log_style("always"), LogStyle::Always);
  EXPECT_EQ(parse_log_style("never"), LogStyle::Never);
  EXPECT_EQ(parse_log_style("auto"), LogStyle::Auto);
  // Unlike levels, style words are case-sensitive, and an unknown word falls back to Auto just as
  // an absent one does.
  EXPECT_EQ(parse_log_style("Always"), LogStyle::Auto);
  EXPECT_EQ(parse_log_style(std::nullopt), LogStyle::Auto);
}

TEST(Log, TimestampForm) {
  EXPECT_TRUE(std::regex_match(utc_timestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z)")))
      << utc_timestamp();
}

TEST(Log, EnvironmentReplacesTheProgramDefault) {
  ::setenv("ORBEL_LOG", "orbel_store=debug", 1);
  ::setenv("ORBEL_LOG_STYLE", "never", 1);
  // "warn" is only the fallback here: the variable is set, so its directive alone decides.
  init_logging("warn");
  std::vector<std::string> seen;
  add_log_sink([&](LogRecord const& r) {
    seen.push_back(std::string(log_level_name(r.level)) + " " + std::string(r.target) + ": " + std::string(r.message));
  });
  log_debug("orbel_store::bundle", "opened {} arrays", 3);
  log_warn("orbel_app::support", "dropped");  // no directive covers orbel_app
  ::unsetenv("ORBEL_LOG");
  // The sink registered above survives this second call, which is why one vector sees both phases.
  init_logging("warn");
  log_warn("orbel_app::support", "kept");
  log_info("orbel_app::support", "dropped");
  EXPECT_EQ(seen, (std::vector<std::string>{"DEBUG orbel_store::bundle: opened 3 arrays", "WARN orbel_app::support: kept"}));
  ::unsetenv("ORBEL_LOG_STYLE");
}

}  // namespace
}  // namespace orbel::core
