#pragma once
// The four records of the control socket. A connection opens with Hello
// (client) and HelloReply (server); after an accepted handshake the client
// sends WireRequest frames and receives one IpcResponse for each, in the order
// the calls finish (paired by `id`).
//
// Bodies are read from text: a fault is a format error "{} at line {} column
// {}" with the JSON reader's message. Records read key by key refuse a
// repeated key; the free-form `args` and `envelope` are value trees, inside
// which a repeated key keeps its later value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control_api/error.hpp"
#include "control_api/frame.hpp"
#include "core/error.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

// Client to server, first frame. All five keys are required and no other key
// is allowed. The credential is a secret: this record has no text form but
// its frame body.
struct Hello {
  std::uint32_t ipc_version = 0;
  std::uint32_t api_major = 0;
  std::string profile;
  std::string credential;
  std::string client;
};

// Server to client, the one answer to Hello. Always written with all seven
// keys (`error` null on success) and the identity filled alike whether it
// accepts or refuses. Read with `error` optional (missing counts as null)
// and unknown keys skipped; the error itself is read with code, message and
// retryable required and unknown members skipped.
struct HelloReply {
  bool ok = false;
  std::string instance_id;
  std::uint64_t process_start_unix = 0;
  std::string build_version;
  std::string api_version;
  std::uint32_t ipc_version = 0;
  std::optional<ControlError> error;

  bool operator==(const HelloReply&) const = default;
};

// One tool call. `args` missing counts as null; unknown keys are skipped.
struct WireRequest {
  std::uint64_t id = 0;  // the client's correlation number, echoed back
  std::string tool;
  json::Value args;

  bool operator==(const WireRequest&) const = default;
};

// The answer to one WireRequest: the call's result envelope as a value tree
// (an object; its keys go out in byte order). Unknown keys are skipped.
struct IpcResponse {
  std::uint64_t id = 0;  // 0 when the request could not be decoded
  json::Value envelope;

  bool operator==(const IpcResponse&) const = default;
};

// A free-form value that must be an object ("a map" otherwise), kept as a
// value tree.
struct ObjectValueCodec {
  static json::Result<json::Value> read(json::Reader& r) {
    auto k = r.peek();
    if (!k) return std::unexpected(std::move(k).error());
    if (*k != json::Reader::Kind::Object) return std::unexpected(r.invalid_type_next("a map"));
    return r.read_value();
  }
  static json::Result<json::Value> read(const json::Value& v, const json::ValueRoute& route) {
    if (v.as_object()) return v;
    return std::unexpected(json::value_invalid_type(v, "a map", route));
  }
  static void write(json::Writer& w, const json::Value& v) { w.value(v); }
  static json::Value build(const json::Value& v) { return v; }
};

// A body of one record; a fault is a format error carrying the reader's
// message and position.
template <class T>
core::Result<T> decode_body(std::string_view body) {
  auto v = json::read<T>(body);
  if (!v) return std::unexpected(v.error().to_core());
  return std::move(*v);
}

// The compact body of one record.
template <class T>
std::string encode_body(const T& record) {
  json::Writer w(json::Layout::Compact);
  json::write(w, record);
  // Only a path that is not UTF-8 can fail a writer; these records hold texts.
  auto text = w.finish();
  return text ? std::move(*text) : std::string();
}

// One record as one frame.
template <class T>
core::Status send_record(int socket, const T& record) {
  return write_frame(socket, encode_body(record));
}

// The next frame read with `limit` and decoded as T; none at a clean end of
// the stream. Framing errors as read_frame's, decoding errors as decode_body's.
template <class T>
core::Result<std::optional<T>> receive_record(int socket, std::uint64_t limit) {
  auto body = read_frame(socket, limit);
  if (!body) return std::unexpected(std::move(body).error());
  if (!*body) return std::optional<T>();
  auto record = decode_body<T>(**body);
  if (!record) return std::unexpected(std::move(record).error());
  return std::optional<T>(std::move(*record));
}

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::Hello> {
  using H = control_api::Hello;
  static constexpr auto record =
      json::record<H>("Hello", json::field("ipc_version", &H::ipc_version), json::field("api_major", &H::api_major),
                      json::field("profile", &H::profile), json::field("credential", &H::credential),
                      json::field("client", &H::client))
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::HelloReply> {
  using R = control_api::HelloReply;
  static constexpr auto record = json::record<R>(
      "HelloReply", json::field("ok", &R::ok), json::field("instance_id", &R::instance_id),
      json::field("process_start_unix", &R::process_start_unix), json::field("build_version", &R::build_version),
      json::field("api_version", &R::api_version), json::field("ipc_version", &R::ipc_version),
      json::field("error", &R::error));
};

template <>
struct Describe<control_api::WireRequest> {
  using W = control_api::WireRequest;
  static constexpr auto record =
      json::record<W>("WireRequest", json::field("id", &W::id), json::field("tool", &W::tool),
                      json::field("args", &W::args).or_default());
};

template <>
struct Describe<control_api::IpcResponse> {
  using I = control_api::IpcResponse;
  static constexpr auto record = json::record<I>(
      "IpcResponse", json::field("id", &I::id), json::field_with<control_api::ObjectValueCodec>("envelope", &I::envelope));
};

}  // namespace orbel::json
