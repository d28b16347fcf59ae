/*
 * Checks how access profiles are read from and saved to JSON files, and what a profile then
 * admits, withholds or warns about. The fixture gives each test its own temporary folder and
 * points ORBEL_AGENT_DIR at it, so files placed by hand and the load and save calls meet at the
 * same `profiles/<name>.json`. A stored file is either used whole or replaced by the default
 * profile, and the reason is asked for separately. Later tests build profiles in memory and put
 * field names, tools and datasets to them.
 */
#include "control_api/profile.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "scoped_env.hpp"

#include "control_api/agent_files.hpp"

namespace orbel::control_api {
namespace {

namespace fs = std::filesystem;

// SetUp gives a value to the first of these only. Tests that unset it expect no data directory at
// all, so the other two must not supply one from the environment of whoever runs the tests.
const char* const kVars[] = {"ORBEL_AGENT_DIR", "XDG_CONFIG_HOME", "HOME"};

// Owns the temporary folder and the environment override for one test. Members are filled in SetUp
// and released in TearDown, so tests can change files and unset the variable without affecting
// each other.
class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "orbel-profiles-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, which is why the template is a mutable
    // string and is read again afterwards. A fatal failure here keeps the test body from running.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // Only the path is set; the folder is not created. One test relies on this to show that a
    // refused save leaves no folder behind.
    agent_ = root_ / "agent";
    env_.emplace(kVars, std::map<std::string, std::string>{{"ORBEL_AGENT_DIR", agent_.string()}});
  }
  void TearDown() override {
    env_.reset();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, and the code is ignored,
    // so leftovers cannot fail a test.
    fs::remove_all(root_, ec);
  }
  // Writes the bytes as given, going round save_profile, so that malformed files can be put in
  // place. An earlier file of the same name is replaced, and the temporary stream closes at the
  // end of the statement, so a load right after it sees the full text.
  void store(std::string_view name, std::string_view text) {
    fs::create_directories(agent_ / "profiles");
    std::ofstream(agent_ / "profiles" / (std::string(name) + ".json"), std::ios::binary) << text;
  }
  // Binary mode keeps the comparison exact to the byte. A file that cannot be opened reads as an
  // empty string.
  static std::string slurp(fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path root_, agent_;
  std::optional<test::ScopedEnv> env_;
};

// Starts from the default profile, so datasets, hidden fields, previews and the memory limit keep
// their defaults unless a test sets them afterwards.
Profile make(std::string name, bool enabled, AccessLevel access) {
  Profile p = default_profile(std::move(name));
  p.enabled = enabled;
  p.access = access;
  return p;
}

TEST_F(Profiles, StoredFilesAndTheirFaults) {
  // The first two rows are used again by index after the loop, so they must stay first and must
  // decode.
  struct Case {
    std::string text;
    std::string fault;  // empty: decodes
  } cases[] = {
      {R"({"name":"desktop","enabled":true,"access":"inspect"})", ""},
      {R"({"access":"export","enabled":false,"name":"desktop","previews":false,"max_memory_bytes":0,)"
       R"("datasets":["ds-1"],"hidden_fields":["email"]})",
       ""},
      // A key the profile does not have, a misspelt one above all, leaves
      // the profile unused: the field it meant to hide would be served.
      {R"({"name":"desktop","enabled":true,"access":"assist","hiddenfields":["email"]})", "UNKNOWN:hiddenfields"},
      {R"({"name":"desktop","enabled":true,"access":"assist","hidden_fields ":["email"]})", "UNKNOWN:hidden_fields "},
      {R"({"name":"desktop","enabled":true,"access":"assist","Hidden_Fields":["email"]})", "UNKNOWN:Hidden_Fields"},
      {R"({"name":"desktop","enabled":true,"access":"assist","comment":{"free":[1]}})", "UNKNOWN:comment"},
      {R"({"name":"desktop","enabled":true,"access":"Inspect"})",
       "unknown variant `Inspect`, expected one of `inspect`, `assist`, `export` at line 1 column 51"},
      {R"({"name":"desktop","enabled":true,"access":"admin"})",
       "unknown variant `admin`, expected one of `inspect`, `assist`, `export` at line 1 column 49"},
      {R"({"name":"desktop","enabled":true})", "missing field `access` at line 1 column 33"},
      {R"({"name":"desktop","access":"assist"})", "missing field `enabled` at line 1 column 36"},
      {R"({"name":"desktop","enabled":true,"access":"assist","max_memory_bytes":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 73"},
      {R"({"name":"desktop","enabled":true,"access":"assist","max_memory_bytes":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 72"},
      {R"({"name":"desktop","enabled":true,"access":"assist","previews":null})",
       "invalid type: null, expected a boolean at line 1 column 66"},
      {R"({"name":"desktop","enabled":true,"enabled":false,"access":"assist"})",
       "duplicate field `enabled` at line 1 column 42"},
  };
  // Taken by mutable reference because the short `UNKNOWN:` form of a fault is replaced by the
  // full message before it is compared.
  for (auto& c : cases) {
    auto decoded = json::read<Profile>(c.text);
    if (c.fault.starts_with("UNKNOWN:")) {
      const std::string key = c.fault.substr(8);
      // The column is that of the key's closing quote. find gives the zero-based start of the key,
      // adding its size gives the quote, and one more makes it one-based: `hiddenfields` starts at
      // offset 52 and has 12 letters, so 52 + 12 + 1 = 65. The key's text must not occur earlier
      // in the row.
      c.fault = fmt::format("unknown field `{}`, expected one of `name`, `enabled`, `access`, `datasets`, "
                            "`hidden_fields`, `previews`, `max_memory_bytes` at line 1 column {}",
                            key, c.text.find(key) + key.size() + 1);
    }
    EXPECT_EQ(decoded ? std::string() : decoded.error().display(), c.fault) << c.text;
    // Loading falls back to the default profile (access off) on every fault.
    store("desktop", c.text);
    // The same text goes through the decoder and through the file, so loading must agree with
    // decoding on good rows and ignore even the valid keys on bad ones.
    EXPECT_EQ(load_profile("desktop"), decoded ? *decoded : default_profile("desktop")) << c.text;
    // ... and the fault is there to be told, naming the file.
    const std::string file = (agent_ / "profiles" / "desktop.json").string();
    EXPECT_EQ(profile_file_problem("desktop"), c.fault.empty() ? std::nullopt : std::optional(file + ": " + c.fault));
  }
  fs::remove(agent_ / "profiles" / "desktop.json");
  EXPECT_EQ(profile_file_problem("desktop"), std::nullopt) << "no file is no fault";
  // This text decodes without error; the fault comes from comparing the name inside with the name
  // asked for. It therefore cannot be a row of the table, where the fault is the decoder's.
  store("desktop", R"({"name":"other","enabled":true,"access":"assist"})");
  EXPECT_EQ(profile_file_problem("desktop"), (agent_ / "profiles" / "desktop.json").string() +
                                                 ": the file names profile `other`, not `desktop`");
  // As an agent is told it, the file is named within the agent folder.
  EXPECT_EQ(profile_file_problem_for_agents("desktop"),
            "profiles/desktop.json: the file names profile `other`, not `desktop`");
  // A byte-order mark (as some editors save UTF-8) is named, not reported as
  // the parser's first column; the profile is not used.
  store("desktop", "\xEF\xBB\xBF" R"({"name":"desktop","enabled":true,"access":"assist"})");
  EXPECT_EQ(load_profile("desktop"), default_profile("desktop"));
  EXPECT_EQ(profile_file_problem_for_agents("desktop"),
            "profiles/desktop.json: the file begins with a byte-order mark (U+FEFF); save it as UTF-8 without one");

  auto minimal = json::read<Profile>(cases[0].text).value();
  // Leaving out the four optional keys must give the same profile as the default with its name,
  // enabled flag and access set.
  EXPECT_EQ(minimal, make("desktop", true, AccessLevel::Inspect));
  EXPECT_TRUE(minimal.datasets.empty());
  EXPECT_TRUE(minimal.hidden_fields.empty());
  EXPECT_TRUE(minimal.previews);
  // The default limit is 8 GiB, 8 × 2^30 bytes.
  EXPECT_EQ(minimal.max_memory_bytes, 8589934592u);

  // This row gives all seven keys in another order. A given `false` or 0 must be kept as it is and
  // not be taken for a missing key and replaced by the default.
  auto full = json::read<Profile>(cases[1].text).value();
  EXPECT_EQ(full.access, AccessLevel::Export);
  EXPECT_EQ(full.datasets, std::vector<std::string>{"ds-1"});
  EXPECT_EQ(full.hidden_fields, std::vector<std::string>{"email"});
  EXPECT_FALSE(full.previews);
  EXPECT_EQ(full.max_memory_bytes, 0u);
}

TEST_F(Profiles, LoadingNeverFails) {
  const Profile off = default_profile("desktop");
  // The default profile is off through its enabled flag alone; its access level is already assist,
  // so the level by itself does not show that a profile is in use.
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.access, AccessLevel::Assist);
  EXPECT_EQ(load_profile("desktop"), off);  // no file
  // A space is not allowed in a profile name, so no file can belong to it. Loading still answers,
  // and the default carries the name as it was asked for.
  EXPECT_EQ(load_profile("bad name"), default_profile("bad name"));
  store("desktop", "");
  EXPECT_EQ(load_profile("desktop"), off);
  // A file that names another profile is not this profile's.
  store("desktop", R"({"name":"other","enabled":true,"access":"export"})");
  EXPECT_EQ(load_profile("desktop"), off);
  // The comparison with the name inside the file respects case: `desktop` in Desktop.json counts
  // as another profile.
  store("Desktop", R"({"name":"desktop","enabled":true,"access":"export"})");
  EXPECT_EQ(load_profile("Desktop"), default_profile("Desktop"));
  ::unsetenv("ORBEL_AGENT_DIR");
  // Without a data directory there is no path to read, and the answer is still the default
  // profile.
  EXPECT_EQ(load_profile("desktop"), off);
}

TEST_F(Profiles, SavedPrivatelyInKeyOrder) {
  Profile p = make("desktop", true, AccessLevel::Export);
  p.datasets = {"ds-1", "ds-2"};
  p.previews = false;
  // Neither the agent folder nor its `profiles` folder exists yet, so saving has to create both.
  ASSERT_TRUE(save_profile(p));
  const fs::path file = agent_ / "profiles" / "desktop.json";
  EXPECT_EQ(profile_path("desktop").value(), file);
  // The text is fixed byte for byte: keys in declaration order, two spaces of indent, an empty
  // list on one line and no newline at the end. Defaults such as the memory limit are written out
  // as well.
  EXPECT_EQ(slurp(file), R"({
  "name": "desktop",
  "enabled": true,
  "access": "export",
  "datasets": [
    "ds-1",
    "ds-2"
  ],
  "hidden_fields": [],
  "previews": false,
  "max_memory_bytes": 8589934592
})");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions. Only the owner may read or write
  // the file, and only the owner may enter its folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(load_profile("desktop"), p);

  // A file with a key of its own is not used, and loading it writes nothing.
  const std::string by_hand = R"({"name":"desktop","enabled":true,"access":"inspect","note":"by hand"})";
  store("desktop", by_hand);
  EXPECT_EQ(load_profile("desktop"), default_profile("desktop"));
  // The bytes are compared again after the load, so a user's edit survives even though the profile
  // in it was refused.
  EXPECT_EQ(slurp(file), by_hand);
}

TEST_F(Profiles, HiddenFieldsTheDatasetDoesNotHaveAreWarnings) {
  // "santé" precomposed (U+00E9) in the dataset, and with a combining acute
  // accent (e + U+0301) as another editor writes it.
  const std::string sante_nfc = "sant\xC3\xA9", sante_nfd = "sante\xCC\x81";
  // `wage` and `Wage` are both fields here, so one entry can be an exact name for the first and a
  // near name for the second.
  const std::vector<std::string> fields = {"name", "Email", "salary", sante_nfc, "wage", "Wage"};
  // An exact name gives no warning, each field that is only near gives one, and an entry that
  // matches nothing gives one of its own. Warnings follow the order of the entries, while withheld
  // names follow the order of the dataset: hiding `salary, Email` yields `Email, salary`.
  struct Case {
    std::vector<std::string> hidden;
    std::vector<std::string> warnings;
    std::vector<std::string> withheld;  // the dataset's fields the names withhold
  } cases[] = {
      {{"salary", "Email"}, {}, {"Email", "salary"}},
      {{"email"},
       {"hidden field `email` differs from the dataset's field `Email` only in case, spaces, normal form or look-alike letters; `Email` "
        "is withheld"},
       {"Email"}},
      {{"SALARY", "pay"},
       {"hidden field `SALARY` differs from the dataset's field `salary` only in case, spaces, normal form or look-alike letters; "
        "`salary` is withheld",
        "hidden field `pay` is not a field of this dataset"},
       {"salary"}},
      // Another normal form is the same name: no warning, the field withheld.
      {{sante_nfd}, {}, {sante_nfc}},
      {{"salary "}, {"hidden field `salary ` differs from the dataset's field `salary` only in case, spaces, "
                     "normal form or look-alike letters; `salary` is withheld"},
       {"salary"}},
      // The view language's own spelling of a field is that field.
      {{"prop:salary", "prop:Email"}, {}, {"Email", "salary"}},
      {{"prop:SALARY"},
       {"hidden field `prop:SALARY` differs from the dataset's field `salary` only in case, spaces, normal form or "
        "look-alike letters; `salary` is withheld"},
       {"salary"}},
      // Look-alike letters of another script (Cyrillic а, Greek α), full-width
      // letters and a space inside the name are near names too.
      {{"s\u0430lary"},
       {"hidden field `s\u0430lary` differs from the dataset's field `salary` only in case, spaces, normal form or "
        "look-alike letters; `salary` is withheld"},
       {"salary"}},
      {{"sal\u03b1ry", "\uff57age"},
       {"hidden field `sal\u03b1ry` differs from the dataset's field `salary` only in case, spaces, normal form or "
        "look-alike letters; `salary` is withheld",
        "hidden field `\uff57age` differs from the dataset's field `wage` only in case, spaces, normal form or "
        "look-alike letters; `wage` is withheld",
        "hidden field `\uff57age` differs from the dataset's field `Wage` only in case, spaces, normal form or "
        "look-alike letters; `Wage` is withheld"},
       {"salary", "wage", "Wage"}},
      {{"sal ary"},
       {"hidden field `sal ary` differs from the dataset's field `salary` only in case, spaces, normal form or "
        "look-alike letters; `salary` is withheld"},
       {"salary"}},
      // A name that is no near name of any field withholds nothing.
      {{"salaries", "prop:pay"},
       {"hidden field `salaries` is not a field of this dataset", "hidden field `prop:pay` is not a field of this dataset"},
       {}},
      // A name beside a field that differs in case withholds both.
      {{"wage"}, {"hidden field `wage` differs from the dataset's field `Wage` only in case, spaces, normal form or look-alike letters; "
                  "`Wage` is withheld"},
       {"wage", "Wage"}},
  };
  for (auto const& c : cases) {
    // The trace names a case by its first entry, so each row needs at least one hidden name.
    SCOPED_TRACE(c.hidden.front());
    Profile p = make("desktop", true, AccessLevel::Assist);
    p.hidden_fields = c.hidden;
    EXPECT_EQ(hidden_field_warnings(p, fields), c.warnings);
    EXPECT_EQ(withheld_fields(p.hidden_fields, fields), c.withheld);
    // Asks about the fields one at a time and expects the same answer as the list. If the two
    // calls used different rules, a field reported as withheld could still be served.
    for (auto const& f : fields)
      EXPECT_EQ(profile_hides_field(p, f), std::ranges::find(c.withheld, f) != c.withheld.end()) << f;
  }
}

// A profile entry a person would read as a field's name withholds it: the
// skeleton is one rule (compatibility form, case folding, no marks, no
// default-ignorable code points, look-alike letters), the same for a node's
// field and an edge's. A note prints an invisible code point as U+XXXX.
TEST_F(Profiles, EveryNearNameOfAFieldWithholdsIt) {
  const std::vector<std::string> fields = {"tier", "code", "timer"};  // a node's fields and an edge's
  struct Case {
    std::string_view what;
    std::string entry;
    std::string field;
    std::string shown;  // the entry as a note prints it
  };
  const Case cases[] = {
      {"Turkish dotted capital", "t\u0130er", "tier", "t\u0130er"},
      {"its decomposed form", "tI\u0307er", "tier", "tI\u0307er"},
      {"a dotted small i", "ti\u0307er", "tier", "ti\u0307er"},
      {"combining grapheme joiner", "t\u034fier", "tier", "tU+034Fier"},
      {"Mongolian vowel separator", "t\u180eier", "tier", "tU+180Eier"},
      {"tag space", "t\U000E0020ier", "tier", "tU+E0020ier"},
      {"Hangul filler", "t\u3164ier", "tier", "tU+3164ier"},
      {"Hangul choseong filler", "t\u115fier", "tier", "tU+115Fier"},
      {"soft hyphen", "ti\u00ader", "tier", "tiU+00ADer"},
      {"Latin iota", "t\u0269er", "tier", "t\u0269er"},
      {"small roman numeral one", "t\u2170er", "tier", "t\u2170er"},
      {"small capital t", "\u1d1bier", "tier", "\u1d1bier"},
      {"estimated sign", "ti\u212er", "tier", "ti\u212er"},
      {"mathematical bold", "\U0001D42D\U0001D422\U0001D41E\U0001D42B", "tier",
       "\U0001D42D\U0001D422\U0001D41E\U0001D42B"},
      {"circled letters", "\u24e3\u24d8\u24d4\u24e1", "tier", "\u24e3\u24d8\u24d4\u24e1"},
      {"full-width letters", "\uff54\uff49\uff45\uff52", "tier", "\uff54\uff49\uff45\uff52"},
      {"Greek lunate sigma", "\u03f2ode", "code", "\u03f2ode"},
      {"Armenian o", "c\u0585de", "code", "c\u0585de"},
      {"Cyrillic capital", "\u0421ODE", "code", "\u0421ODE"},
      {"no-break space inside", "ti\u00a0mer", "timer", "tiU+00A0mer"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // The result must be exactly one field. `tier` and `timer` differ by one letter, so a looser
    // comparison that caught both would fail here.
    EXPECT_EQ(withheld_fields(std::vector<std::string>{c.entry}, fields), std::vector<std::string>{c.field});
    Profile p = make("desktop", true, AccessLevel::Assist);
    p.hidden_fields = {c.entry};
    // The expected warning is built with near_name_note itself, so this checks only that the
    // warning is that note plus its ending. How the entry is spelled inside the note is checked by
    // the next expectation.
    EXPECT_EQ(hidden_field_warnings(p, fields),
              std::vector<std::string>{fmt::format("{}; `{}` is withheld", near_name_note(c.entry, c.field), c.field)});
    EXPECT_NE(near_name_note(c.entry, c.field).find(fmt::format("`{}`", c.shown)), std::string::npos)
        << near_name_note(c.entry, c.field);
  }
  // Another word is no near name.
  EXPECT_TRUE(withheld_fields(std::vector<std::string>{"tiers"}, fields).empty());
}

TEST_F(Profiles, SavingRefusesBadNamesAndMissingFolders) {
  // The first name is one letter over the limit of 32. The last two contain a dot or a slash,
  // which could otherwise lead out of the profiles folder.
  for (std::string name : {std::string(33, 'a'), std::string(), std::string("a.b"), std::string("../up")}) {
    auto st = save_profile(make(name, true, AccessLevel::Assist));
    ASSERT_FALSE(st) << name;
    // Saving gives one message for both causes, a bad name and a missing data directory.
    // profile_path tells them apart, which is why it is asked as well.
    EXPECT_EQ(st.error(), core::CoreError::message("invalid profile name or no data directory"));
    EXPECT_EQ(profile_path(name).error(),
              core::CoreError::validation("a profile name is 1–32 letters, digits, `-` or `_`"));
  }
  EXPECT_FALSE(fs::exists(agent_));  // nothing written, not even a folder
  ::unsetenv("ORBEL_AGENT_DIR");
  // The name is valid this time, so the missing data directory is the only reason left to refuse.
  auto st = save_profile(make("desktop", true, AccessLevel::Assist));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), core::CoreError::message("invalid profile name or no data directory"));
  EXPECT_EQ(profile_path("desktop").error(), core::CoreError::message("no per-user data directory"));
}

TEST_F(Profiles, AdmissionByLevel) {
  // Levels rise from inspect through assist to export, and a tool is admitted when the granted
  // level is at least its minimum. A tool without a minimum is treated as needing export, so a
  // tool missing from the table is refused to lower profiles instead of let through.
  struct Case {
    AccessLevel granted;
    std::string tool;
    std::optional<AccessLevel> minimum;  // none: the tool table has no row
    std::string refusal;                 // empty: admitted
  } cases[] = {
      {AccessLevel::Inspect, "orbel_query", AccessLevel::Inspect, ""},
      {AccessLevel::Inspect, "orbel_view_apply", AccessLevel::Assist,
       "`orbel_view_apply` needs assist access; profile `desktop` grants inspect"},
      {AccessLevel::Assist, "orbel_view_apply", AccessLevel::Assist, ""},
      {AccessLevel::Assist, "orbel_query", AccessLevel::Inspect, ""},
      {AccessLevel::Assist, "orbel_new_tool", std::nullopt,
       "`orbel_new_tool` needs export access; profile `desktop` grants assist"},
      {AccessLevel::Export, "orbel_new_tool", std::nullopt, ""},
      {AccessLevel::Export, "orbel_view_undo", AccessLevel::Assist, ""},
      {AccessLevel::Inspect, "orbel_export", AccessLevel::Export,
       "`orbel_export` needs export access; profile `desktop` grants inspect"},
  };
  for (const auto& c : cases) {
    auto admitted = admit_tool(make("desktop", true, c.granted), c.tool, c.minimum);
    if (c.refusal.empty()) {
      EXPECT_TRUE(admitted) << c.tool;
      // An admitted tool has no error to look at, so the checks below are skipped.
      continue;
    }
    ASSERT_FALSE(admitted) << c.tool;
    EXPECT_EQ(admitted.error().code, ErrorCode::AccessDenied);
    EXPECT_EQ(admitted.error().message, c.refusal);
    // Repeating the call cannot help while the profile stays the same, so the error is not
    // retryable and its recovery text points to the setting that can change.
    EXPECT_FALSE(admitted.error().retryable);
    EXPECT_EQ(admitted.error().recovery, "The user can raise the access level in Orbel (File ▸ Agent Access).");
  }
}

TEST_F(Profiles, OtherRefusals) {
  Profile p = make("desktop", true, AccessLevel::Assist);
  // An empty dataset list means no restriction. As soon as one name is listed, only listed names
  // are admitted.
  EXPECT_TRUE(profile_admits_dataset(p, "anything"));
  p.datasets = {"ds-1"};
  p.hidden_fields = {"email"};
  EXPECT_TRUE(profile_admits_dataset(p, "ds-1"));
  // Dataset names are compared exactly, without regard for near names or prefixes. Field names go
  // the other way, because for them a loose match withholds more and for datasets it would admit
  // more.
  EXPECT_FALSE(profile_admits_dataset(p, "DS-1"));
  EXPECT_FALSE(profile_admits_dataset(p, "ds-"));
  EXPECT_TRUE(profile_hides_field(p, "email"));
  // A name that differs only in case is withheld rather than served.
  EXPECT_TRUE(profile_hides_field(p, "Email"));
  // One extra letter makes another word, so near matching does not extend to names that merely
  // begin alike.
  EXPECT_FALSE(profile_hides_field(p, "emails"));

  struct Case {
    ControlError error;
    std::string text;
  } cases[] = {
      {dataset_not_authorized_error(),
       R"({"code":"ACCESS_DENIED","message":"this profile is not authorized for the open dataset","retryable":false})"},
      {field_withheld_error("email", "patch.labels.field"),
       R"({"code":"ACCESS_DENIED","message":"field `email` is withheld by this profile","retryable":false,)"
       R"("field_path":"patch.labels.field"})"},
      {previews_not_allowed_error(),
       R"({"code":"ACCESS_DENIED","message":"this profile does not allow image previews","retryable":false})"},
      {memory_limit_error(8589934592, "limits.memory_bytes"),
       R"({"code":"RESOURCE_LIMIT","message":"the profile allows at most 8589934592 bytes","retryable":true,)"
       R"("field_path":"limits.memory_bytes"})"},
  };
  // An error without a field path leaves the key out, unlike a receipt, which writes its absent
  // members as null. The memory limit is the one retryable error here.
  for (const auto& c : cases) EXPECT_EQ(json::write_compact(c.error).value(), c.text);
}

}  // namespace
}  // namespace orbel::control_api
