/*
 * Supplies the schema bodies of the error record, its code and the bare cell, and turns a finished
 * document into file text.
 */
#include "control_api/tool_schemas.hpp"

#include <utility>

namespace orbel::control_api {

json::Value error_code_schema(SchemaBuilder& b) {
  return b.enumeration(json::Describe<ErrorCode>::choice.name, kErrorCodeNames);
}

json::Value control_error_schema(SchemaBuilder& b) { return b.record_body<ControlError>(); }

json::Value SchemaBody<Cell>::body(SchemaBuilder& b) {
  // Four alternatives under one anyOf, since a bare cell has no wrapping object or kind tag to
  // tell its type.
  json::Value::Array alternatives;
  alternatives.push_back(SchemaBuilder::type_schema("null"));
  alternatives.push_back(b.subschema<bool>());
  alternatives.push_back(b.subschema<double>());
  alternatives.push_back(b.subschema<std::string>());
  json::Object o;
  o.set("anyOf", json::Value(std::move(alternatives)));
  json::Value schema(std::move(o));
  SchemaBuilder::add_text(schema, "description", b.description(name, {}));
  return schema;
}

// On a writer error the result is still a full line: null and a line feed.
std::string schema_document_text(const json::Value& document) {
  json::Writer w(json::Layout::Pretty);
  w.value(document);
  // A value tree holds no text the writer could refuse.
  std::string text = std::move(w.finish()).value_or(std::string("null"));
  text += '\n';
  return text;
}

}  // namespace orbel::control_api
