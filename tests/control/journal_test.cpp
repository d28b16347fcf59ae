// The idempotency journal: lookups and refusals, retention at opening, the
// file's lines as another reader sees them, memory-only journals, failed
// appends, and two journals of one profile sharing the file.

#include "control/journal.hpp"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "control/fingerprint.hpp"
#include "control_test_support.hpp"
#include "peer_script.hpp"

namespace orbel::control {
namespace {

namespace fs = std::filesystem;
namespace ca = control_api;

constexpr std::uint64_t kDay = 86'400;

std::uint64_t now() { return *unix_now_seconds(); }

ca::Receipt receipt(std::string op, std::string hash, std::uint64_t t = now(), std::string request = "req_1") {
  json::Object response;
  response.set("ok", true);
  response.set("request_id", std::move(request));
  ca::Receipt r;
  r.t = t;
  r.operation_id = std::move(op);
  r.tool = "orbel_view_apply";
  r.args_hash = std::move(hash);
  r.response = json::Value(std::move(response));
  r.actor = "desktop via test";
  return r;
}

// The operation ids of the file's lines, each line checked by Python's json
// module (exact key order included); a "bad ..." entry reports a fault.
std::vector<std::string> checked_lines(fs::path const& file) {
  auto out = test::run_peer(test::kPython, "control", "journal_lines.py", file.string());
  if (!out) {
    ADD_FAILURE() << "the journal peer failed on " << file;
    return {};
  }
  std::vector<std::string> ids;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) ids.push_back(line);
  return ids;
}

class JournalTest : public ::testing::Test {
 protected:
  fs::path folder() const { return folders_.agent() / "journal"; }
  fs::path file() const { return folder() / "desktop.jsonl"; }

  test::AgentFolders folders_;
};

TEST_F(JournalTest, OperationIdsOfOneTo128Bytes) {
  auto journal = open_journal("desktop");
  struct Case {
    std::size_t bytes;
    bool accepted;
  };
  for (auto const& c : {Case{1, true}, Case{128, true}, Case{129, false}, Case{0, false}}) {
    auto r = journal_lookup(journal, std::string(c.bytes, 'x'), "h");
    ASSERT_EQ(r.has_value(), c.accepted) << c.bytes;
    if (c.accepted) {
      EXPECT_EQ(*r, std::nullopt);
      continue;
    }
    EXPECT_EQ(r.error().code, ca::ErrorCode::InvalidArgument);
    EXPECT_EQ(r.error().message, "operation_id must be 1–128 characters (a UUID)");
    EXPECT_EQ(r.error().field_path, "operation_id");
    EXPECT_FALSE(r.error().retryable);
  }
}

TEST_F(JournalTest, RepeatsGetTheFirstAnswerAndOtherArgumentsAreRefused) {
  auto journal = open_journal("desktop");
  ASSERT_EQ(journal.path, file());
  auto first = receipt("op-1", "aaaa", now(), "req_first");
  journal_record(journal, first);

  // In this run, and after reopening from the file.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto same = journal_lookup(journal, "op-1", "aaaa");
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, first.response);
    auto changed = journal_lookup(journal, "op-1", "bbbb");
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().code, ca::ErrorCode::IdempotencyConflict);
    EXPECT_EQ(changed.error().message, "this operation_id was already used with different arguments");
    EXPECT_EQ(changed.error().field_path, "operation_id");
    EXPECT_EQ(changed.error().recovery, "Generate a new operation_id for a new operation.");
    EXPECT_EQ(journal_lookup(journal, "op-2", "aaaa").value(), std::nullopt);
    journal = open_journal("desktop");
  }
  EXPECT_EQ(checked_lines(file()), std::vector<std::string>{"op-1"});
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Absent session and fingerprint are written as nulls; present ones as texts.
  auto with_session = receipt("op-3", "cccc");
  with_session.session_id = "ses_0123456789abcdef_1";
  with_session.dataset_fingerprint = "fp_0123456789abcdef";
  journal_record(journal, with_session);
  EXPECT_EQ(checked_lines(file()), (std::vector<std::string>{"op-1", "op-3"}));
  EXPECT_EQ(open_journal("desktop").receipts.at("op-3"), with_session);
}

TEST_F(JournalTest, OpeningDropsOldAndUndecodableLinesAndRewritesTheFile) {
  fs::create_directories(folder());
  std::string text = ca::receipt_line(receipt("old", "h1", now() - 8 * kDay));
  text += "not json\n";
  text += "\n";
  text += ca::receipt_line(receipt("kept", "h2", now() - 6 * kDay));
  std::string crlf = ca::receipt_line(receipt("crlf", "h3"));
  crlf.insert(crlf.size() - 1, "\r");
  text += crlf;
  std::string last = ca::receipt_line(receipt("last", "h4"));
  last.pop_back();  // no final line feed
  text += last;
  std::ofstream(file(), std::ios::binary) << text;

  auto journal = open_journal("desktop");
  EXPECT_EQ(journal.receipts.size(), 3u);
  for (auto const* id : {"kept", "crlf", "last"}) EXPECT_TRUE(journal.receipts.contains(id)) << id;
  EXPECT_TRUE(journal.expired.contains("old"));
  auto expired = journal_lookup(journal, "old", "h1");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().code, ca::ErrorCode::IdempotencyConflict);
  EXPECT_EQ(expired.error().message, "this operation_id was used before its receipt expired");
  EXPECT_EQ(expired.error().recovery, std::nullopt);
  EXPECT_EQ(checked_lines(file()), (std::vector<std::string>{"kept", "crlf", "last"}));

  // The rewritten file ends with a line feed, so the next append stays a line of its own.
  journal_record(journal, receipt("next", "h5"));
  EXPECT_EQ(checked_lines(file()), (std::vector<std::string>{"kept", "crlf", "last", "next"}));
  EXPECT_EQ(open_journal("desktop").receipts.size(), 4u);
}

TEST_F(JournalTest, WithoutAUsableFolderTheJournalLivesInMemory) {
  test::for_each_unusable_folder(folders_, folder(), [] {
    auto journal = open_journal("desktop");
    EXPECT_EQ(journal.path, std::nullopt);
    journal_record(journal, receipt("op", "h"));
    EXPECT_TRUE(journal_lookup(journal, "op", "h").value().has_value());
    EXPECT_FALSE(journal_lookup(journal, "op", "other"));
  });
  EXPECT_EQ(open_journal("bad/name").path, std::nullopt);
}

TEST_F(JournalTest, AFailedAppendIsLoggedAndTheReceiptKept) {
  test::LogCapture::instance().clear();
  fs::create_directories(file());  // a folder where the file should be
  auto journal = open_journal("desktop");
  journal_record(journal, receipt("op", "h"));
  EXPECT_TRUE(journal_lookup(journal, "op", "h").value().has_value());
  auto const lines = test::LogCapture::instance().lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("orbel_control::journal agent journal: ")) << lines.back();
  EXPECT_NE(lines.back().find("desktop.jsonl"), std::string::npos) << lines.back();
}

// One journal appends while another of the same profile keeps reopening, each
// reopening rewriting the file (old receipts recorded among the new ones give
// it lines to drop). No receipt may be lost to a rewrite.
TEST_F(JournalTest, AppendsSurviveAnotherWindowsRewrites) {
  auto writer = open_journal("desktop");
  std::atomic<bool> done{false};
  std::atomic<int> reopenings{0};
  std::thread other([&] {
    while (!done.load()) {
      auto reopened = open_journal("desktop");
      ++reopenings;
    }
  });
  constexpr int kReceipts = 1000;
  for (int i = 0; i < kReceipts; ++i) {
    journal_record(writer, receipt("op-" + std::to_string(i), "h"));
    if (i % 10 == 0) journal_record(writer, receipt("old-" + std::to_string(i), "h", now() - 8 * kDay));
  }
  done = true;
  other.join();
  EXPECT_GT(reopenings.load(), 1);

  auto const final = open_journal("desktop");
  for (int i = 0; i < kReceipts; ++i) EXPECT_TRUE(final.receipts.contains("op-" + std::to_string(i))) << i;
  auto const ids = checked_lines(file());
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kReceipts));
  for (auto const& id : ids) EXPECT_FALSE(id.starts_with("bad")) << id;
}

}  // namespace
}  // namespace orbel::control
