// Time zones as timestamp columns name them: UTC, fixed offsets, and names of
// the system's zone database, whose offsets and abbreviations equal Python's
// zoneinfo for instants before, between and past the zone file's transitions
// (past them the file's footer rule decides), in both hemispheres and at
// half-hour offsets. Names that could leave the database's folder and files
// that are not zone files are refused with their texts.
#include "core/time_zone.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_script.hpp"

namespace orbel::core {
namespace {

TEST(TimeZone, UtcAndFixedOffsets) {
  struct Case {
    std::string_view name;
    std::int64_t offset;
    std::string_view abbreviation;
  };
  for (Case const& c : {Case{"UTC", 0, "UTC"}, Case{"Etc/UTC", 0, "UTC"}, Case{"+01:00", 3600, "+01:00"},
                        Case{"-0530", -19800, "-05:30"}, Case{"+09", 32400, "+09:00"}}) {
    auto zone = TimeZone::named(c.name);
    ASSERT_TRUE(zone) << c.name << ": " << zone.error();
    for (std::int64_t t : {std::int64_t{-5'000'000'000}, std::int64_t{0}, std::int64_t{1'681'736'400}}) {
      ZoneOffset const o = zone->offset_at(t);
      EXPECT_EQ(o.seconds, c.offset) << c.name;
      EXPECT_EQ(o.abbreviation, c.abbreviation) << c.name;
    }
  }
}

TEST(TimeZone, NamesOutsideTheDatabaseAndBrokenFilesAreRefused) {
  std::filesystem::path const dir = std::filesystem::temp_directory_path() / ("orbel-zones-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "Bad");
  std::ofstream(dir / "Bad" / "Text") << "not a zone";
  std::ofstream(dir / "Bad" / "Short") << std::string("TZif2") + std::string(40, '\0') + "\x01";
  struct Case {
    std::string_view name, error;
  };
  for (Case const& c : {Case{"../etc/passwd", "unknown time zone `../etc/passwd`"},
                        Case{"/etc/passwd", "unknown time zone `/etc/passwd`"}, Case{"", "unknown time zone ``"},
                        Case{"No/Such_Zone", "unknown time zone `No/Such_Zone`"},
                        Case{"Bad/Text", "time zone `Bad/Text`: not a zone file"},
                        Case{"Bad/Short", "time zone `Bad/Short`: its data is cut short or out of range"}}) {
    auto zone = TimeZone::named_in(c.name, dir);
    ASSERT_FALSE(zone) << c.name;
    EXPECT_EQ(zone.error(), c.error);
  }
  std::filesystem::remove_all(dir);
}

TEST(TimeZone, NamedZonesMatchPythonZoneinfo) {
  if (auto why = test::python_module_missing("zoneinfo"); !why.empty()) GTEST_SKIP() << why;
  std::vector<std::string> const zones{"Europe/Paris", "America/New_York", "Australia/Sydney", "Asia/Kolkata",
                                       "Pacific/Chatham", "America/Sao_Paulo", "Africa/Casablanca"};
  for (auto const& z : zones)
    if (!std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / z))
      GTEST_SKIP() << "the zone database holds no " << z;
  // 1900, 1950, around the 2023 changes in Paris (26 March 01:00 UTC and 29
  // October 01:00 UTC), 2023-04-17 13:00 UTC, and past 2037 (the last
  // transition a zone file lists), in July and in January.
  std::vector<std::int64_t> const instants{-2'208'988'800, -631'152'000, 1'679'792'399, 1'679'792'400,
                                           1'698'541'199, 1'698'541'200, 1'681'736'400, 2'540'000'000,
                                           2'524'608'000, 4'102'444'800, 4'118'083'200};
  std::ostringstream input;
  input << R"({"zones": [)";
  for (std::size_t i = 0; i < zones.size(); ++i) input << (i ? "," : "") << '"' << zones[i] << '"';
  input << R"(], "instants": [)";
  for (std::size_t i = 0; i < instants.size(); ++i) input << (i ? "," : "") << instants[i];
  input << "]}";
  auto out = test::run_peer(test::kPython, "core", "zone_offsets.py", input.str());
  ASSERT_TRUE(out) << "the zoneinfo peer failed";
  std::istringstream lines(*out);
  std::string name, abbreviation;
  std::int64_t t = 0, offset = 0;
  std::size_t compared = 0;
  while (lines >> name >> t >> offset >> abbreviation) {
    auto zone = TimeZone::named(name);
    ASSERT_TRUE(zone) << zone.error();
    ZoneOffset const o = zone->offset_at(t);
    EXPECT_EQ(o.seconds, offset) << name << " at " << t;
    EXPECT_EQ(o.abbreviation, abbreviation) << name << " at " << t;
    ++compared;
  }
  EXPECT_EQ(compared, zones.size() * instants.size());
}

}  // namespace
}  // namespace orbel::core
