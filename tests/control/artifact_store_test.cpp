// The artifact store: ids and paths, storing and reading back by session,
// the start-up clean-up by age and by recorded size, and info files the
// clean-up must leave alone.

#include "control/artifact_store.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "control/fingerprint.hpp"
#include "control_test_support.hpp"

namespace orbel::control {
namespace {

namespace fs = std::filesystem;
namespace ca = control_api;

// Two records of this size fill the clean-up's two GiB limit exactly, so one byte more or less
// decides whether another record must go.
constexpr std::uint64_t kGiB = 1ull << 30;
// A fixed clock handed to the clean-up, so the ages in these tests do not depend on when they run.
constexpr std::uint64_t kNow = 2'000'000'000;

// Builds a record whose text times and `created_unix` agree, with expiry one maximum age after
// creation. `bytes` is only what the record claims; the default 4 happens to match the payload
// "data" that `put` stores.
ca::StoredArtifact artifact(std::string id, std::uint64_t created, std::uint64_t bytes = 4,
                            std::string session = "ses_0123456789abcdef_1") {
  ca::StoredArtifact a;
  a.info.artifact_id = std::move(id);
  a.info.kind = "workbench_preview";
  a.info.media_type = "image/png";
  a.info.bytes = bytes;
  a.info.width = 2;
  a.info.height = 1;
  a.info.created = timestamp_text(created);
  a.info.expires = timestamp_text(created + kArtifactMaxAgeSeconds);
  json::Object provenance;
  provenance.set("view_revision", std::uint64_t{3});
  a.info.provenance = json::Value(std::move(provenance));
  a.session_id = std::move(session);
  a.created_unix = created;
  return a;
}

// Binary mode keeps the bytes as given. The stream is a temporary, so the file is closed before
// the function returns and the next step sees all of it.
void write_file(fs::path const& p, std::string const& text) { std::ofstream(p, std::ios::binary) << text; }

class ArtifactStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = open_artifact_store("desktop");
    // A fatal failure here makes gtest skip the test body, so no test runs against a store that
    // opened somewhere else.
    ASSERT_EQ(store_.folder, folder());
  }
  fs::path folder() const { return folders_.agent() / "cache" / "desktop"; }
  // Looks at the entry itself without following links, so a link counts as present even when its
  // target is missing.
  bool has(std::string const& name) const { return fs::exists(fs::symlink_status(folder() / name)); }
  // Returns void because ASSERT_TRUE needs that. A failure leaves this helper only; the calling
  // test carries on.
  void put(ca::StoredArtifact const& a) const {
    auto st = store_artifact(store_, a, "data");
    ASSERT_TRUE(st) << st.error().message;
  }

  test::AgentFolders folders_;
  ArtifactStore store_;
};

TEST_F(ArtifactStoreTest, IdsAndTheirPaths) {
  // Hex digits of either case are accepted, in any of these lengths, and so is the bare prefix
  // with nothing after it.
  for (auto const* id : {"art_", "art_ABCDEF", "art_0123456789abcdef"}) {
    auto paths = artifact_paths(store_, id);
    ASSERT_TRUE(paths) << id;
    EXPECT_EQ(paths->first, folder() / (std::string(id) + ".json"));
    EXPECT_EQ(paths->second, folder() / (std::string(id) + ".bin"));
  }
  // Near misses: a letter beyond F, an upper-case prefix, no underscore, path characters, a
  // trailing space. They must fail as InvalidArgument, not as the HandleExpired that a well-formed
  // but unknown id gets, so the id is judged before any lookup.
  for (auto const* id : {"art_12G4", "ART_1234", "", "art", "art_../x", "art_12/34", "art_12 "}) {
    SCOPED_TRACE(id);
    auto r = read_artifact_info(store_, id, "ses");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ca::ErrorCode::InvalidArgument);
    EXPECT_EQ(r.error().message, "not an artifact_id");
    EXPECT_EQ(r.error().field_path, "artifact_id");
    EXPECT_FALSE(read_artifact_data(store_, id));
  }
}

TEST_F(ArtifactStoreTest, StoredArtifactsReadBackOnlyByTheirSession) {
  auto const a = artifact("art_00ff00ff00ff00ff", kNow);
  // The explicit length 6 keeps the zero byte, where a plain C string would stop after "PNG". The
  // record still says 4 bytes, and it reads back unchanged below: the store does not correct the
  // recorded size.
  ASSERT_TRUE(store_artifact(store_, a, std::string("\x89PNG\0\1", 6)));
  // Masking with `perms::all` drops the set-id and sticky bits, so the comparison asks for exactly
  // mode 0600 on both files.
  for (auto const* name : {"art_00ff00ff00ff00ff.json", "art_00ff00ff00ff00ff.bin"})
    EXPECT_EQ(fs::status(folder() / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;

  auto info = read_artifact_info(store_, a.info.artifact_id, a.session_id);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(*info, a);
  EXPECT_EQ(read_artifact_data(store_, a.info.artifact_id).value(), std::string("\x89PNG\0\1", 6));

  // The session differs in its last digit only, so a comparison by prefix or by the hex part would
  // wrongly let it through.
  auto other = read_artifact_info(store_, a.info.artifact_id, "ses_0123456789abcdef_2");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, ca::ErrorCode::AccessDenied);
  EXPECT_EQ(other.error().message, "the artifact belongs to another session");
  EXPECT_EQ(other.error().field_path, std::nullopt);

  auto unknown = read_artifact_info(store_, "art_abc", a.session_id);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, ca::ErrorCode::HandleExpired);
  EXPECT_EQ(unknown.error().message, "artifact `art_abc` is gone");
  EXPECT_EQ(unknown.error().recovery, "Request a new preview.");
  EXPECT_FALSE(unknown.error().retryable);

  // Info and data live in separate files and are read separately: losing the data file leaves the
  // info readable and fails only the data read.
  fs::remove(folder() / "art_00ff00ff00ff00ff.bin");
  EXPECT_TRUE(read_artifact_info(store_, a.info.artifact_id, a.session_id));
  auto gone = read_artifact_data(store_, a.info.artifact_id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, ca::ErrorCode::HandleExpired);
  EXPECT_EQ(gone.error().message, "artifact data is gone");
}

TEST_F(ArtifactStoreTest, CleanUpDeletesWhatIsOlderThanADay) {
  // One second past the limit is deleted, while art_02, aged exactly the limit, stays: the age
  // comparison is strict.
  put(artifact("art_01", kNow - kArtifactMaxAgeSeconds - 1));
  put(artifact("art_02", kNow - kArtifactMaxAgeSeconds));
  // Plain unsigned subtraction would make this age 2^64 - 50 and delete the newest artifact.
  put(artifact("art_03", kNow + 50));  // stored "in the future": age 0
  write_file(folder() / "notes.txt", "kept");
  // No info file goes with this data, so no recorded age applies to it and the clean-up leaves it
  // in place.
  write_file(folder() / "art_04.bin", "data without info");

  // This call has to come before the one with a real clock, while art_01 still exists to show that
  // it was spared.
  clean_artifact_cache(folder(), std::nullopt);  // a clock before 1970 makes nothing old
  EXPECT_TRUE(has("art_01.json"));

  clean_artifact_cache(folder(), kNow);
  EXPECT_FALSE(has("art_01.json"));
  EXPECT_FALSE(has("art_01.bin"));
  for (auto const* name : {"art_02.json", "art_02.bin", "art_03.json", "art_03.bin", "notes.txt", "art_04.bin"})
    EXPECT_TRUE(has(name)) << name;
}

TEST_F(ArtifactStoreTest, CleanUpKeepsTheNewestWithinTwoGiB) {
  // Only the records are large.
  put(artifact("art_0c", kNow - 100, kGiB));
  // Stored after the newer art_0c, so the order of deletion has to come from the recorded times,
  // not from the order of writing.
  put(artifact("art_0a", kNow - 300, kGiB));
  put(artifact("art_0b", kNow - 200, kGiB));
  // The records claim 3 GiB. Dropping the oldest, art_0a, leaves exactly 2 GiB, which still counts
  // as within the limit.
  clean_artifact_cache(folder(), kNow);
  EXPECT_FALSE(has("art_0a.json"));
  EXPECT_FALSE(has("art_0a.bin"));
  for (auto const* name : {"art_0b.json", "art_0b.bin", "art_0c.json", "art_0c.bin"}) EXPECT_TRUE(has(name)) << name;

  // Equal times: the smaller record, then the smaller id goes first.
  put(artifact("art_1b", kNow - 50, kGiB + 1));
  put(artifact("art_1a", kNow - 50, kGiB + 1));
  put(artifact("art_1c", kNow - 50, kGiB - 1));
  // The records now claim 5 GiB + 1 byte. Removing art_0b and art_0c by age leaves 3 GiB + 1;
  // removing art_1c leaves 2 GiB + 2, still too much, so art_1a goes as well. Had a larger record
  // gone first, exactly 2 GiB would remain and art_1c would survive.
  clean_artifact_cache(folder(), kNow);
  for (auto const* gone : {"art_0b.json", "art_0c.json", "art_1c.json", "art_1a.json"})
    EXPECT_FALSE(has(gone)) << gone;
  EXPECT_TRUE(has("art_1b.json"));
}

TEST_F(ArtifactStoreTest, InfoFilesTheCleanUpMustLeaveAlone) {
  fs::path const cache = folders_.agent() / "cache";
  // Ten times the age limit, so an old record below can survive only because the clean-up refuses
  // it, not because it is too young.
  auto const old = kNow - 10 * kArtifactMaxAgeSeconds;
  // Files a recorded id would reach if it were trusted as a path.
  write_file(cache / "x.json", "outside");
  write_file(cache / "x.bin", "outside");
  write_file(folder() / "art_5.bin", "other data");
  // Not JSON at all.
  write_file(folder() / "art_bad.json", "{not json");
  // An old record naming a path outside the folder.
  write_file(folder() / "art_1.json", ca::stored_artifact_text(artifact("../x", old)));
  // An old record naming another artifact's stem.
  write_file(folder() / "art_2.json", ca::stored_artifact_text(artifact("art_5", old)));
  // The artifact named by art_2.json is itself fresh, so if its files vanished, the foreign record
  // would be the cause.
  put(artifact("art_5", kNow));
  // An old, valid record behind a link.
  write_file(cache / "art_6.json", ca::stored_artifact_text(artifact("art_6", old)));
  // The record's id matches the link's name and its age is past the limit; being a link is all
  // that protects it.
  fs::create_symlink(cache / "art_6.json", folder() / "art_6.json");

  clean_artifact_cache(folder(), kNow);
  for (auto const& p : {cache / "x.json", cache / "x.bin", cache / "art_6.json", folder() / "art_bad.json",
                        folder() / "art_1.json", folder() / "art_2.json", folder() / "art_5.json",
                        folder() / "art_5.bin", folder() / "art_6.json"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;

  // Both files are still there, yet they read as gone. The session is the one `artifact` writes by
  // default, so art_6 is not turned away for belonging to another session.
  for (auto const* id : {"art_bad", "art_6"}) {
    auto r = read_artifact_info(store_, id, "ses_0123456789abcdef_1");
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().code, ca::ErrorCode::HandleExpired) << id;
  }
}

TEST_F(ArtifactStoreTest, WithoutAUsableFolderNothingIsStored) {
  test::for_each_unusable_folder(folders_, folder(), [] {
    // Opened afresh for each case, because `store_` already got a usable folder in SetUp.
    auto const store = open_artifact_store("desktop");
    EXPECT_EQ(store.folder, std::nullopt);
    // The malformed id gets the same error as the good one: a missing folder is reported before
    // the id is checked.
    for (auto const* id : {"art_01", "not an id"}) {
      auto stored = store_artifact(store, artifact(id, kNow), "data");
      ASSERT_FALSE(stored);
      EXPECT_EQ(stored.error().code, ca::ErrorCode::Internal);
      EXPECT_EQ(stored.error().message, "no artifact directory");
      EXPECT_EQ(read_artifact_info(store, id, "s").error().message, "no artifact directory");
      EXPECT_EQ(read_artifact_data(store, id).error().message, "no artifact directory");
    }
  });
}

TEST_F(ArtifactStoreTest, AFolderRemovedAfterOpeningFailsStoresWithTheSystemError) {
  // `store_` keeps the path it got when opened, and storing does not create the folder again.
  fs::remove_all(folder());
  auto stored = store_artifact(store_, artifact("art_01", kNow), "data");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().code, ca::ErrorCode::Internal);
  EXPECT_EQ(stored.error().message, "store artifact: No such file or directory (os error 2)");
  // Reading treats the missing folder like any missing record, although storing reports Internal.
  EXPECT_EQ(read_artifact_info(store_, "art_01", "s").error().code, ca::ErrorCode::HandleExpired);
}

}  // namespace
}  // namespace orbel::control
