/*
 * Exercises the on-disk side of the agent interface against real files: where the runtime folder
 * and credentials live, how private files are replaced, and which discovery records a listing
 * accepts. Each test works in a fresh temporary folder held in root_, and points the code at it
 * either by a path argument or through environment variables set with ScopedEnv. Outcomes are then
 * read back from the file system with mode_of and slurp, so return values and what is really on
 * disk are both checked. Two tables at the end need no files: credential comparison and bare error
 * messages.
 */
#include "control_api/agent_files.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scoped_env.hpp"

namespace orbel::control_api {
namespace {

namespace fs = std::filesystem;

// The path cases depend on these variables being under the test's control: the empty map below can
// only yield the /tmp default if nothing is inherited from the shell that runs the tests.
const char* const kVars[] = {"ORBEL_AGENT_RUNTIME_DIR", "XDG_RUNTIME_DIR", "ORBEL_AGENT_DIR", "XDG_CONFIG_HOME",
                             "HOME"};

// Binds the base class to kVars, so a test states only the variables it wants to have a value.
struct ScopedEnv : test::ScopedEnv {
  explicit ScopedEnv(std::map<std::string, std::string> const& vars) : test::ScopedEnv(kVars, vars) {}
};

class AgentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "orbel-agent-files-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, hence the mutable string.
    // root_ is assigned only after it succeeds, so TearDown never receives the unfilled template.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  // Uses lstat, so a symbolic link reports its own mode and not its destination's. The mask keeps
  // the setuid, setgid and sticky bits too, so an unexpected one breaks the comparison with 0700
  // or 0600.
  static unsigned mode_of(fs::path const& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  // An ordinary truncating write: it follows a link at p, and leaves the mode of an existing file
  // alone. Tests use it to plant content without going through the code under test.
  static void put(fs::path const& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  static std::string slurp(fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path root_;
};

TEST_F(AgentFiles, RuntimeFolderFollowsTheEnvironment) {
  const std::string tmp_default = fmt::format("/tmp/orbel-agent-{}", ::getuid());
  struct Case {
    std::map<std::string, std::string> env;
    // An empty variable counts as unset: with ORBEL_AGENT_RUNTIME_DIR "" the next choice is
    // XDG_RUNTIME_DIR plus "/orbel-agent", and with both empty the per-user /tmp name. The
    // explicit variable is taken as it stands, without a suffix.
    std::string expected;
  } cases[] = {
      {{{"ORBEL_AGENT_RUNTIME_DIR", "/r/own"}, {"XDG_RUNTIME_DIR", "/run/user/7"}}, "/r/own"},
      {{{"ORBEL_AGENT_RUNTIME_DIR", ""}, {"XDG_RUNTIME_DIR", "/run/user/7"}}, "/run/user/7/orbel-agent"},
      {{{"XDG_RUNTIME_DIR", "/run/user/7"}}, "/run/user/7/orbel-agent"},
      {{{"ORBEL_AGENT_RUNTIME_DIR", ""}, {"XDG_RUNTIME_DIR", ""}}, tmp_default},
      {{}, tmp_default},
  };
  for (const auto& c : cases) {
    ScopedEnv env(c.env);
    EXPECT_EQ(runtime_dir_location().string(), c.expected);
  }

  // runtime_dir makes the folder private: created 0700, narrowed from 0755,
  // a symbolic link to a private folder refused.
  {
    // root_/xdg does not exist yet, so success here also shows that missing parent folders are
    // created.
    ScopedEnv env({{"XDG_RUNTIME_DIR", (root_ / "xdg").string()}});
    auto made = runtime_dir();
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(*made, root_ / "xdg" / "orbel-agent");
    EXPECT_EQ(mode_of(*made), 0700u);
    ::chmod(made->c_str(), 0755);
    ASSERT_TRUE(runtime_dir());
    EXPECT_EQ(mode_of(*made), 0700u);
  }
  {
    // The link leads to the folder just accepted, which is private and owned by this user, so the
    // link itself is the only possible ground for refusal.
    fs::create_directory_symlink(root_ / "xdg" / "orbel-agent", root_ / "link");
    ScopedEnv env({{"ORBEL_AGENT_RUNTIME_DIR", (root_ / "link").string()}});
    auto refused = runtime_dir();
    ASSERT_FALSE(refused);
    EXPECT_EQ(bare_message(refused.error()), (root_ / "link").string() + " is not a directory");
  }
}

TEST_F(AgentFiles, RuntimeFolderOfAnotherUserIsRefusedUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const fs::path theirs = root_ / "theirs";
  fs::create_directory(theirs);
  ::chmod(theirs.c_str(), 0755);
  // The folder gets an owner other than the effective user, which is root here.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ScopedEnv env({{"ORBEL_AGENT_RUNTIME_DIR", theirs.string()}});
  auto refused = runtime_dir();
  ASSERT_FALSE(refused);
  EXPECT_EQ(bare_message(refused.error()), theirs.string() + " belongs to another user");
  ASSERT_TRUE(refused.error().system_error());
  EXPECT_EQ(refused.error().system_error()->code, EACCES);
  // Root could have changed the mode, so an unchanged 0755 shows that ownership is checked before
  // any narrowing to 0700.
  EXPECT_EQ(mode_of(theirs), 0755u);
}

TEST_F(AgentFiles, PrivateFilesAreReplacedNeverWrittenThrough) {
  const fs::path target = root_ / "3f2a000000000001.json";
  ASSERT_TRUE(write_private_file_atomic(target, "one"));
  EXPECT_EQ(slurp(target), "one");
  EXPECT_EQ(mode_of(target), 0600u);
  // An existing file of a wider mode is replaced by a private one.
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(write_private_file_atomic(target, "two"));
  EXPECT_EQ(slurp(target), "two");
  EXPECT_EQ(mode_of(target), 0600u);

  // A link planted at the target is replaced, its destination untouched; so
  // is a link planted at the temporary name a plain writer would use.
  const fs::path victim = root_ / "victim";
  put(victim, "keep");
  // The victim's mode depends on the umask of the run, so it is recorded and not assumed.
  const unsigned victim_mode = mode_of(victim);
  // The regular file has to go first, because create_symlink fails on an existing name.
  fs::remove(target);
  fs::create_symlink(victim, target);
  const fs::path planted = root_ / fmt::format("3f2a000000000001.tmp{}", ::getpid());
  fs::create_symlink(victim, planted);
  ASSERT_TRUE(write_private_file_atomic(target, "three"));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(slurp(target), "three");
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(mode_of(victim), victim_mode);

  // A failed write leaves nothing behind and the target as it was.
  ASSERT_TRUE(fs::create_directory(root_ / "blocked"));
  // In a folder of mode 0500 an ordinary user can create no entry, so the replacement cannot even
  // begin and "old" must survive.
  put(root_ / "blocked" / "x.json", "old");
  ::chmod((root_ / "blocked").c_str(), 0500);
  const bool can_bypass = ::geteuid() == 0;  // root ignores the folder's mode
  if (!can_bypass) {
    EXPECT_FALSE(write_private_file_atomic(root_ / "blocked" / "x.json", "new"));
    EXPECT_EQ(slurp(root_ / "blocked" / "x.json"), "old");
  }
  ::chmod((root_ / "blocked").c_str(), 0700);
  // A missing parent is an error and is not created; "missing" is absent from the set of names
  // below for that reason.
  EXPECT_FALSE(write_private_file_atomic(root_ / "missing" / "x.json", "new"));
  std::set<std::string> names;
  for (auto const& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
  // An exact set, so a leftover temporary file in root_ would show up as an extra name. The
  // planted link must still be there as well.
  EXPECT_EQ(names, (std::set<std::string>{"3f2a000000000001.json", planted.filename().string(), "victim", "blocked"}));
}

TEST_F(AgentFiles, RandomHex) {
  const std::string a = random_hex(8), b = random_hex(8);
  // Two digits are written per byte: 8 bytes give 16 characters, which is the length
  // is_instance_id accepts, and 33 bytes give 66.
  EXPECT_EQ(a.size(), 16u);
  EXPECT_TRUE(is_instance_id(a)) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(random_hex(0), "");
  EXPECT_EQ(random_hex(33).size(), 66u);
}

TEST_F(AgentFiles, ListingKeepsOnlyRecordsThatNameTheirOwnFiles) {
  const fs::path runtime = root_ / "rt";
  const fs::path inst = instances_dir(runtime);
  ASSERT_TRUE(fs::create_directories(inst));
  // Builds a record that is valid for its id when the id is 16 lowercase hex digits. Cases below
  // alter one thing at a time, so each shows a single reason for being kept or skipped.
  auto record = [&](std::string id) {
    return DiscoveryRecord{id, 4242, 1700000000, instance_socket_path(runtime, id).string(), "desktop", "1.4.0",
                           "1.0", 1, {"desktop"}};
  };
  auto file = [&](std::string name, std::string text) { put(inst / name, text); };
  auto valid = [&](std::string id) { return discovery_record_text(record(id)); };

  // Kept (written in an order other than the listing's).
  file("ff00000000000000.json", valid("ff00000000000000"));
  // White space after the record is allowed, whereas a second JSON value, as in the 2f file, is
  // not.
  file("0a00000000000000.json", valid("0a00000000000000") + "\n \t\r\n");
  {
    std::string extra = valid("0a00000000000001");
    // Position 1 is just after the opening brace, so this adds an unknown first member with nested
    // content. The reader has to pass over it.
    extra.insert(1, "\n  \"comment\": {\"any\": [1, 2]},");
    file("0a00000000000001.json", extra);
  }
  {
    // An endpoint that reaches the same folder by another spelling.
    auto rec = record("1b00000000000000");
    // The socket is named after the first 12 digits of the 16-digit id: 1b00000000000000 gives
    // 1b0000000000.sock. The folder is compared by where it leads, not by its spelling.
    rec.endpoint = (inst / ".." / "instances" / "1b0000000000.sock").string();
    file("1b00000000000000.json", discovery_record_text(rec));
  }
  // Skipped.
  {
    std::string no_profiles = valid("2c00000000000000");
    // Cuts from the comma before "profiles" to the end, then the brace is put back, leaving
    // well-formed JSON that lacks just this member. It relies on profiles being written last with
    // a two-space indent; otherwise find gives npos and erase throws.
    no_profiles.erase(no_profiles.find(",\n  \"profiles\""), std::string::npos);
    file("2c00000000000000.json", no_profiles + "\n}");
  }
  file("2d00000000000000.JSON", valid("2d00000000000000"));
  file(".json", valid("2e00000000000000"));
  file("2e00000000000000.tmp4242", valid("2e00000000000000"));
  file("2e0000000000.sock", valid("2e00000000000000"));
  file(".2e00000000000000.json.tmp-42-0-0", valid("2e00000000000000"));
  file("2f00000000000000.json", valid("2f00000000000000") + "\n{}");
  file("3a00000000000000.json", valid("3b00000000000000"));   // not its file's stem
  file("3C00000000000000.json", valid("3C00000000000000"));   // not lowercase hex
  file("3d000000000000.json", valid("3d000000000000"));       // 14 characters
  file("x.json", valid("x"));
  {
    // These four records match their file names, so only the endpoint is wrong: another folder,
    // the runtime folder itself, a name differing in its twelfth digit, and a relative path.
    auto elsewhere = record("4a00000000000000");
    elsewhere.endpoint = (root_ / "elsewhere" / "4a0000000000.sock").string();
    file("4a00000000000000.json", discovery_record_text(elsewhere));
    auto top = record("4b00000000000000");  // directly in the runtime folder
    top.endpoint = (runtime / "4b0000000000.sock").string();
    file("4b00000000000000.json", discovery_record_text(top));
    auto wrong_name = record("4c00000000000000");
    wrong_name.endpoint = (inst / "4c0000000001.sock").string();
    file("4c00000000000000.json", discovery_record_text(wrong_name));
    auto relative = record("4d00000000000000");
    relative.endpoint = "instances/4d0000000000.sock";
    file("4d00000000000000.json", discovery_record_text(relative));
  }
  ASSERT_TRUE(fs::create_directory(inst / "5a00000000000000.json"));
  // A blocking open of a FIFO for reading waits for a writer, so a listing that opened this entry
  // plainly would hang the test.
  ASSERT_EQ(::mkfifo((inst / "5b00000000000000.json").c_str(), 0600), 0);  // never waited on

  std::vector<std::string> ids;
  auto listed = list_discovery_records(runtime);
  for (const auto& r : listed) ids.push_back(r.instance_id);
  // The order is ascending by id, although the ff file was written first.
  EXPECT_EQ(ids, (std::vector<std::string>{"0a00000000000000", "0a00000000000001", "1b00000000000000",
                                           "ff00000000000000"}));
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), record("0a00000000000000"));

  // A runtime folder that does not exist means no records.
  EXPECT_TRUE(list_discovery_records(root_ / "no-such-runtime").empty());
}

// With every descriptor taken the listing cannot see the records; it says
// so rather than answering that no window runs.
TEST_F(AgentFiles, AListingWithoutDescriptorsIsAnErrorNotAnEmptyList) {
  const fs::path runtime = root_ / "rt";
  ASSERT_TRUE(fs::create_directories(instances_dir(runtime)));
  const std::string id = "ff00000000000000";
  put(discovery_record_path(runtime, id),
      discovery_record_text(DiscoveryRecord{id, 4242, 1700000000, instance_socket_path(runtime, id).string(), "desktop",
                                            "1.4.0", "1.0", 1, {"desktop"}}));
  // Baseline: the record is listed while descriptors are free. An error becomes an empty vector,
  // so it fails the count instead of being dereferenced.
  ASSERT_EQ(scan_discovery_records(runtime).value_or(std::vector<DiscoveryRecord>{}).size(), 1u);

  // Descriptors are taken up to a lowered soft limit, then given back.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  // The cap keeps the filling loop short, and min avoids asking for more than the present soft
  // limit. The hard limit is untouched, so the old value can be set again.
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  // Saved at once, since the scan and the close calls may overwrite errno.
  const int open_errno = errno;
  auto scanned = scan_discovery_records(runtime);
  // Descriptors and limit are given back before any assertion, because a failing ASSERT leaves the
  // test at once and would starve the rest of the process.
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_EQ(open_errno, EMFILE);
  ASSERT_FALSE(scanned);
  ASSERT_TRUE(scanned.error().system_error());
  EXPECT_EQ(scanned.error().system_error()->code, EMFILE);
  // The failure is not remembered: the same call works once descriptors are free.
  EXPECT_EQ(scan_discovery_records(runtime).value_or(std::vector<DiscoveryRecord>{}).size(), 1u);
}

TEST_F(AgentFiles, ProfileNameRule) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"desktop", true},  {"Ab-9_z", true},   {std::string(32, 'q'), true}, {std::string(33, 'q'), false},
      {"", false},        {"a b", false},     {"caf\xC3\xA9", false},       {"a.b", false},
      {"../x", false},    {"a/b", false},     {"x\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_profile_name(c.name), c.ok) << c.name;
    auto st = check_profile_name(c.name);
    if (c.ok) continue;
    ASSERT_FALSE(st);
    // One message covers every kind of refusal, including empty and too long names.
    EXPECT_EQ(st.error(), core::CoreError::validation("a profile name is 1–32 letters, digits, `-` or `_`"));
  }
}

TEST_F(AgentFiles, Credentials) {
  ScopedEnv env({{"ORBEL_AGENT_DIR", (root_ / "agent").string()}});
  auto created = create_credential("desktop");
  ASSERT_TRUE(created) << created.error().display();
  EXPECT_EQ(created->size(), 64u);
  EXPECT_TRUE(std::ranges::all_of(*created, [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  const fs::path key = root_ / "agent" / "credentials" / "desktop.key";
  EXPECT_EQ(credential_path("desktop").value(), key);
  EXPECT_EQ(slurp(key), *created);  // no line end
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(key.parent_path()), 0700u);
  EXPECT_EQ(read_credential("desktop").value(), *created);

  // Creating again replaces the stored credential, after which the earlier one stops matching.
  auto again = create_credential("desktop");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *created);
  EXPECT_TRUE(credential_matches(read_credential("desktop"), *again));
  EXPECT_FALSE(credential_matches(read_credential("desktop"), *created));

  // White space around the stored text is not part of the credential.
  put(key, *created + "\n");
  EXPECT_EQ(read_credential("desktop").value(), *created);
  // Trimming covers Unicode white space in UTF-8, not only the ASCII kind.
  put(key, "\xC2\xA0 " + *created + "\xE3\x80\x80\t");  // U+00A0 ... U+3000
  EXPECT_EQ(read_credential("desktop").value(), *created);
  // The byte FF cannot occur in UTF-8, so the whole read fails instead of returning damaged text.
  put(key, "\xFF" + *created);
  EXPECT_FALSE(read_credential("desktop"));

  // A folder in place of the key file cannot be read, and never matches.
  fs::remove(key);
  EXPECT_FALSE(credential_matches(read_credential("desktop"), *created));
  EXPECT_EQ(bare_message(read_credential("desktop").error()), "No such file or directory (os error 2)");
  fs::create_directory(key);
  auto unreadable = read_credential("desktop");
  ASSERT_FALSE(unreadable);
  // A failed read must not be treated as an empty credential, which an empty input would equal.
  EXPECT_FALSE(credential_matches(unreadable, ""));
  EXPECT_FALSE(credential_matches(unreadable, *created));

  EXPECT_FALSE(credential_path("no good"));
  {
    // Unlike the runtime folder, credentials have no /tmp fallback.
    ScopedEnv none({});
    auto missing = credential_path("desktop");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), core::CoreError::message("no per-user data directory"));
    EXPECT_FALSE(create_credential("desktop"));
  }
}

TEST_F(AgentFiles, CredentialComparison) {
  const std::string stored = "00ff";
  struct Case {
    // Held as a Result so that a failed read can be a row like any other. The mismatches cover the
    // last digit, the first digit, one character too many and one too few.
    core::Result<std::string> stored;
    std::string given;
    bool matches;
  } cases[] = {
      {stored, "00ff", true},
      {stored, "00fe", false},
      {stored, "10ff", false},
      {stored, "00ff0", false},
      {stored, "00f", false},
      {stored, "", false},
      {std::string(), "", false},  // an emptied key file admits nobody
      {std::unexpected(core::CoreError::message("unreadable")), "00ff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(credential_matches(c.stored, c.given), c.matches) << c.given;
}

TEST_F(AgentFiles, BareMessages) {
  // The path that io_at adds is dropped, while the system text and its error number stay. Text
  // given through with_text comes out unchanged, with no number appended.
  struct Case {
    core::CoreError error;
    std::string bare;
  } cases[] = {
      {core::CoreError::io_at("/x/y", core::SystemError::from_code(ENOENT)), "No such file or directory (os error 2)"},
      {core::CoreError::io(core::SystemError::with_text(EACCES, "/r belongs to another user")),
       "/r belongs to another user"},
      {core::CoreError::message("unexpected end of file"), "unexpected end of file"},
      {core::CoreError::limit("frame too large"), "frame too large"},
      {core::CoreError::format("missing field `tool` at line 1 column 9"), "missing field `tool` at line 1 column 9"},
      {core::CoreError::validation("a profile name is 1–32 letters, digits, `-` or `_`"),
       "a profile name is 1–32 letters, digits, `-` or `_`"},
  };
  for (const auto& c : cases) EXPECT_EQ(bare_message(c.error), c.bare);
}

}  // namespace
}  // namespace orbel::control_api
