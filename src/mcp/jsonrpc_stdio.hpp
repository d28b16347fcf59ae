#pragma once
// MCP over a pair of byte streams (standard input and output): newline-
// delimited JSON-RPC 2.0, one message per line. One reader (the calling
// thread) answers the protocol's housekeeping and every request the server
// answers at once; each forwarded call runs on a detached thread of its own
// and writes its answer when it ends. Every message is written whole, as one
// line, under one lock. Nothing but MCP messages is written.

#include <cstddef>

#include "core/error.hpp"
#include "mcp/mcp_server.hpp"

namespace orbel::mcp {

// Input lines longer than this are skipped to their end and refused.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

struct StdioLimits {
  // Forwarded calls (tool calls, resource reads) running at once; one more
  // is refused with an error answer until one of them ends.
  std::size_t max_forwarded_calls = 32;
};

// Waits for the client's initialize request, answers it, then serves until
// the input ends or the output cannot be written (both a normal end). Calls
// still in flight then are not waited for. Fails with "MCP startup: {}" when
// the input ends before, or does not begin with, an initialize request.
core::Result<void> serve_stdio(const McpServer& server, int in_fd, int out_fd, StdioLimits limits = {});

}  // namespace orbel::mcp
