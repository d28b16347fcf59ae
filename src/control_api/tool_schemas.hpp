#pragma once
// The input and output schema documents of the agent tools. An input document
// describes a tool's argument record; an output document the result envelope
// whose `data` is the tool's answer record. Every call builds its document
// afresh; a document stands alone (every reference resolves in its own $defs).

#include <string>
#include <string_view>

#include "control_api/envelope.hpp"
#include "control_api/error.hpp"
#include "control_api/schema_builder.hpp"
#include "control_api/work_answers.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

// The definition bodies of the error record and its code.
json::Value error_code_schema(SchemaBuilder& b);
json::Value control_error_schema(SchemaBuilder& b);

template <>
struct SchemaBody<ErrorCode> {
  static constexpr std::string_view name = "ErrorCode";
  static json::Value body(SchemaBuilder& b) { return error_code_schema(b); }
};
template <>
struct SchemaBody<ControlError> {
  static constexpr std::string_view name = "ControlError";
  static json::Value body(SchemaBuilder& b) { return control_error_schema(b); }
};
// A cell is written bare: null, a boolean, a number or a text.
template <>
struct SchemaBody<Cell> {
  static constexpr std::string_view name = "Cell";
  static json::Value body(SchemaBuilder& b);
};

// The envelope carrying `Data`: the envelope's own fields, with `data` the
// answer record or null.
template <class Data>
json::Value envelope_schema(SchemaBuilder& b) {
  const auto& d = json::Describe<Envelope>::record;
  json::Value schema = SchemaBuilder::record_schema(d.deny_unknown);
  json::detail::for_each_field(d.fields, [&](const auto& f, auto) {
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::member_type;
    json::Value property = f.name == "data" ? SchemaBuilder::allow_null(b.subschema<Data>()) : b.subschema<M>();
    const bool optional =
        schema_detail::is_optional<M>::value || f.skip != nullptr || f.presence != json::Presence::Required;
    SchemaBuilder::add_property(schema, f.name, optional, std::move(property));
  });
  SchemaBuilder::add_text(schema, "description", b.description(d.name, {}));
  return schema;
}

// The input document of the argument record `Args` (titled by its name).
template <class Args>
json::Value input_document() {
  SchemaBuilder b;
  b.push_root(typeid(Args));
  json::Value root = b.record_body<Args>();
  b.pop_root();
  return b.finish_document(std::move(root), json::Describe<Args>::record.name);
}

// The output document of a tool answering with `Data` (titled "Envelope").
template <class Data>
json::Value output_document() {
  SchemaBuilder b;
  b.push_root(typeid(Envelope));
  json::Value root = envelope_schema<Data>(b);
  b.pop_root();
  return b.finish_document(std::move(root), "Envelope");
}

// A document as a schema file holds it: two-space indentation, one final line feed.
std::string schema_document_text(const json::Value& document);

}  // namespace orbel::control_api
