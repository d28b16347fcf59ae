// The update check with the real curl against a local HTTPS server (Python's
// http.server over TLS with a certificate from a test authority).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/jobs/auxiliary.hpp"
#include "app/support/test_home.hpp"
#include "spawn_program.hpp"

// Declared here for posix_spawn, which takes the environment as an argument; the server process
// gets the same one as the test.
extern char** environ;

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

// Binds port 0, so the system picks a free port, and prints the number for the test to read. The
// socket is already listening by then, so a client may connect as soon as it has the line. The
// flush matters because output to a pipe is otherwise held back while serve_forever runs.
constexpr char const* kServer = R"PY(
import http.server, ssl, sys
feed = b'{"version": "1.5.0", "url": "https://example.org/orbel", "notes": "faster"}'
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def do_GET(self):
        if self.path == "/feed":
            self.send_response(200); self.end_headers(); self.wfile.write(feed)
        elif self.path == "/trailing":
            self.send_response(200); self.end_headers(); self.wfile.write(feed + b" and more")
        elif self.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/feed" % self.server.server_port)
            self.end_headers()
        else:
            self.send_response(404); self.end_headers()
server = http.server.HTTPServer(("127.0.0.1", 0), H)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
server.serve_forever()
)PY";

// Owns the server process and ends it on every way out of the test, including a failed assertion.
// The wait collects the ended child. The check for a positive pid matters, since kill with -1
// would signal every process the user may signal. It must not be copied, or two destructors would
// act on one pid.
struct Server {
  pid_t pid = -1;
  int port = 0;
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

bool make_certificates(fs::path const& dir) {
  std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
  auto ok = [](std::vector<std::string> const& args) {
    auto run = test::run_program(args);
    return run && run->status == 0;
  };
  std::string const d = dir.string();
  return ok({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out",
             d + "/ca.pem", "-days", "2", "-subj", "/CN=orbel test authority"}) &&
         ok({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/server.key", "-out",
             d + "/server.csr", "-subj", "/CN=127.0.0.1"}) &&
         ok({"/usr/bin/openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
             "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/ext.cnf"});
}

// Returns nothing because gtest's ASSERT macros need a void function. A failure here only ends
// this function, so the caller checks the port itself.
void start_server(fs::path const& dir, Server& server) {
  std::ofstream(dir / "server.py") << kServer;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<std::string> args = {"/usr/bin/python3", (dir / "server.py").string(), (dir / "server.pem").string(),
                                   (dir / "server.key").string()};
  // These pointers lead into the strings of args, which must stay alive and unchanged until the
  // spawn. The list ends with a null pointer, as posix_spawn requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The pid goes straight into the caller's Server, so the process is stopped even if reading the
  // port fails below.
  ASSERT_EQ(::posix_spawn(&server.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent has closed its own write end by now, so a server that exits early gives end of file
  // and the loop stops instead of waiting forever.
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  ASSERT_FALSE(line.empty()) << "the test server did not start";
  server.port = std::stoi(line);
}

TEST(UpdateCheckWithRealCurl, LocalHttpsServer) {
  for (char const* tool : {"/usr/bin/openssl", "/usr/bin/python3", "/usr/bin/curl"})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  auto const dir = test::TestHome::get().root() / "https";
  fs::create_directories(dir);
  ASSERT_TRUE(make_certificates(dir));
  Server server;
  start_server(dir, server);
  ASSERT_GT(server.port, 0);

  // The real curl (the stub folder leads PATH) trusting only the test authority.
  std::string const path = std::getenv("PATH");
  // Dropping everything up to the first colon turns "/stub:/usr/bin" into "/usr/bin". Without a
  // colon, npos + 1 wraps to 0 and the path stays whole.
  char const* bundle = std::getenv("CURL_CA_BUNDLE");
  // Copied before setenv can change the text behind the pointer. The empty optional records that
  // the variable was not set at all, so it can be removed again afterwards.
  std::optional<std::string> const old_bundle = bundle ? std::optional<std::string>(bundle) : std::nullopt;
  ::setenv("PATH", path.substr(path.find(':') + 1).c_str(), 1);
  ::setenv("CURL_CA_BUNDLE", (dir / "ca.pem").c_str(), 1);
  auto fetch = [&](std::string const& what) {
    return fetch_release(update_user_agent(), "https://127.0.0.1:" + std::to_string(server.port) + what);
  };
  // All four requests run before the environment is restored and the checks come after it, so a
  // failed assertion cannot leave later tests with the changed PATH.
  auto const good = fetch("/feed");
  auto const trailing = fetch("/trailing");
  auto const missing = fetch("/missing");
  auto const redirect = fetch("/redirect");
  ::setenv("PATH", path.c_str(), 1);
  if (old_bundle) ::setenv("CURL_CA_BUNDLE", old_bundle->c_str(), 1);
  else ::unsetenv("CURL_CA_BUNDLE");

  EXPECT_EQ(good, (std::variant<viewmodel::Release, std::string>(
                      viewmodel::Release{"1.5.0", "https://example.org/orbel", "faster"})));
  ASSERT_TRUE(std::holds_alternative<std::string>(trailing));
  // The answer has status 200 and starts with a valid feed, so only a parser that insists on the
  // end of the text rejects it.
  EXPECT_TRUE(std::get<std::string>(trailing).starts_with("unreadable update feed: ")) << std::get<std::string>(trailing);
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing), "the update server answered with an error (HTTP 404)");
  ASSERT_TRUE(std::holds_alternative<std::string>(redirect));
  // The redirect points at a plain http address on the same port. The message shows it was refused
  // for its scheme, not tried and failed.
  EXPECT_EQ(std::get<std::string>(redirect),
            "the update server sent Orbel to an address that is not https, which it does not follow");
}

}  // namespace
}  // namespace orbel::app
