// One tool call's round trip over a socketpair: the client writes a
// WireRequest frame, a server thread reads it, decodes it down to the typed
// request and writes the IpcResponse, which the client reads and decodes.
// Beside it, in the same run and over the same kind of socketpair, the floor:
// the same bytes written and read bare, with no encoding or decoding. And the
// decoding of the request body alone beside nlohmann-json's parse of it.
//
// Aims, for the 4 MiB call: the round trip within 1.3x of the floor, and
// reading plus decoding its body at least 1.5x the throughput of nlohmann's
// parse (a printed nlohmann/decode ratio of 1.5 or more).
//
// ORBEL_IPC_BENCH_BODY_BYTES shrinks the large call (for a quick check that
// the program works); the measured size is the default, just under the
// 4 MiB request limit.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ratio_reporter.hpp"
#include "control_api/envelope.hpp"
#include "control_api/frame.hpp"
#include "control_api/request.hpp"
#include "control_api/wire_records.hpp"
#include "core/json/json.hpp"

namespace {

namespace capi = orbel::control_api;
namespace json = orbel::json;

struct Call {
  std::string name;
  capi::WireRequest request;
  std::string body;      // the request's frame body
  std::string response;  // the response's frame body
};

capi::IpcResponse answer(const capi::WireRequest& request, const capi::Request& decoded) {
  json::Object data;
  data.set("tool", json::Value(std::string(capi::tool_name(decoded))));
  data.set("view_revision", json::Value(std::uint64_t{14}));
  capi::EnvelopeContext ctx;
  ctx.session_id = "ses_3f2a000000000001_1";
  ctx.view_revision = 14;
  return {request.id, capi::envelope_to_value(capi::success_envelope("req_3f2a0000_1", ctx, json::Value(data)))};
}

Call make_call(std::string name, std::string args_text) {
  Call c;
  c.name = std::move(name);
  c.request = {1, "orbel_view_frame", json::parse(args_text).value()};
  c.body = capi::encode_body(c.request);
  auto decoded = capi::parse_request(c.request.tool, c.request.args);
  if (!decoded) {
    fmt::print(stderr, "{}: {}\n", c.name, decoded.error().message);
    std::exit(1);
  }
  if (!capi::decode_body<capi::WireRequest>(c.body)) std::exit(1);
  c.response = capi::encode_body(answer(c.request, *decoded));
  return c;
}

std::vector<Call> calls() {
  std::vector<Call> out;
  out.push_back(make_call(
      "small", R"({"session_id":"ses_3f2a000000000001_1","operation_id":"op-3","expected_view_revision":13,)"
               R"("target":{"kind":"node","id":"a"}})"));
  std::uint64_t target = capi::kRequestFrameLimit - 4096;
  if (const char* env = std::getenv("ORBEL_IPC_BENCH_BODY_BYTES")) target = std::strtoull(env, nullptr, 10);
  const std::string head = R"({"session_id":"ses_3f2a000000000001_1","operation_id":"op-4","expected_view_revision":13,)"
                           R"("target":{"kind":"nodes","ids":[)";
  std::string args = head;
  for (std::uint64_t i = 0; args.size() + 64 < target; ++i)
    args += fmt::format("{}\"node-{:08}\"", i ? "," : "", i * 7919 % 100000000);
  args += "]}}";
  out.push_back(make_call("large", std::move(args)));
  return out;
}

const std::vector<Call>& all_calls() {
  static const std::vector<Call> c = calls();
  return c;
}

// The server end: typed reads and decodes every request down to the typed
// request and answers with an encoded IpcResponse; bare answers every frame
// with the same response bytes, untouched. Ends when the client closes.
void serve(int socket, bool typed, const std::string& bare_response) {
  for (;;) {
    auto body = capi::read_frame(socket, capi::kRequestFrameLimit);
    if (!body || !*body) return;
    if (!typed) {
      if (!capi::write_frame(socket, bare_response)) return;
      continue;
    }
    auto request = capi::decode_body<capi::WireRequest>(**body);
    if (!request) return;
    auto decoded = capi::parse_request(request->tool, std::move(request->args));
    if (!decoded) return;
    if (!capi::send_record(socket, answer(*request, *decoded))) return;
  }
}

struct Connection {
  int client = -1;
  std::thread server;
  Connection(bool typed, const std::string& bare_response) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    client = fds[0];
    server = std::thread([fd = fds[1], typed, &bare_response] {
      serve(fd, typed, bare_response);
      ::close(fd);
    });
  }
  ~Connection() {
    ::shutdown(client, SHUT_WR);
    server.join();
    ::close(client);
  }
};

void round_trip(benchmark::State& state, const Call& c) {
  Connection conn(true, c.response);
  for (auto _ : state) {
    if (!capi::send_record(conn.client, c.request)) state.SkipWithError("send");
    auto response = capi::receive_record<capi::IpcResponse>(conn.client, capi::kResponseFrameLimit);
    if (!response || !*response) state.SkipWithError("receive");
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (c.body.size() + c.response.size())));
}

void bare_floor(benchmark::State& state, const Call& c) {
  Connection conn(false, c.response);
  for (auto _ : state) {
    if (!capi::write_frame(conn.client, c.body)) state.SkipWithError("send");
    auto response = capi::read_frame(conn.client, capi::kResponseFrameLimit);
    if (!response || !*response) state.SkipWithError("receive");
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (c.body.size() + c.response.size())));
}

void decode(benchmark::State& state, const Call& c) {
  for (auto _ : state) {
    auto request = capi::decode_body<capi::WireRequest>(c.body);
    auto decoded = capi::parse_request(request->tool, std::move(request->args));
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.body.size()));
}

// The client's half of the round trip's work: the request's compact text.
void encode(benchmark::State& state, const Call& c) {
  for (auto _ : state) {
    auto body = capi::encode_body(c.request);
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.body.size()));
}

void nlohmann_parse(benchmark::State& state, const Call& c) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(c.body, nullptr, false);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.body.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Without this, whether glibc hands the heap top back to the kernel after
  // every iteration (and faults it in again) depends on what ran before: the
  // decode of a large body measured 0.6 or 3 ms by benchmark order alone. The
  // same settings hold for every benchmark and for the peer.
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Call& c : all_calls()) {
    const std::string trip = "BM_RoundTrip/" + c.name, floor = "BM_BareFloor/" + c.name;
    const std::string ours = "BM_DecodeBody/" + c.name, theirs = "BM_NlohmannParse/" + c.name;
    benchmark::RegisterBenchmark(floor.c_str(), bare_floor, c)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(trip.c_str(), round_trip, c)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(theirs.c_str(), nlohmann_parse, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(ours.c_str(), decode, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_EncodeBody/" + c.name).c_str(), encode, c)->Unit(benchmark::kMicrosecond);
    pairs.emplace_back(trip, floor);
    pairs.emplace_back(theirs, ours);
  }
  benchmark::Initialize(&argc, argv);
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nround trip / bare floor (aim <= 1.3 for large); nlohmann parse / decode (aim >= 1.5 for large):\n");
    for (const Call& c : all_calls()) fmt::print("  {}: request body {} bytes\n", c.name, c.body.size());
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
