/*
 * Turns a tool name and a JSON value into a Request by measuring the nesting, finding the name in
 * kToolNames and calling the decoder at the same position in kDecoders. Positions tie the three
 * lists together, so tool names and Request alternatives must be reordered as one.
 */
#include "control_api/request.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace orbel::control_api {

namespace {

// min(depth of v, cap); recursion never goes deeper than cap.
std::uint32_t capped_depth(const json::Value& v, std::uint32_t cap) {
  // A container counts 1 even when empty, so [] gives 1 and [[1]] gives 2.
  std::uint32_t best = 1;
  auto visit = [&](const json::Value& child) {
    if (cap <= 1) return;
    best = std::max(best, 1 + capped_depth(child, cap - 1));
  };
  if (const auto* a = v.as_array()) {
    for (const auto& x : *a) {
      visit(x);
      // Once the cap is reached no sibling can change the answer.
      if (best >= cap) break;
    }
  } else if (const auto* o = v.as_object()) {
    for (const auto& [key, x] : *o) {
      visit(x);
      if (best >= cap) break;
    }
  } else {
    return 0;
  }
  return std::min(best, cap);
}

ControlError decoding_error(json::JsonError e) {
  ControlError out;
  // An unknown member has its own code; every other decoding failure shares InvalidArgument.
  out.code = e.form() == json::ErrorForm::UnknownField ? ErrorCode::UnknownField : ErrorCode::InvalidArgument;
  // The decoders quote the offending value, which may be huge.
  out.message = shorten_quoted_spans(e.message);
  out.retryable = false;
  return out;
}

using Decoder = std::expected<Request, ControlError> (*)(const json::Value&);

template <std::size_t I>
std::expected<Request, ControlError> decode_as(const json::Value& args) {
  using Args = std::variant_alternative_t<I, Request>;
  auto r = json::from_value<Args>(args, json::kBufferedProtocolRoute);
  if (!r) return std::unexpected(decoding_error(std::move(r).error()));
  return Request(std::in_place_index<I>, std::move(*r));
}

template <std::size_t... I>
constexpr std::array<Decoder, sizeof...(I)> decoders(std::index_sequence<I...>) {
  return {&decode_as<I>...};
}
constexpr auto kDecoders = decoders(std::make_index_sequence<std::variant_size_v<Request>>{});

}  // namespace

std::uint32_t nesting_depth(const json::Value& value) { return capped_depth(value, kMaxArgumentDepth + 1); }

std::string_view tool_name(const Request& request) { return kToolNames[request.index()]; }

std::expected<Request, ControlError> parse_request(std::string_view tool, json::Value args) {
  // Runs before the name lookup, so arguments nested too deeply are reported as such even for an
  // unknown tool.
  if (nesting_depth(args) > kMaxArgumentDepth) {
    ControlError e;
    e.code = ErrorCode::InvalidArgument;
    e.message = "arguments nest too deeply";
    e.field_path = std::string();
    return std::unexpected(std::move(e));
  }
  // Lets a call without arguments reach the record decoders as {}.
  if (args.is_null()) args = json::Value(json::Object{});
  const auto it = std::find(kToolNames.begin(), kToolNames.end(), tool);
  if (it == kToolNames.end()) {
    ControlError e;
    e.code = ErrorCode::UnsupportedCapability;
    e.message = fmt::format("unknown tool {}", quoted_text(tool));
    return std::unexpected(std::move(e));
  }
  return kDecoders[static_cast<std::size_t>(it - kToolNames.begin())](args);
}

}  // namespace orbel::control_api
