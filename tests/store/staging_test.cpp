/*
 * Writes a folder in one step: create_staging_dir makes a dot-named folder beside the destination,
 * files are put in it and entered in its file table, and a commit moves the whole folder to the
 * destination name. The commit tries an exchange first and falls back to two renames through an
 * aside path; CommitOps lets a test swap in steps that fail or end the process. Killed writers are
 * imitated by a forked child that leaves through _exit, and the next create_staging_dir clears up
 * after them. A staging is moved into its commit, so a test works on it before that call. Many
 * tests end by listing the parent folder, which shows stray stagings, locks and aside copies.
 */
#include "store/staging.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/pool.hpp"
#include "store/scratch_folder.hpp"

namespace orbel::store {
namespace {

namespace fs = std::filesystem;

using testing::read_text;
using testing::write_text;

// A scratch folder named for these tests.
struct TempDir : testing::TempDir {
  TempDir() : testing::TempDir("orbel-staging") {}
};

// Sorted because directory_iterator gives entries in no set order, and callers compare with a
// fixed list. Dot names are included, so a leftover staging folder fails such a comparison; the
// contents of subfolders are not looked at.
std::vector<std::string> names_in(fs::path const& dir) {
  std::vector<std::string> out;
  for (auto const& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A staging folder holding one file "data.txt" with the given text.
StagingDir staged(fs::path const& dest, std::string const& text) {
  // gtest's ASSERT macros work only in functions returning void, so this helper reports with
  // EXPECT. The file is written but not recorded in the file table: commit_staged_bundle moves the
  // folder as it stands.
  auto staging = create_staging_dir(dest);
  EXPECT_TRUE(staging) << staging.error().display();
  auto file = bundle_child_path(*staging, "data.txt");
  EXPECT_TRUE(file);
  write_text(*file, text);
  // Moving the staging out makes the caller its owner, so the end of this function does not remove
  // the folder that is about to be committed.
  return std::move(*staging);
}

// Changes the working folder of the whole process for one scope. Tests declare it after their
// TempDir, so it is destroyed first and the process has left the scratch folder before the
// TempDir's destructor runs.
class CwdGuard {
 public:
  // The member initializer runs before the body, so old_ holds the folder that was current before
  // the change.
  explicit CwdGuard(fs::path const& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~CwdGuard() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(StagingDir, NameLiesBesideDestinationAndDropRemovesIt) {
  TempDir tmp;
  fs::path root;
  {
    // Nothing has made "data" yet, so the call has to create the missing parent before it can put
    // a staging folder there.
    auto staging = create_staging_dir(tmp.path() / "data" / "social");
    ASSERT_TRUE(staging) << staging.error().display();
    // Copied out because the staging ends with this scope, while the path is still needed to see
    // that the folder went.
    root = staging->root;
    EXPECT_EQ(root.parent_path(), tmp.path() / "data");
    // The name holds the destination's name, the process ID and a number without leading zeros:
    // ".social.staging-123-0" matches, ".social.staging-123-07" does not.
    std::regex const pattern(R"(\.social\.staging-(\d+)-(0|[1-9]\d*))");
    std::smatch m;
    std::string const name = root.filename().string();
    ASSERT_TRUE(std::regex_match(name, m, pattern)) << name;
    EXPECT_EQ(m[1].str(), std::to_string(::getpid()));
    EXPECT_TRUE(fs::is_directory(root));
  }
  EXPECT_FALSE(fs::exists(root));
}

TEST(StagingDir, TwoStagingsForOneDestinationGetDistinctFolders) {
  TempDir tmp;
  // Both stagings have the same destination name and process ID, so only the last number of the
  // folder name can keep them apart.
  auto a = create_staging_dir(tmp.path() / "d");
  auto b = create_staging_dir(tmp.path() / "d");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->root, b->root);
}

// The staging folder that a writer killed before its commit left (its lock
// beside it free now) is removed by the next staging in that folder; a
// running writer's staging and the user's look-alike folders stay.
TEST(StagingDir, ANewStagingRemovesOnlyTheStagingOfEndedWriters) {
  TempDir tmp;
  auto running = create_staging_dir(tmp.path() / "f");
  ASSERT_TRUE(running) << running.error().display();
  pid_t const gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) {
    // The child stages for "e", while the later writer stages for "d": the sweep has to cover the
    // parent folder, not just one destination name.
    auto staging = create_staging_dir(tmp.path() / "e");
    if (!staging) ::_exit(1);
    write_text(staging->root / "ids" / "node.u32", "half");
    ::_exit(0);  // killed: no destructor runs
  }
  int status = 0;
  ASSERT_EQ(::waitpid(gone, &status, 0), gone);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent does not know the number in the child's folder name, so it looks for the one
  // directory that is not the running staging. The is_directory test passes over the locks lying
  // beside the folders.
  fs::path killed;
  for (auto const& e : fs::directory_iterator(tmp.path()))
    if (e.is_directory() && e.path() != running->root) killed = e.path();
  ASSERT_FALSE(killed.empty());
  // The name has the staging form and even carries the ended child's process ID, but no lock was
  // made beside it. A matching name alone must not be enough to have a folder deleted.
  fs::path const lookalike = tmp.path() / (".d.staging-" + std::to_string(gone) + "-41");
  write_text(lookalike / "ids" / "node.u32", "the user's");
  {
    auto staging = create_staging_dir(tmp.path() / "d");
    ASSERT_TRUE(staging) << staging.error().display();
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(core::folder_lease_path(killed)));
    EXPECT_TRUE(fs::exists(core::folder_lease_path(staging->root))) << "the lock beside a live staging";
  }
  EXPECT_TRUE(fs::exists(lookalike / "ids" / "node.u32"));
  EXPECT_TRUE(fs::is_directory(running->root));
  // Assigning an error destroys the StagingDir held in the result, which drops this staging while
  // the test goes on. The one for "d" went at the end of its block, so from here no staging is
  // live.
  running = std::unexpected(core::CoreError::message("dropped"));
  std::vector<std::string> left;
  for (auto const& e : fs::directory_iterator(tmp.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{lookalike.filename().string()}) << "dropped stagings take their locks along";
}

TEST(StagingDir, BareNameStagesAndCommitsInWorkingFolder) {
  TempDir tmp;
  CwdGuard cwd(tmp.path());
  auto staging = create_staging_dir("social");
  ASSERT_TRUE(staging);
  // The path "social" has an empty parent_path, so the staging has to use "." in its place.
  EXPECT_EQ(staging->root.parent_path(), fs::path("."));
  auto file = bundle_child_path(*staging, "a.txt");
  write_text(*file, "x");
  auto done = commit_staged_bundle(std::move(*staging), replace_empty_only());
  ASSERT_TRUE(done) << done.error().display();
  // The commit returns the destination as the caller gave it, still relative.
  EXPECT_EQ(*done, fs::path("social"));
  EXPECT_EQ(read_text(tmp.path() / "social" / "a.txt"), "x");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"social"});
}

TEST(StagingDir, InvalidDestinationsFailAfterParentIsCreated) {
  TempDir tmp;
  CwdGuard cwd(tmp.path());
  // The first two have no file name at all, and the last one's file name is "..", so none gives a
  // name to build a staging folder from.
  for (std::string dest : {"", "/", "made/.."}) {
    auto staging = create_staging_dir(dest);
    ASSERT_FALSE(staging) << dest;
    EXPECT_EQ(staging.error().display(), "validation error: invalid destination " + dest);
  }
  // This folder comes from "made/..": its parent path "made" was created before the name was
  // refused, and it stays behind.
  EXPECT_TRUE(fs::is_directory(tmp.path() / "made"));
}

TEST(StagingDir, ChildPathsStayInsideTheBundle) {
  TempDir tmp;
  auto staging = create_staging_dir(tmp.path() / "b");
  ASSERT_TRUE(staging);
  // These are absolute, climb out with "..", or have an empty part, a "." part or a trailing
  // slash. "a//b" and "./a" stay inside, but would let one file have two keys in the file table.
  // The last needs its length given, because a plain literal would end at the zero byte and read
  // as "a".
  for (std::string const& bad : std::vector<std::string>{"/etc/passwd", "../x", "a/../../x", "..", "", "a//b", "./a",
                                                       "a/", std::string("a\0b", 3)}) {
    auto p = bundle_child_path(*staging, bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error().display(), "validation error: `" + bad + "` is not a name inside the bundle");
    EXPECT_FALSE(record_bundle_file(*staging, bad, 1));
  }
  // "a..b" is allowed: only a whole part equal to ".." climbs, not two dots inside a name.
  for (std::string good : {"a..b", "topology/etype.u16", "derived/layout/x/positions.f32"}) {
    auto p = bundle_child_path(*staging, good);
    ASSERT_TRUE(p) << good;
    EXPECT_EQ(*p, staging->root / good);
    // The call makes the parent folders but not the file, so a writer can open the returned path
    // directly.
    EXPECT_TRUE(fs::is_directory(p->parent_path()));
    EXPECT_FALSE(fs::exists(*p));
  }
}

TEST(StagingDir, FileTableKeepsLaterRecordInByteOrder) {
  TempDir tmp;
  auto staging = create_staging_dir(tmp.path() / "b");
  ASSERT_TRUE(staging);
  // Recorded out of order on purpose, as the table has to sort them. The checksum 7 is taken as
  // given, while the size is read from the file, here 4 bytes.
  for (auto rel : {"topology/src.u32", "ids/node_sorted.u32", "topology/etype.u16"}) {
    write_text(*bundle_child_path(*staging, rel), "1234");
    ASSERT_TRUE(record_bundle_file(*staging, rel, 7));
  }
  // Recording a path again replaces its entry: {4, 7} becomes {6, 9}, and the table still has
  // three entries.
  write_text(staging->root / "topology/etype.u16", "123456");
  ASSERT_TRUE(record_bundle_file(*staging, "topology/etype.u16", 9));
  std::vector<std::pair<std::string, FileEntry>> entries(staging->file_table.begin(), staging->file_table.end());
  std::vector<std::pair<std::string, FileEntry>> const want = {
      {"ids/node_sorted.u32", {4, 7}}, {"topology/etype.u16", {6, 9}}, {"topology/src.u32", {4, 7}}};
  EXPECT_EQ(entries, want);

  // The size comes from the file, so recording one that does not exist fails. The error carries
  // the full path inside the staging folder, not the relative name that was passed.
  auto missing = record_bundle_file(*staging, "nothing.bin", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), core::CoreError::Kind::IoAt);
  EXPECT_EQ(missing.error().text(), (staging->root / "nothing.bin").string());

  write_text(staging->root / "h.txt", "hello");
  // This variant works out the checksum from the file's bytes, where record_bundle_file takes it
  // from the caller.
  ASSERT_TRUE(hash_and_record_bundle_file(*staging, "h.txt"));
  EXPECT_EQ(staging->file_table.at("h.txt"), (FileEntry{5, XXH3_64bits("hello", 5)}));
}

TEST(SingleFiles, ChecksumAndSyncedWrite) {
  TempDir tmp;
  fs::path const p = tmp.path() / "f.bin";
  // An empty file is valid input: its checksum is that of zero bytes, not an error.
  ASSERT_TRUE(write_file_synced(p, std::string_view("")));
  EXPECT_EQ(*checksum_file(p), XXH3_64bits(nullptr, 0));

  std::string big(9u << 20, '\0');  // more than one read buffer
  // The values repeat every 251 bytes (i = 1 gives 131, i = 2 gives 262 % 251 = 11). As 251 is odd
  // and prime, the pattern does not line up with a buffer whose size is a power of two, so buffers
  // read twice or out of order would change the checksum.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  ASSERT_TRUE(write_file_synced(p, big));
  EXPECT_EQ(*checksum_file(p), XXH3_64bits(big.data(), big.size()));

  // The path still holds the 9 MiB file, so the write has to cut it down; otherwise the old bytes
  // would follow "short".
  ASSERT_TRUE(write_file_synced(p, std::string_view("short")));
  EXPECT_EQ(read_text(p), "short");

  auto missing = checksum_file(tmp.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), core::CoreError::Kind::IoAt);
  // The write does not create missing parent folders, unlike bundle_child_path.
  EXPECT_FALSE(write_file_synced(tmp.path() / "no" / "dir" / "f", std::string_view("x")));
}

TEST(AsidePath, ReplacesOrAppendsExtension) {
  struct Case {
    char const* dest;
    char const* aside;
  };
  // Only the last extension is replaced, so "a.b.c" keeps ".b". The leading dot of ".hidden" does
  // not start an extension in std::filesystem, so the suffix is appended there. A trailing slash
  // is dropped first, as the aside would otherwise lie inside the folder.
  for (auto c : {Case{"data/social", "data/social.old-77"}, Case{"data/social.bak", "data/social.old-77"},
                 Case{"data/.hidden", "data/.hidden.old-77"}, Case{"a.b.c", "a.b.old-77"},
                 Case{"data/social/", "data/social.old-77"}}) {
    EXPECT_EQ(aside_path(c.dest, 77), fs::path(c.aside)) << c.dest;
  }
}

// What stands at the destination before the commit, and whether the commit
// may replace it.
enum class Before { Missing, EmptyFolder, Bundle, PlainFile, OtherFolder };

// With replaced true the commit must leave exactly the new content at the destination, also where
// nothing stood before; with false it must fail and leave what was there.
struct CommitCase {
  Before before;
  bool replaced;
};

class CommitOnto : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitOnto, ReplacesOnlyWhatTheRuleAllows) {
  TempDir tmp;
  fs::path const dest = tmp.path() / "bundle";
  switch (GetParam().before) {
    case Before::Missing: break;
    case Before::EmptyFolder: fs::create_directory(dest); break;
    case Before::Bundle:
      // The manifest naming the dataset format sets this folder apart from OtherFolder, which has
      // files but no manifest and is refused.
      write_text(dest / "manifest.json", R"({"format_version": 1, "format": "orbel-dataset"})");
      write_text(dest / "old.txt", "old");
      break;
    case Before::PlainFile: write_text(dest, "precious"); break;
    case Before::OtherFolder: write_text(dest / "notes.txt", "precious"); break;
  }
  // Staging succeeds even for a destination that will be refused, because it only works in the
  // parent folder; the rule is applied at the commit.
  auto result = commit_staged_bundle(staged(dest, "new"), replace_bundle());
  if (GetParam().replaced) {
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, dest);
    // The old manifest.json and old.txt are gone: the folder is replaced as a whole, not merged
    // with the new one.
    EXPECT_EQ(names_in(dest), std::vector<std::string>{"data.txt"});
    EXPECT_EQ(read_text(dest / "data.txt"), "new");
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "validation error: " + dest.string() + " is neither empty nor an Orbel dataset; refusing to replace it");
    EXPECT_EQ(read_text(GetParam().before == Before::PlainFile ? dest : dest / "notes.txt"), "precious");
    // The check on its own refuses the same destination, so a caller can ask before doing the work
    // of a build.
    EXPECT_FALSE(check_replaceable(dest, replace_bundle()));
  }
  // No staging folder and no aside copy is left either way.
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"bundle"});
}

// Each Before value appears once. A new value needs a row here as well as a case in the switch
// above.
INSTANTIATE_TEST_SUITE_P(Destinations, CommitOnto,
                         ::testing::Values(CommitCase{Before::Missing, true}, CommitCase{Before::EmptyFolder, true},
                                         CommitCase{Before::Bundle, true}, CommitCase{Before::PlainFile, false},
                                         CommitCase{Before::OtherFolder, false}));

TEST(CommitFallback, WithoutExchangeMovesAsideThenRemovesIt) {
  TempDir tmp;
  fs::path const dest = tmp.path() / "slot";
  write_text(dest / "data.txt", "old");
  CommitOps ops = system_commit_ops();
  std::vector<std::string> calls;
  // An operation returns an errno value, with 0 for success. EINVAL from the exchange sends the
  // commit to its two renames instead of failing it.
  ops.exchange = [&](fs::path const&, fs::path const&) {
    calls.push_back("exchange");
    return EINVAL;
  };
  // Copied before ops.rename is overwritten, since the new function has to reach the real rename
  // and would call itself through ops.rename.
  auto real_rename = ops.rename;
  ops.rename = [&](fs::path const& a, fs::path const& b) {
    calls.push_back("rename " + b.filename().string());
    return real_rename(a, b);
  };
  // The slot holds only data.txt and no manifest, so replace_bundle would refuse it; this rule
  // accepts whatever stands there.
  auto result = commit_staged_bundle(staged(dest, "new"), ReplaceRule{[](fs::path const&) { return true; }, "a slot"},
                                     ops);
  ASSERT_TRUE(result) << result.error().display();
  std::string const aside = "slot.old-" + std::to_string(::getpid());
  // The order matters: a rename cannot land on a folder that has entries, so the old content must
  // move aside before the staging folder can take the name "slot".
  EXPECT_EQ(calls, (std::vector<std::string>{"exchange", "rename " + aside, "rename slot"}));
  EXPECT_EQ(read_text(dest / "data.txt"), "new");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"slot"});
}

TEST(CommitFallback, FailedSecondRenameRestoresPreviousContent) {
  TempDir tmp;
  fs::path const dest = tmp.path() / "slot";
  write_text(dest / "data.txt", "old");
  CommitOps ops = system_commit_ops();
  ops.exchange = [](fs::path const&, fs::path const&) { return ENOSYS; };
  auto real_rename = ops.rename;
  // The failure is chosen by the source name, so only the move of the staging folder fails. The
  // old content goes from slot to its aside, the staged folder's rename gives EXDEV, and the move
  // from the aside back to slot goes through to the real rename.
  ops.rename = [&](fs::path const& a, fs::path const& b) {
    if (a.filename().string().starts_with(".slot.staging-")) return EXDEV;
    return real_rename(a, b);
  };
  auto result = commit_staged_bundle(staged(dest, "new"), ReplaceRule{[](fs::path const&) { return true; }, "a slot"},
                                     ops);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), core::CoreError::Kind::IoAt);
  // The error names the destination and keeps the code of the rename that failed, although the
  // later move back succeeded.
  EXPECT_EQ(result.error().text(), dest.string());
  EXPECT_EQ(result.error().system_error(), core::SystemError::from_code(EXDEV));
  EXPECT_EQ(read_text(dest / "data.txt"), "old");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"slot"});
}

// A writer killed inside the two-rename commit leaves the earlier content
// aside; the next writer of the destination puts it back when nothing stands
// at the destination, and removes it when the new content had landed. A
// user's folder that merely has the aside's name is never touched.
TEST(CommitFallback, TheNextWriterPutsBackOrRemovesTheCopyAKilledWriterLeftAside) {
  struct Case {
    char const* what;
    bool kill_at_second_rename;  // else: at the removal of the aside
    char const* expected;        // data.txt at the destination afterwards
  };
  for (Case const c : {Case{"killed between the two renames", true, "old"},
                       Case{"killed before the aside was removed", false, "new"}}) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    fs::path const dest = tmp.path() / "slot";
    write_text(dest / "data.txt", "old");
    fs::path const users = tmp.path() / "slot.old-1";  // the user's, with the aside's form of name
    write_text(users / "data.txt", "mine");
    pid_t const child = ::fork();
    if (child == 0) {
      CommitOps ops = system_commit_ops();
      ops.exchange = [](fs::path const&, fs::path const&) { return ENOSYS; };
      auto real_rename = ops.rename;
      ops.rename = [&](fs::path const& a, fs::path const& b) {
        // The first rename goes to the aside path, so a target equal to dest marks the second.
        // Leaving here means nothing stands at the destination.
        if (c.kill_at_second_rename && b == dest) ::_exit(9);
        return real_rename(a, b);
      };
      // With the new content in place, the first removal is that of the aside, so the child ends
      // with both copies on disk. The return type is written out because a body that never returns
      // a value would make the lambda void.
      ops.remove_all = [&](fs::path const&) -> int { ::_exit(9); };
      auto done = commit_staged_bundle(staged(dest, "new"), ReplaceRule{[](fs::path const&) { return true; }, "a slot"},
                                       ops);
      ::_exit(done ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 9 shows that the child reached its kill point. A 0 or 1 would mean the commit ran to
    // its end and left nothing for the next writer to settle.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
    // The aside carries the process ID of the writer that made it, so the parent builds the name
    // from the child's ID, not its own.
    fs::path const aside = aside_path(dest, static_cast<std::uint32_t>(child));
    ASSERT_TRUE(fs::exists(aside / "data.txt"));
    // "slot.old-1" has the same form of name but is not listed, so the form alone does not make a
    // folder an ended writer's copy.
    EXPECT_EQ(ended_replaced_copies(dest), std::vector<fs::path>{aside});

    { auto next = create_staging_dir(dest); ASSERT_TRUE(next) << next.error().display(); }
    // Creating a staging was enough to settle the aside. That staging was dropped without a
    // commit, so the slot holds what was put back or had already landed.
    EXPECT_EQ(read_text(dest / "data.txt"), c.expected);
    EXPECT_EQ(read_text(users / "data.txt"), "mine");
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"slot", "slot.old-1"}));
    EXPECT_TRUE(ended_replaced_copies(dest).empty());
  }
}

TEST(CommitFallback, UnremovableAsideCopyStillCommits) {
  TempDir tmp;
  fs::path const dest = tmp.path() / "slot";
  write_text(dest / "data.txt", "old");
  CommitOps ops = system_commit_ops();
  ops.exchange = [](fs::path const&, fs::path const&) { return EINVAL; };
  // The removal comes after the new content has taken the name, so its failure is not reported as
  // a failed commit; the old copy just stays aside.
  ops.remove_all = [](fs::path const&) { return EACCES; };
  auto result = commit_staged_bundle(staged(dest, "new"), ReplaceRule{[](fs::path const&) { return true; }, "a slot"},
                                     ops);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(read_text(dest / "data.txt"), "new");
  fs::path const aside = tmp.path() / ("slot.old-" + std::to_string(::getpid()));
  EXPECT_EQ(read_text(aside / "data.txt"), "old");
}

// A replaced bundle goes away whole, nested folders included, while what its
// links point to outside it (a folder with a file, a file) stays, at one
// thread and at several.
TEST(CommitOps, RemovingATreeLeavesWhatItsLinksPointTo) {
  for (std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    TempDir tmp;
    fs::path const tree = tmp.path() / "old";
    fs::path const outside = tmp.path() / "outside";
    write_text(tree / "topology" / "deep" / "a.u32", "a");
    // Many files in one folder give several threads work in the same place, next to the nested and
    // linked entries.
    for (int i = 0; i < 20; ++i) write_text(tree / "props" / ("shard-" + std::to_string(i)), "p");
    write_text(tree / "manifest.json", "{}");
    write_text(outside / "kept.txt", "kept");
    write_text(tmp.path() / "kept-file.txt", "kept");
    // A removal that followed this link would delete kept.txt; only the link itself may go.
    fs::create_directory_symlink(outside, tree / "folder-link");
    fs::create_symlink(tmp.path() / "kept-file.txt", tree / "file-link");
    core::PrivatePool pool(threads);
    // The removal is called inside the pool so that the pool's size sets the number of threads it
    // may use.
    const int err = pool.run([&] { return system_commit_ops().remove_all(tree); });
    EXPECT_EQ(err, 0);
    // symlink_status does not follow links, so a dangling link left under this name would be
    // noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(read_text(outside / "kept.txt"), "kept");
    EXPECT_EQ(read_text(tmp.path() / "kept-file.txt"), "kept");
  }
}

TEST(CommitFallback, FailedFirstRenameMovesNothing) {
  TempDir tmp;
  fs::path const dest = tmp.path() / "slot";
  write_text(dest / "data.txt", "old");
  CommitOps ops = system_commit_ops();
  ops.exchange = [](fs::path const&, fs::path const&) { return EINVAL; };
  // Each rename fails, so the move aside already stops the commit and there is nothing to put
  // back. The staging folder must still go.
  ops.rename = [](fs::path const&, fs::path const&) { return EACCES; };
  auto result = commit_staged_bundle(staged(dest, "new"), ReplaceRule{[](fs::path const&) { return true; }, "a slot"},
                                     ops);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), dest.string());
  EXPECT_EQ(read_text(dest / "data.txt"), "old");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"slot"});
}

TEST(WriteManifestAndCommit, ManifestListsRecordedFilesAndReadsBack) {
  TempDir tmp;
  fs::path const dest = tmp.path() / "out" / "graph";
  auto staging = create_staging_dir(dest);
  ASSERT_TRUE(staging);
  for (auto rel : {"topology/src.u32", "ids/node_sorted.u32"}) {
    // Each file holds its own relative path as text, so its expected size and checksum can be
    // worked out from the path alone when the manifest is read back.
    write_text(*bundle_child_path(*staging, rel), rel);
    ASSERT_TRUE(hash_and_record_bundle_file(*staging, rel));
  }
  Manifest manifest;
  manifest.name = "g";
  manifest.files["stale/entry"] = {1, 2};  // replaced by the staging record's table
  auto done = write_manifest_and_commit(std::move(*staging), manifest);
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(*done, dest);

  std::string const text = read_text(dest / "manifest.json");
  EXPECT_NE(text.back(), '\n');
  auto read = read_manifest_json(text);
  ASSERT_TRUE(read) << read.error().display();
  std::vector<std::string> listed;
  for (auto const& [path, entry] : read->files) {
    listed.push_back(path);
    // For "topology/src.u32", for example, the size must be 16, the length of the path.
    EXPECT_EQ(entry, (FileEntry{path.size(), XXH3_64bits(path.data(), path.size())}));
  }
  // Neither the stale entry nor manifest.json itself is listed: the table holds just the recorded
  // files.
  EXPECT_EQ(listed, (std::vector<std::string>{"ids/node_sorted.u32", "topology/src.u32"}));
  EXPECT_EQ(names_in(dest.parent_path()), std::vector<std::string>{"graph"});

  // A second build replaces the first: the destination is now a bundle.
  auto again = create_staging_dir(dest);
  ASSERT_TRUE(again);
  ASSERT_TRUE(write_manifest_and_commit(std::move(*again), manifest));
  // Nothing was staged this time, so only the manifest is left; the first build's topology and ids
  // folders went with the replaced bundle.
  EXPECT_EQ(names_in(dest), std::vector<std::string>{"manifest.json"});
  EXPECT_EQ(names_in(dest.parent_path()), std::vector<std::string>{"graph"});
}

TEST(WriteManifestAndCommit, RefusedDestinationLeavesNoStagingFolder) {
  TempDir tmp;
  fs::path const dest = tmp.path() / "notes";
  write_text(dest / "todo.txt", "keep");
  // A folder with files but no manifest is refused, while a name where nothing stands is accepted.
  EXPECT_FALSE(check_replaceable(dest, replace_bundle()));
  EXPECT_TRUE(check_replaceable(tmp.path() / "absent", replace_bundle()));
  auto staging = create_staging_dir(dest);
  ASSERT_TRUE(staging);
  auto done = write_manifest_and_commit(std::move(*staging), Manifest{});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), core::CoreError::Kind::Validation);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"notes"});
  EXPECT_EQ(read_text(dest / "todo.txt"), "keep");
}

// The check sees the staged folder with its manifest; one it refuses commits
// nothing: the earlier bundle stays as it was and the staging folder goes.
TEST(WriteManifestAndCommit, AStagedFolderTheCheckRefusesIsNeverCommitted) {
  TempDir tmp;
  fs::path const dest = tmp.path() / "graph.orbel";
  Manifest manifest;
  manifest.name = "earlier";
  auto earlier = create_staging_dir(dest);
  ASSERT_TRUE(earlier);
  ASSERT_TRUE(write_manifest_and_commit(std::move(*earlier), manifest));
  std::string const committed = read_text(dest / "manifest.json");

  // Both settings must give the check's own error. With false the existing bundle would be a
  // reason to refuse as well, so this also shows that the check runs before that refusal.
  for (bool may_replace : {true, false}) {
    auto staging = create_staging_dir(dest);
    ASSERT_TRUE(staging);
    staging->may_replace = may_replace;
    manifest.name = "refused";
    bool saw_manifest = false;
    auto done = write_manifest_and_commit(std::move(*staging), manifest, [&](fs::path const& staged) -> Status {
      // Stays false if the check is never called or is handed the destination, so the test cannot
      // pass on some other failure.
      saw_manifest = fs::exists(staged / "manifest.json") && staged != dest;
      return std::unexpected(core::CoreError::format("does not read back"));
    });
    ASSERT_FALSE(done);
    EXPECT_TRUE(saw_manifest);
    EXPECT_EQ(done.error().text(), "does not read back");
    EXPECT_EQ(read_text(dest / "manifest.json"), committed);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"graph.orbel"});
  }
}

// Two builds to one new name, neither allowed to replace: the one that
// commits second finds the first one's bundle there, leaves it whole and fails
// with the exists refusal (which the import turns into its message).
TEST(WriteManifestAndCommit, ABuildThatMayNotReplaceKeepsABundleThatAppearedMeanwhile) {
  TempDir tmp;
  fs::path const dest = tmp.path() / "graph.orbel";
  // Both stagings start while the name is free, so neither can notice the other until it commits.
  auto later = create_staging_dir(dest);
  auto first = create_staging_dir(dest);
  ASSERT_TRUE(later && first);
  later->may_replace = false;
  first->may_replace = false;
  Manifest manifest;
  manifest.name = "first";
  ASSERT_TRUE(write_manifest_and_commit(std::move(*first), manifest));
  std::string const committed = read_text(dest / "manifest.json");

  write_text(*bundle_child_path(*later, "topology/src.u32"), "later");
  ASSERT_TRUE(hash_and_record_bundle_file(*later, "topology/src.u32"));
  manifest.name = "later";
  auto done = write_manifest_and_commit(std::move(*later), manifest);
  ASSERT_FALSE(done);
  // Callers tell this refusal from other failures with is_exists_refusal, so the error must keep
  // what that function looks for.
  EXPECT_TRUE(is_exists_refusal(done.error())) << done.error().display();
  EXPECT_EQ(read_text(dest / "manifest.json"), committed);
  EXPECT_EQ(names_in(dest), std::vector<std::string>{"manifest.json"});
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"graph.orbel"}) << "the refused staging folder went";

  // Allowed to replace (--force), the same commit takes the name.
  auto forced = create_staging_dir(dest);
  ASSERT_TRUE(forced);
  manifest.name = "forced";
  // may_replace is left at its default here, which lets the commit replace the bundle.
  ASSERT_TRUE(write_manifest_and_commit(std::move(*forced), manifest));
  EXPECT_NE(read_text(dest / "manifest.json"), committed);
}

}  // namespace
}  // namespace orbel::store
