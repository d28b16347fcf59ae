// orbel-mcp: the program an agent host starts to reach a running Orbel.
// Serves MCP on standard input and output, or runs one of its one-shot
// commands (version, help, doctor, schemas).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/stop_signals.hpp"
#include "mcp/command_line.hpp"
#include "mcp/doctor.hpp"
#include "mcp/jsonrpc_stdio.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/schema_export.hpp"

namespace {

int fail(const orbel::core::CoreError& error) {
  std::fprintf(stderr, "Error: %s\n", error.display().c_str());
  return 1;
}

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orbel::mcp;
  // A closed standard output must fail the write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  orbel::core::install_stop_signal_cleanup();
  const std::vector<std::string> args(argv + 1, argv + argc);
  switch (select_command(args)) {
    case Command::Version:
      print(version_text());
      return 0;
    case Command::Help:
      print(help_text());
      return 0;
    case Command::Doctor: {
      auto profile = parse_profile_args(std::span(args).subspan(1));
      if (!profile) return fail(profile.error());
      const DoctorReport report = run_doctor(*profile, executable_path());
      print(report.text);
      return report.passed ? 0 : 1;
    }
    case Command::Schemas: {
      if (args.size() < 2) return fail(orbel::core::CoreError::message("give an output directory"));
      auto written = export_schemas(args[1]);
      if (!written) return fail(written.error());
      std::fprintf(stderr, "wrote %zu schemas to %s\n", *written, args[1].c_str());
      return 0;
    }
    case Command::Serve:
      break;
  }
  auto profile = parse_profile_args(args);
  if (!profile) return fail(profile.error());
  auto config = std::make_shared<const AdapterConfig>(AdapterConfig{*profile, client_from_environment()});
  const McpServer server(config);
  auto served = serve_stdio(server, 0, 1);
  const int status = served ? 0 : fail(served.error());
  // Forwarded calls may still be running on their own threads; their answers
  // have no reader now, so the process ends without running destructors under them.
  std::fflush(stderr);
  std::_Exit(status);
}
