#pragma once
// MCP over a pair of byte streams (standard input and output): newline-
// delimited JSON-RPC 2.0, one message per line. One reader (the calling
// thread) answers the protocol's housekeeping and every request the server
// answers at once; forwarded calls run on up to max_forwarded_calls detached
// threads, the rest wait in a bounded queue, and each writes its answer when
// it ends. Every message is written whole, as one
// line, under one lock. Nothing but MCP messages is written.

#include <chrono>
#include <cstddef>

#include "core/error.hpp"
#include "mcp/mcp_server.hpp"

namespace orbel::mcp {

// Input lines longer than this are skipped to their end and refused.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

struct StdioLimits {
  // Forwarded calls (tool calls, resource reads) running at once, each on a
  // thread of its own; later ones wait in a queue, in arrival order.
  std::size_t max_forwarded_calls = 32;
  // The queue's bounds: past either, a call is answered at once with the
  // RESOURCE_LIMIT refusal of its own kind (a tool result for a tool call).
  std::size_t max_queued_calls = 4096;
  std::size_t max_queued_bytes = std::size_t{256} << 20;  // of the calls' request lines
  // A call that waited this long in the queue is answered with the refusal
  // instead of being sent: its agent has most likely given up.
  std::chrono::milliseconds max_queue_wait{30'000};
};

// Waits for the client's initialize request, answers it, then serves until
// the input ends or the output cannot be written (both a normal end). Calls
// still in flight then are not waited for. Fails with "MCP startup: {}" when
// the input ends before, or does not begin with, an initialize request.
core::Result<void> serve_stdio(const McpServer& server, int in_fd, int out_fd, StdioLimits limits = {});

}  // namespace orbel::mcp
