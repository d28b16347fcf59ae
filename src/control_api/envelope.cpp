#include "control_api/envelope.hpp"

namespace orbel::control_api {

namespace {
Envelope with_context(std::string_view request_id, const EnvelopeContext& context, bool ok) {
  Envelope e;
  e.ok = ok;
  e.request_id = std::string(request_id);
  e.session_id = context.session_id;
  e.dataset_fingerprint = context.dataset_fingerprint;
  e.view_revision = context.view_revision;
  e.catalog_revision = context.catalog_revision;
  return e;
}
}  // namespace

Envelope success_envelope(std::string_view request_id, const EnvelopeContext& context, json::Value data) {
  Envelope e = with_context(request_id, context, true);
  e.data = std::move(data);
  return e;
}

Envelope error_envelope(std::string_view request_id, const EnvelopeContext& context, ControlError error) {
  Envelope e = with_context(request_id, context, false);
  // Messages quote agent text (IDs, names, values): every quote is kept
  // short, so that an error about a huge argument never echoes it whole.
  error.message = shorten_quoted_spans(error.message);
  e.error = std::move(error);
  return e;
}

json::Value envelope_to_value(const Envelope& envelope) { return json::to_value(envelope); }

std::string envelope_text(const Envelope& envelope) {
  json::Writer w(json::Layout::Compact);
  w.value(envelope_to_value(envelope));
  // A value tree holds only text keys and finite numbers: the writer cannot fail.
  return *w.finish();
}

}  // namespace orbel::control_api
