// orbel-mcp's one-shot commands run as programs: the doctor against stand-in
// windows, the schema export against the control API's golden files, and the
// fixed texts against their sizes and digests.

#include <fstream>

#include <sys/stat.h>

#include <cstdio>

#include "mcp/texts.hpp"
#include "mcp_process.hpp"
#include "mcp_test_support.hpp"
#include "peer_script.hpp"
#include "test_paths.hpp"

namespace orbel::test {
namespace {

// A line feed goes after each entry, the last one too, so an expected text has to end in one to
// compare equal.
std::string stdout_of(const McpProcess& p) {
  std::string out;
  for (const auto& l : p.lines()) out += l + "\n";
  return out;
}

// The bytes are read unchanged. A file that cannot be opened gives an empty string, so a schema
// with text in it and no golden file fails the comparison instead of throwing.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using Doctor = McpFixture;

// Closes the expected output of every case below, passed or failed. It carries no status word and
// has no part in the exit status.
const std::string kNote =
    "note: GPU previews are rendered by Orbel itself; orbel_view_preview reports GPU_UNAVAILABLE when it cannot.\n";

// Each case compares the whole of stdout, so the order of the lines is fixed too: adapter,
// executable, credential, runtime directory, a profile file fault, the windows, then warnings or
// the version check, and the note. A single FAIL line makes the exit status 1, while a `warn` line
// leaves it at 0.
TEST_F(Doctor, ChecksCredentialFolderAndEveryWindow) {
  // The doctor prints the resolved path of its executable, so symbolic links in the build path
  // have to be followed here as well.
  const std::string exe = fs::canonical(ORBEL_MCP_BIN).string();
  const std::string head = "ok   adapter: orbel-mcp 1.4.0, control API 1.0\nok   executable: " + exe + "\n";
  // Both status words fill four characters: "ok" takes two blanks more, so that the subjects line
  // up under those of the FAIL lines.
  auto credential_line = [&](bool ok, std::string_view suffix = "") {
    return std::string(ok ? "ok  " : "FAIL") + " credential: profile `desktop` at " +
           (folders.agent() / "credentials" / "desktop.key").string() + std::string(suffix) + "\n";
  };
  // Expected as `ok` even where the setup starts no window, although the loop has just removed
  // this folder.
  const std::string runtime = "ok   runtime directory: " + folders.runtime().string() + "\n";
  // What the adapter tells an agent names the agent folder, not the user's home.
  auto agent_form = [&](std::string text) {
    // The search goes on from the start of the replacement, which does not contain the path, so
    // the loop ends after the last occurrence.
    const std::string agent = folders.agent().string();
    for (auto at = text.find(agent); at != std::string::npos; at = text.find(agent, at)) text.replace(at, agent.size(), "<agent folder>");
    return text;
  };
  // The second session is malformed on purpose: it has no dataset_name, its access is a number and
  // writer is absent. The summary must still list it, as `? (? access, writer: null)`.
  const std::string sessions_data =
      R"({"api_version":"1.0","ok":true,"request_id":"r","data":{"sessions":[{"dataset_name":"flights","access":"assist","writer":true},{"access":3}]}})";

  struct Case {
    std::string name;
    std::function<void()> setup;
    // Called only after the program has ended, so the text is built while the folders are as the
    // setup left them.
    std::function<std::string()> expected;
    int status;
  };
  const std::vector<Case> cases = {
      {"no credential, no window", [] {},
       [&] {
         return head + "FAIL credential: profile `desktop` has none yet; enable it in Orbel (File \u25b8 Agent Access)\n" +
                runtime + "FAIL orbel: no running Orbel serves this profile (open Orbel and enable agent access)\n" + kNote;
       },
       1},
      {"credential, no window", [&] { ensure_credential(); },
       [&] {
         // A usable credential is not enough: with no window to try it on, the run still counts as
         // failed.
         return head + credential_line(true) + runtime +
                "FAIL orbel: no running Orbel serves this profile (open Orbel and enable agent access)\n" + kNote;
       },
       1},
      {"one window without a session", [&] { start_window("1111111111111111"); },
       [&] {
         // With no sessions the count stands alone, without the colon and list that follow it in
         // the summarised case.
         return head + credential_line(true) + runtime +
                "ok   orbel: instance 1111111111111111 (build 1.4.0) authenticated; 0 session(s)\n" + kNote;
       },
       0},
      {"credential readable by the group",
       [&] {
         // The window is started first because that leaves the key file in place, and chmod needs
         // an existing file. Mode 0640 adds only the group's read bit, which is already too much.
         start_window("1111111111111111");
         ::chmod((folders.agent() / "credentials" / "desktop.key").c_str(), 0640);
       },
       [&] {
         // The adapter does not present a key others can read: doctor names
         // the fault and the fix, and the window is never sent the key.
         const std::string key = (folders.agent() / "credentials" / "desktop.key").string();
         // Printed twice: with the full path on the credential line, which the user reads, and
         // through agent_form on the window's line, which repeats what an agent would be told.
         const std::string fault =
             "profile `desktop` at " + key + " is readable by others (mode 0640); run chmod 600 " + key;
         return head + "FAIL credential: " + fault + "\n" + runtime +
                "FAIL orbel: instance 1111111111111111: orbel-mcp does not use this credential: " + agent_form(fault) +
                "\n" +
                kNote;
       },
       1},
      {"credentials folder others may write",
       [&] {
         // The key gets mode 0600, so the folder's mode is the only fault left to report.
         start_window("1111111111111111");
         ::chmod((folders.agent() / "credentials" / "desktop.key").c_str(), 0600);
         ::chmod((folders.agent() / "credentials").c_str(), 0777);
       },
       [&] {
         // Whoever may write the folder may have put a key of their own there.
         const std::string folder = (folders.agent() / "credentials").string();
         const std::string fault = "the credentials of profile `desktop` are in " + folder +
                                   ", which others may write (mode 0777); run chmod 700 " + folder;
         return head + "FAIL credential: " + fault + "\n" + runtime +
                "FAIL orbel: instance 1111111111111111: orbel-mcp does not use this credential: " + agent_form(fault) +
                "\n" +
                kNote;
       },
       1},
      {"sessions summarised",
       [&] { start_window("1111111111111111").script("orbel_sessions", {CallScript::Kind::Canned, parse(sessions_data)}); },
       [&] {
         // The first session shows the plain form: name, access and writer as sent. Entries are
         // joined by a comma and a blank.
         return head + credential_line(true) + runtime +
                "ok   orbel: instance 1111111111111111 (build 1.4.0) authenticated; 2 session(s): flights (assist "
                "access, writer: true), ? (? access, writer: null)\n" +
                kNote;
       },
       0},
      {"two windows, the second refusing",
       [&] {
         // This window has no script and answers with no sessions. It must keep its `ok` line
         // although the other one fails.
         start_window("1111111111111111");
         start_window("2222222222222222")
             .script("orbel_sessions",
                     {CallScript::Kind::Canned,
                      parse(R"({"api_version":"1.0","ok":false,"request_id":"r","error":{"code":"NOT_READY","message":"busy","retryable":true}})")});
       },
       [&] {
         // Of the refusal only the message `busy` is printed, not its code. One failing window is
         // enough for exit status 1.
         return head + credential_line(true) + runtime +
                "ok   orbel: instance 1111111111111111 (build 1.4.0) authenticated; 0 session(s)\n"
                "FAIL orbel: instance 2222222222222222: busy\n" +
                kNote;
       },
       1},
      {"a profile file that does not decode",
       [&] {
         ensure_credential();
         // The loop has removed the agent folder, and opening a file for writing does not create
         // the folders above it.
         fs::create_directories(folders.agent() / "profiles");
         // The stream is a temporary, closed at the end of the statement, so the file is complete
         // before the doctor starts.
         std::ofstream(folders.agent() / "profiles" / "desktop.json") << R"({"name":"desktop","enabled":true})";
       },
       [&] {
         // The text written is 33 characters long, and the missing `access` is noticed at its
         // closing brace, hence column 33. The credential line stays `ok`, as the key does not
         // depend on this file.
         return head + credential_line(true) + runtime + "FAIL profile: " +
                (folders.agent() / "profiles" / "desktop.json").string() +
                ": missing field `access` at line 1 column 33; Orbel keeps agent access off until the file is fixed "
                "or saved again in File \u25b8 Agent Access\n"
                "FAIL orbel: no running Orbel serves this profile (open Orbel and enable agent access)\n" +
                kNote;
       },
       1},
      {"the open dataset not covered by the profile",
       [&] {
         // The warning stands beside `data` in the envelope and the answer is a success, so this
         // must not turn into a FAIL line.
         start_window("1111111111111111")
             .script("orbel_sessions",
                     {CallScript::Kind::Canned,
                      parse(R"({"api_version":"1.0","ok":true,"request_id":"r","data":{"sessions":[]},)"
                            R"("warnings":["the open dataset is not covered by this profile"]})")});
       },
       [&] {
         // The warning is reworded for the user and put in brackets on the window's own line. It
         // gets no `warn` line, unlike the hidden field warnings below.
         return head + credential_line(true) + runtime +
                "ok   orbel: instance 1111111111111111 (build 1.4.0) authenticated; 0 session(s) (Orbel has a "
                "dataset open that this profile's `datasets` list does not include)\n" +
                kNote;
       },
       0},
      {"a hidden field the open dataset lacks",
       [&] {
         // The blank after `Salary` belongs to the field name and has to reach the output, since
         // it is the reason the name does not match.
         start_window("1111111111111111")
             .script("orbel_sessions",
                     {CallScript::Kind::Canned,
                      parse(R"({"api_version":"1.0","ok":true,"request_id":"r","data":{"sessions":[]},)"
                            R"("warnings":["hidden field `Salary ` is not a field of this dataset"]})")});
       },
       [&] {
         // A warning, not `ok`: the field meant is served.
         return head + credential_line(true) + runtime +
                "ok   orbel: instance 1111111111111111 (build 1.4.0) authenticated; 0 session(s)\n"
                "warn profile: hidden field `Salary ` is not a field of this dataset, so it hides nothing; write the "
                "name as the dataset has it\n" +
                kNote;
       },
       0},
      {"a near name of a field, which withholds it",
       [&] {
         start_window("1111111111111111")
             .script("orbel_sessions",
                     {CallScript::Kind::Canned,
                      parse(R"({"api_version":"1.0","ok":true,"request_id":"r","data":{"sessions":[]},)"
                            R"("warnings":["hidden field `Salary ` differs from the dataset's field `salary` only in )"
                            R"(case, spaces, normal form or look-alike letters; `salary` is withheld"]})")});
       },
       [&] {
         // Both names, and never that it hides nothing: the field is withheld.
         return head + credential_line(true) + runtime +
                "ok   orbel: instance 1111111111111111 (build 1.4.0) authenticated; 0 session(s)\n"
                "warn profile: hidden field `Salary ` differs from the dataset's field `salary` only in case, spaces, "
                "normal form or look-alike letters; `salary` is withheld; write the name as the dataset has it\n" +
                kNote;
       },
       0},
      {"a window of another build",
       [&] {
         // The build version is set through the options, so the window is started directly here
         // and not through start_window.
         FakeWindow::Options options;
         options.instance_id = "3333333333333333";
         options.process_start_unix = kStart;
         options.profiles = {enabled_profile("desktop")};
         options.build_version = "1.3.9";
         auto w = FakeWindow::start(std::move(options));
         // A failed assertion returns from this lambda only. The loop goes on, and the case then
         // fails on its output.
         ASSERT_TRUE(w);
         // The fixture takes over the window. Left in the local variable it would be destroyed
         // before the doctor is run.
         windows.push_back(std::move(*w));
       },
       [&] {
         // The window authenticates and keeps its `ok` line. The differing build is a failure of
         // its own, on a line after it.
         return head + credential_line(true) + runtime +
                "ok   orbel: instance 3333333333333333 (build 1.3.9) authenticated; 0 session(s)\n"
                "FAIL versions: Orbel build 1.3.9 differs from adapter 1.4.0; use the adapter shipped with it\n" +
                kNote;
       },
       1},
  };
  for (const Case& c : cases) {
    // Every case starts from nothing. The windows are stopped before the folders they use are
    // removed, and the folders go so that no key, mode or profile file is carried over.
    for (auto& w : windows) w->stop();
    windows.clear();
    // With an error code remove_all does not throw.
    std::error_code ec;
    fs::remove_all(folders.agent(), ec);
    fs::remove_all(folders.runtime(), ec);
    c.setup();
    McpProcess p({"doctor", "--profile=desktop"});
    EXPECT_EQ(p.wait(), c.status) << c.name;
    EXPECT_EQ(stdout_of(p), c.expected()) << c.name;
    // Failed checks are findings, not program errors: they go to stdout and stderr stays empty.
    EXPECT_EQ(p.err(), "") << c.name;
    // The credential itself is never printed.
    if (auto key = ca::read_credential("desktop"); key && !key->empty()) {
      // An empty key is passed over above because searching for an empty string succeeds at
      // position 0 and would fail this check.
      EXPECT_EQ(stdout_of(p).find(*key), std::string::npos) << c.name;
    }
  }
}

// These files belong to the control API's own tests, so the adapter's export is held to the same
// bytes as the API.
fs::path golden_dir() { return source_dir() / "tests" / "control_api" / "golden"; }

// The first round has to create the whole chain of folders, the second writes over the files of
// the first. Both must end with the same 28 files.
TEST(Schemas, WritesTheGoldenFilesIntoNewAndExistingFolders) {
  AgentFolders folders;
  const fs::path dir = folders.base() / "a" / "b" / "schemas";
  for (int round = 0; round < 2; ++round) {
    // The argument after the folder is ignored: it causes no error and does not change the output.
    McpProcess p({"schemas", dir.string(), "extra"});
    EXPECT_EQ(p.wait(), 0);
    // The summary goes to stderr, which leaves stdout empty.
    EXPECT_EQ(p.err(), "wrote 28 schemas to " + dir.string() + "\n");
    EXPECT_TRUE(p.lines().empty());
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      ++files;
      // Looked up by file name, so a file that the golden folder does not have is caught too. The
      // count below catches one that was not written.
      EXPECT_EQ(file_text(entry.path()), file_text(golden_dir() / entry.path().filename())) << entry.path();
    }
    EXPECT_EQ(files, 28u);
  }
  // A relative directory is written relative to the working directory and
  // repeated unchanged.
  McpProcess relative({"schemas", "./" + fs::relative(dir, fs::current_path()).string()});
  EXPECT_EQ(relative.wait(), 0);
  // Only the start is compared, because the rest depends on where the test is run from.
  EXPECT_TRUE(relative.err().starts_with("wrote 28 schemas to ./"));
}

TEST(Schemas, APlainFileInTheWayFailsWithTheSystemText) {
  AgentFolders folders;
  const fs::path file = folders.base() / "taken";
  std::ofstream(file) << "x";
  struct Case {
    fs::path dir;
    std::string err;
  };
  // The file stands once as the target itself and once as a folder above it. Both must report
  // ENOTDIR, although a plain mkdir on an existing file would say EEXIST.
  for (const Case& c : {Case{file, "Error: " + system_text(ENOTDIR) + "\n"},
                        Case{file / "below", "Error: " + system_text(ENOTDIR) + "\n"}}) {
    McpProcess p({"schemas", c.dir.string()});
    EXPECT_EQ(p.wait(), 1) << c.dir;
    EXPECT_EQ(p.err(), c.err) << c.dir;
  }
  // The failed runs must leave the file as it was.
  EXPECT_EQ(file_text(file), "x");
}

// SHA-256 of a text by the system's sha256sum; none when it is missing.
std::optional<std::string> sha256(std::string_view text) {
  AgentFolders folders;
  const fs::path p = folders.base() / "text";
  // The temporary stream is closed at the end of the statement, so sha256sum reads the whole text.
  std::ofstream(p, std::ios::binary) << text;
  // popen starts a shell, so it succeeds even without sha256sum. The shell's complaint is dropped,
  // and the missing tool shows only in the short read below.
  FILE* pipe = ::popen(("sha256sum '" + p.string() + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  // 64 hexadecimal digits and a closing zero. The file name that sha256sum prints after the digest
  // is not read.
  char digest[65] = {};
  const std::size_t n = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  if (n != 64) return std::nullopt;
  return std::string(digest, 64);
}

// Any edit to one of these texts changes its digest, and usually its size, so the row has to be
// updated along with the text.
TEST(Texts, AreTheFixedBytes) {
  struct Case {
    std::string name;
    std::string text;
    // Bytes of UTF-8, not characters: a dash or an arrow counts as three.
    std::size_t bytes;
    std::size_t line_feeds;
    std::string digest;
  };
  const std::vector<Case> cases = {
      {"quickstart", std::string(mcp::kQuickstart), 2526, 40,
       "442332b24cd4d84dc70dee606ea549f64ff78bc314f3bcffac318d154652d7a2"},
      {"explain_selection", *mcp::prompt_text("explain_selection", nullptr), 882, 8,
       "1e6c342ce70cf329fdd472caa63d944df2ad22a649c0c8597c84ad4df09c244f"},
      {"explore_graph", *mcp::prompt_text("explore_graph", nullptr), 667, 6,
       "1afb3061b882ba1c150d9b50526a067c1b4bf9cf325457dbc60418a4a6676d74"},
      {"instructions", std::string(mcp::kInstructions), 626, 0,
       "07d662f5bac6b30c9da830dfe8f8f4bd14168f7d340ed2cb52044adc8fe78fda"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text.size(), c.bytes) << c.name;
    EXPECT_EQ(static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')), c.line_feeds) << c.name;
    EXPECT_EQ(c.text.find('\r'), std::string::npos) << c.name;
    auto digest = sha256(c.text);
    // Skipping returns from the whole test. The size and line feed checks come first, so they have
    // run for this text by then.
    if (!digest) GTEST_SKIP() << "sha256sum is missing (coreutils)";
    EXPECT_EQ(*digest, c.digest) << c.name;
  }
}

TEST(Texts, PromptArgumentsAreTrimmedOrIgnored) {
  const std::string explore = *mcp::prompt_text("explore_graph", nullptr);
  const std::string explain = *mcp::prompt_text("explain_selection", nullptr);
  // The opening without its full stop. The goal is inserted right after it, and the rest taken
  // from `explore` begins with that full stop: "... open in Orbel — goal: hubs" and then ".".
  const std::string first = "Help me explore the graph open in Orbel";
  struct Case {
    std::string name;
    std::string prompt;
    // JSON text; `null` stands for a call without arguments.
    std::string arguments;
    std::string expected;
  };
  // Trimming covers Unicode blanks such as the no-break space (00a0) and the ideographic space
  // (3000), not just ASCII. A value that is blank, not a string or under another key gives the
  // plain text, not an error. In the last case the prompt's own full stop follows the question
  // mark, giving "it?.".
  const std::vector<Case> cases = {
      {"blanks only", "explore_graph", "{\"goal\":\" \\t\\u00a0\\u3000\\n\"}", explore},
      {"a number", "explore_graph", R"({"goal":42})", explore},
      {"an object", "explore_graph", R"({"goal":{"a":1}})", explore},
      {"another key", "explore_graph", R"({"question":"why"})", explore},
      {"no arguments", "explain_selection", "null", explain},
      {"surrounded by blanks", "explore_graph", "{\"goal\":\"\\u2003 hubs \\u2029\"}",
       first + " \u2014 goal: hubs" + explore.substr(first.size())},
      {"inner line feed kept, nothing escaped", "explore_graph", R"({"goal":"a\n<b> \"c\""})",
       first + " \u2014 goal: a\n<b> \"c\"" + explore.substr(first.size())},
      {"question keeps its own mark", "explain_selection", R"({"question":"what feeds it?"})",
       "Explain the node I have selected in Orbel \u2014 question: what feeds it?." +
           explain.substr(std::string("Explain the node I have selected in Orbel.").size())},
  };
  for (const Case& c : cases) {
    // Must outlive the call below, which receives a pointer to it.
    const json::Value arguments = parse(c.arguments);
    EXPECT_EQ(*mcp::prompt_text(c.prompt, arguments.is_null() ? nullptr : &arguments), c.expected) << c.name;
  }
  EXPECT_TRUE(explore.ends_with("Do not claim significance the measurements do not support."));
  EXPECT_TRUE(explain.ends_with("Tell me I can undo the edit."));
  // The name has to match in full; `explore` is only the start of one.
  EXPECT_FALSE(mcp::prompt_text("explore", nullptr));
}

}  // namespace
}  // namespace orbel::test
