/*
 * Turns JSON input into batches of raw records for a sink, or into a summary of what the input
 * holds. A node-link document is streamed once per pass through one shared walk: with a summary
 * set, the walk counts records and feeds type detectors; with a sink set, it converts each record
 * to cells in the order of the requested fields and sends them in batches. JSON Lines input is cut
 * into lines serially, parsed in parallel a batch at a time, and sent in file order. In both
 * formats a malformed record can travel as an invalid record among the good ones, while read
 * failures, oversized records and cancellation end the read with an error.
 */
#include "import/record_readers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <unordered_set>

#include "core/json/reader.hpp"
#include "core/try.hpp"
#include "core/json/writer.hpp"
#include "core/pool.hpp"
#include "import/detect.hpp"
#include "import/number_forms.hpp"
#include "import/numbers.hpp"
#include "import/paths.hpp"

namespace orbel::import {

RawCell raw_cell(RawValue const& value) {
  // Whatever is neither text nor JSON comes out absent. A JSON null is still a JSON cell here, so
  // a field given as null stays distinct from a field that was not there.
  if (auto* t = std::get_if<std::string>(&value)) return RawCell::text(*t);
  if (auto* j = std::get_if<json::Value>(&value)) return RawCell::json(*j);
  return RawCell::absent();
}

std::string_view table_kind_name(TableKind kind) { return kind == TableKind::Nodes ? "nodes" : "edges"; }

core::Status send_batch(RecordSink& sink, TableKind kind, RecordBatch batch) {
  return kind == TableKind::Nodes ? sink.node_records(std::move(batch)) : sink.edge_records(std::move(batch));
}

BatchSender::BatchSender(RecordSink& sink, TableKind kind, core::CancelFlag const* cancel)
    : sink_(sink), kind_(kind), cancel_(cancel) {
  // The sink is held by reference and must outlive the sender.
  batch_.reserve(kRecordBatch);
}

core::Status BatchSender::push(RawRecord record) {
  batch_.push_back(std::move(record));
  if (batch_.size() < kRecordBatch) return {};
  // Cancellation is looked at once per full batch, not per record, and before the hand-over, so a
  // cancelled read does not pass this batch on.
  ORBEL_TRY_VOID(core::check_cancelled(cancel_));
  RecordBatch full = std::move(batch_);
  // The member gets a fresh value instead of being used in its moved-from state, so the next push
  // starts from an empty batch.
  batch_ = RecordBatch();
  batch_.reserve(kRecordBatch);
  return send_batch(sink_, kind_, std::move(full));
}

// Must be called after the last push, or the records of a partly filled batch are lost. It sends
// even when nothing is left, so an empty array, or one whose size is an exact multiple of
// kRecordBatch, ends with an empty batch.
core::Status BatchSender::finish() {
  RecordBatch last = std::move(batch_);
  batch_ = RecordBatch();
  return send_batch(sink_, kind_, std::move(last));
}

namespace {

// Nested arrays and objects take this one text form both when types are observed and when a text
// cell is made, so the two passes agree on it.
std::string compact_json(json::Value const& v) {
  json::Writer w(json::Layout::Compact);
  w.value(v);
  return w.finish().value_or(std::string());
}

std::string number_text(json::Value const& v) {
  std::string out;
  // Integers are tried before floats so that they are written with all their digits. A value that
  // is no number gives an empty string, so callers check the kind first.
  if (auto u = v.as_unsigned()) json::append_u64(out, *u);
  else if (auto i = v.as_signed()) json::append_i64(out, *i);
  else if (auto f = v.as_float()) json::append_f64(out, *f);
  return out;
}

RawRecord invalid_record(std::string message, std::uint64_t position, std::uint64_t number) {
  RawRecord r;
  // No cells are filled: a consumer has to test `valid` before it indexes them. Position and
  // number are kept so that the message can still be placed.
  r.valid = false;
  r.message = std::move(message);
  r.position = position;
  r.number = number;
  return r;
}

// The source as buffers for the JSON reader; a read failure ends the stream
// and is kept so that it, not the syntax error it causes, is reported.
// The input in pieces for the JSON reader. While a record is read the pieces
// stop at a byte limit: a record past it ends the reader there, with
// limit_hit() set, instead of being read whole before its size is known.
class StreamInput {
 public:
  explicit StreamInput(InputReader input) : input_(std::move(input)), buf_(1u << 20) {}
  std::string_view next() {
    // The buffer is refilled only once held_ is used up, because held_ and the pieces already
    // handed out are views into it. A piece is therefore good only until a later call reads again.
    if (held_.empty()) {
      if (failed_) return {};
      auto n = input_.read(std::span<char>(buf_.data(), buf_.size()));
      if (!n) {
        error_ = n.error();
        failed_ = true;
        return {};
      }
      held_ = std::string_view(buf_.data(), *n);
      // The end of the input is told apart before the limit is tested, so limit_hit_ is set only
      // when there really were more bytes to give.
      if (held_.empty()) return {};
    }
    if (delivered_ >= limit_) {
      limit_hit_ = true;
      return {};
    }
    // The test above guarantees delivered_ < limit_, so the unsigned subtraction cannot wrap. What
    // lies past the limit stays in held_ and is given out once the limit is lifted.
    auto const n = static_cast<std::size_t>(std::min<std::uint64_t>(held_.size(), limit_ - delivered_));
    std::string_view const out = held_.substr(0, n);
    held_.remove_prefix(n);
    delivered_ += n;
    return out;
  }
  std::optional<InputError> const& error() const { return error_; }
  // Bytes of the input up to this offset may be handed out (none: all).
  void limit_to(std::optional<std::uint64_t> offset) {
    // The offset counts from the start of the input, as delivered_ does, not from the current
    // record.
    limit_ = offset.value_or(std::numeric_limits<std::uint64_t>::max());
  }
  // More input was there when the limit stopped it.
  bool limit_hit() const { return limit_hit_; }

 private:
  InputReader input_;
  std::vector<char> buf_;
  std::string_view held_;  // read from the input, not yet handed out
  std::uint64_t delivered_ = 0;
  std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
  bool limit_hit_ = false;
  std::optional<InputError> error_;
  bool failed_ = false;
};

// What a walk over a node-link document does with its parts.
struct NodeLinkWalk {
  std::filesystem::path const& path;
  std::string path_text;
  // The walk takes a set summary as the sign of the scan pass. In the records pass, options and
  // sink must be set together, since options is dereferenced whenever there is a sink.
  NodeLinkSummary* summary = nullptr;         // scan pass
  NodeLinkOptions const* options = nullptr;   // records pass
  RecordSink* sink = nullptr;
  core::CancelFlag const* cancel = nullptr;
};

core::CoreError json_failure(NodeLinkWalk const& w, StreamInput const& in, json::JsonError const& e) {
  // The read error goes first: a failed read reaches the JSON reader as an empty piece, which
  // looks like input that stops too early.
  if (in.error()) return wrap_input_read_error(w.path, *in.error());
  return core::CoreError::validation(fmt::format("{}: {}", w.path_text, e.display()));
}

// An integer literal that no 64-bit type holds.
bool is_wide_integer_text(std::string_view text) {
  // For example, 18446744073709551615 still fits an unsigned 64-bit integer and is not wide, while
  // 18446744073709551616 and -9223372036854775809 are.
  return is_integer_text(text) && !parse_i64_text(text) && !parse_u64_text(text);
}

bool is_reserved(TableKind kind, std::string_view name) {
  // Applies to a record's own keys only; the keys inside `properties` are observed without this
  // test. On a node, `source` and `target` are ordinary fields.
  if (name == "id" || name == "properties") return true;
  return kind == TableKind::Edges && (name == "source" || name == "target");
}

void observe_field(std::map<std::string, ValueTypeDetector>& table, std::string const& name,
                   json::Value const& value, MissingWords const& words, bool wide) {
  // Returns before table[name] would create a detector, so a field that is null in every record
  // gets no entry in the summary.
  if (value.is_null()) return;
  // A quoted string of such digits in the same record is observed so too;
  // either way its column is text, every value exact.
  if (std::string const* text = value.as_string(); wide && text && is_wide_integer_text(*text)) {
    observe_value(table[name], ValueKind::Integer, *text);
    return;
  }
  observe_json_value(table[name], value, &words);
}

// `wide`: the record held integers that no 64-bit type holds, which the
// reader gave as their literals' text; such a text is observed as the
// integer it was written as.
void scan_record(NodeLinkSummary& s, TableKind kind, json::Object const& obj, bool& all_ids, bool wide) {
  auto& fields = kind == TableKind::Nodes ? s.node_fields : s.edge_fields;
  for (auto const& [name, value] : obj)
    if (!is_reserved(kind, name)) observe_field(fields, name, value, s.missing_words, wide);
  // A name found both here and among the record's own keys feeds the same detector. A `properties`
  // that is not an object is passed over in the scan; convert_record makes such a record invalid.
  if (auto* props = obj.find("properties"); props && props->as_object())
    for (auto const& [name, value] : *props->as_object()) observe_field(fields, name, value, s.missing_words, wide);
  json::Value const* id = obj.find("id");
  if (kind == TableKind::Nodes) {
    // A null ID counts as no ID at all. Other IDs are observed without the missing words and
    // without `wide`, so an integer past 64 bits, which arrives as text, is observed as a quoted
    // string.
    if (!id || id->is_null()) ++s.nodes_without_id;
    else observe_json_value(s.node_ids, *id);
  } else {
    // Only ever cleared, so one edge without an ID settles the answer for the whole array.
    if (!id || id->is_null()) all_ids = false;
    // Both ends share one detector, so the endpoint type is judged over sources and targets
    // together.
    for (char const* end : {"source", "target"})
      if (auto* v = obj.find(end); v && !v->is_null()) observe_json_value(s.endpoints, *v);
  }
}

// `wide` as for scan_record: in a column of numbers such a text is the
// nearest double again, as it would have been read without its text.
RawRecord convert_record(NodeLinkOptions const& opt, TableKind kind, json::Object const& obj,
                         std::uint64_t position, std::uint64_t line, bool wide) {
  RawRecord r;
  r.position = position;
  r.number = line;
  json::Value const* props = obj.find("properties");
  // A null `properties` is treated as if the key were missing; another value that is not an object
  // makes the whole record invalid.
  if (props && props->is_null()) props = nullptr;
  if (props && !props->as_object()) return invalid_record("`properties` must be an object", position, line);
  auto const& fields = kind == TableKind::Nodes ? opt.node_fields : opt.edge_fields;
  // Exactly one cell is pushed per field, in field order, because cells carry no names and are
  // matched to columns by index.
  r.cells.reserve(fields.size());
  auto own = [&](std::string_view name, bool as_text) -> RawValue {
    json::Value const* v = obj.find(name);
    if (!v) return RawAbsent{};
    if (as_text) return json_value_text(*v);
    return *v;
  };
  // A whole number past the 64-bit range is read as the nearest double, so
  // distinct IDs such as 18446744073709551616 and 18446744073709551617 would
  // become one node: refused, with the way round it.
  for (char const* end : {"id", "source", "target"}) {
    json::Value const* v = obj.find(end);
    double const* f = v ? v->as_float() : nullptr;
    // The bound is 2^63, which a double holds exactly. 1.5 passes because it is not whole, and
    // 4096.0 because it is below the bound; 2^63 itself is refused, with either sign.
    if (f && std::isfinite(*f) && std::trunc(*f) == *f && std::fabs(*f) >= 9223372036854775808.0)
      return invalid_record(fmt::format("`{}` {} is a whole number past the 64-bit range, where distinct numbers "
                                        "read as one; write such IDs as JSON strings",
                                        end, *f),
                            position, line);
  }
  for (auto const& f : fields) {
    if (f == "id") {
      // Edge IDs are made text whatever the options say. When node IDs are positions, the record's
      // zero-based place in the array replaces any `id` it carries.
      if (kind == TableKind::Edges) r.cells.push_back(own(f, true));
      else if (opt.node_ids_are_positions) r.cells.emplace_back(std::in_place_type<json::Value>, std::uint64_t{position});
      else r.cells.push_back(own(f, opt.ids_as_text));
    } else if (f == "source" || f == "target") {
      r.cells.push_back(own(f, opt.ids_as_text));
    } else {
      bool as_text = opt.text_fields.contains(f);
      // A key inside `properties` wins over the record's own key of the same name, even when its
      // value there is null, since find() still returns it.
      json::Value const* v = props ? props->find(f) : nullptr;
      if (!v) v = obj.find(f);
      std::string const* word = v ? v->as_string() : nullptr;
      if (!v) r.cells.emplace_back(RawAbsent{});
      else if (word && opt.reads_missing.contains(f) && opt.missing_words.matches(*word)) r.cells.emplace_back(json::Value());
      else if (as_text) r.cells.emplace_back(json_value_text(*v));
      else if (word && wide && is_wide_integer_text(*word)) r.cells.emplace_back(json::Value(std::strtod(word->c_str(), nullptr)));
      else r.cells.emplace_back(*v);
    }
  }
  return r;
}

// Reads one array of records: counts (scan) or converts and hands over
// (records pass). Errors of the JSON reader come back as JsonError through
// `jerr`; other failures as the returned CoreError.
core::Status walk_array(NodeLinkWalk& w, json::Reader& r, StreamInput& in, TableKind kind) {
  auto fail = [&](json::JsonError const& e) { return std::unexpected(json_failure(w, in, e)); };
  if (auto st = r.begin_array("an array of records"); !st) return fail(st.error());
  std::optional<BatchSender> sender;
  if (w.sink) sender.emplace(*w.sink, kind, w.cancel);
  bool all_ids = true;
  std::uint64_t position = 0;
  // The position also advances for elements that are not objects, so it is the index in the array,
  // and the counts taken from it below include invalid records.
  for (;; ++position) {
    auto more = r.next_element();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto k = r.peek();
    if (!k) return fail(k.error());
    std::uint64_t before = r.offset();
    // Records are placed by the line they begin on, as in every other reader.
    const std::uint64_t line = r.line();
    if (*k != json::Reader::Kind::Object) {
      if (auto st = r.skip_value(); !st) return fail(st.error());
      // Such an element has no ID, so it must rule out `all_edges_have_id` just as an object
      // without one does.
      if (kind == TableKind::Edges) all_ids = false;
      if (sender) ORBEL_TRY_VOID(sender->push(invalid_record("record is not an object", position, line)));
      continue;
    }
    auto too_long = [&] {
      return std::unexpected(core::CoreError::limit(
          fmt::format("{}:{}: record exceeds {} bytes", w.path_text, line, kMaxRecordBytes)));
    };
    // One byte past the limit may arrive, so a record of exactly the limit
    // still ends inside what the reader is given.
    in.limit_to(before + kMaxRecordBytes + 1);
    // The reader keeps a running total, so comparing it before and after tells whether this record
    // held a wide integer. The answer covers the whole record, not a single field.
    std::uint64_t const wide_before = r.wide_integers_read();
    auto v = r.read_value();
    // Lifted before the result is looked at, so that the separators and records that follow are
    // not cut off by this record's limit.
    in.limit_to(std::nullopt);
    if (!v) {
      if (in.limit_hit()) return too_long();
      return fail(v.error());
    }
    // Needed even when no limit was hit: the reader may already have held these bytes from an
    // earlier piece, and one byte past the maximum is let through on purpose.
    if (r.offset() - before > kMaxRecordBytes) return too_long();
    // peek() reported an object, so as_object() cannot be null here.
    json::Object const& obj = *v->as_object();
    if (w.summary) scan_record(*w.summary, kind, obj, all_ids, r.wide_integers_read() != wide_before);
    if (sender)
      ORBEL_TRY_VOID(sender->push(
          convert_record(*w.options, kind, obj, position, line, r.wide_integers_read() != wide_before)));
  }
  if (w.summary) {
    if (kind == TableKind::Nodes) w.summary->node_count += position;
    else {
      w.summary->edge_count += position;
      // An empty edge array gives false: with no edges there is nothing to show that IDs are
      // present.
      w.summary->all_edges_have_id = position > 0 && all_ids;
    }
  }
  if (sender) return sender->finish();
  return {};
}

core::Status walk_node_link(NodeLinkWalk& w, ByteCounter counter) {
  ORBEL_TRY(auto input, open_input(w.path, std::move(counter)));
  StreamInput in(std::move(input));
  // The source calls back into `in`, which is declared first so that it outlives the reader.
  json::Reader r(json::ChunkSource([&in] { return in.next(); }));
  r.read_non_finite_as_null(true);
  r.read_wide_integers_as_text(true);
  auto fail = [&](json::JsonError const& e) { return std::unexpected(json_failure(w, in, e)); };
  if (auto st = r.begin_object("a node-link graph object"); !st) return fail(st.error());
  std::optional<std::string> edge_key;
  bool seen_nodes = false;
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(key.error());
    if (!*key) break;
    std::string name(**key);
    if (name == "nodes") {
      seen_nodes = true;
      if (w.summary) w.summary->has_nodes = true;
      ORBEL_TRY_VOID(walk_array(w, r, in, TableKind::Nodes));
    } else if (name == "edges" || name == "links") {
      // Either key counts as the edge array, so a second one is refused whichever of the two names
      // it has.
      if (edge_key)
        return fail(r.error_at_key(fmt::format("the object has both `{}` and `{}`; keep one edge array", *edge_key, name)));
      edge_key = name;
      if (w.summary) {
        w.summary->edge_key = name;
        // Tells only whether `nodes` had come up by this point. It is also true for a document
        // with no nodes at all, which has_nodes tells apart.
        w.summary->edges_before_nodes = !seen_nodes;
      }
      ORBEL_TRY_VOID(walk_array(w, r, in, TableKind::Edges));
    } else if (!w.summary) {
      // The records pass needs nothing but the arrays, so the document's other keys are skipped
      // without building their values.
      if (auto st = r.skip_value(); !st) return fail(st.error());
    } else if (name == "directed" || name == "multigraph") {
      auto is_null = r.read_null();
      if (!is_null) return fail(is_null.error());
      // A null leaves the summary's field as it was, the same as if the key were not in the
      // document.
      if (*is_null) continue;
      auto b = r.read_bool();
      if (!b) return fail(b.error());
      (name == "directed" ? w.summary->directed : w.summary->multigraph) = *b;
    } else {
      auto v = r.read_value();
      if (!v) return fail(v.error());
      if (name == "schema_version") w.summary->schema_version = std::move(*v);
      else if (name == "property_types") w.summary->property_types = std::move(*v);
      else if (auto* a = v->as_array(); a && !a->empty()) w.summary->other_arrays.push_back(name);
      else if (name == "graph" && !w.summary->property_types) {
        // networkx keeps graph attributes under "graph"; declared types may sit there.
        if (auto* pt = v->find("property_types")) w.summary->property_types = *pt;
      }
    }
  }
  if (auto st = r.finish(); !st) {
    // A second value after an object that is no node-link graph: one JSON
    // object per line, a JSON Lines table given without its manifest.
    if (!seen_nodes && !in.error() && st.error().message == json::syntax::kTrailingCharacters)
      return std::unexpected(not_node_link_nor_manifest(w.path));
    return fail(st.error());
  }
  // A read that fails right after the closing brace looks like a clean end to the reader, so
  // finish() can succeed and the failure has to be asked for here.
  if (in.error()) return std::unexpected(wrap_input_read_error(w.path, *in.error()));
  if (w.summary) w.summary->non_finite = r.non_finite_read();
  return {};
}

}  // namespace

void observe_json_value(ValueTypeDetector& detector, json::Value const& value, MissingWords const* words) {
  switch (value.kind()) {
    case json::Value::Kind::Null: return;
    // Each value is handed on as text with its kind. The missing words go along only with strings,
    // so a number or boolean is not matched against them; arrays and objects count as quoted text.
    case json::Value::Kind::Bool: observe_value(detector, ValueKind::Boolean, *value.as_bool() ? "true" : "false"); return;
    case json::Value::Kind::Unsigned:
    case json::Value::Kind::Signed: observe_value(detector, ValueKind::Integer, number_text(value)); return;
    case json::Value::Kind::Float: observe_value(detector, ValueKind::Real, number_text(value)); return;
    case json::Value::Kind::String: observe_value(detector, ValueKind::Quoted, *value.as_string(), words); return;
    case json::Value::Kind::Array:
    case json::Value::Kind::Object: observe_value(detector, ValueKind::Quoted, compact_json(value)); return;
  }
}

json::Value json_value_text(json::Value const& value) {
  // Null stays null instead of turning into the word "null", so a text column can still tell a
  // missing value. Strings pass unchanged; 7 becomes "7" and true becomes "true".
  if (value.is_null() || value.as_string()) return value;
  if (value.is_number()) return json::Value(number_text(value));
  if (auto* b = value.as_bool()) return json::Value(std::string(*b ? "true" : "false"));
  return json::Value(compact_json(value));
}

core::Result<NodeLinkSummary> scan_node_link(std::filesystem::path const& path, ByteCounter counter,
                                             MissingWords words) {
  NodeLinkSummary summary;
  // Set before the walk, because scan_record reads the words from the summary while it fills the
  // other fields.
  summary.missing_words = std::move(words);
  NodeLinkWalk w{path, core::path_text(path)};
  w.summary = &summary;
  ORBEL_TRY_VOID(walk_node_link(w, std::move(counter)));
  return summary;
}

core::Status read_node_link_records(std::filesystem::path const& path, NodeLinkOptions const& options,
                                    RecordSink& sink, core::CancelFlag const* cancel, ByteCounter counter) {
  NodeLinkWalk w{path, core::path_text(path)};
  w.options = &options;
  w.sink = &sink;
  w.cancel = cancel;
  return walk_node_link(w, std::move(counter));
}

// ---- JSON Lines -------------------------------------------------------------

namespace {

bool is_blank_line(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
  return true;
}

// Owns its text because the read buffer is reused before the batch is parsed. `position` counts
// records from 0 and `number` counts lines from 1, blank ones included: a record after one blank
// line has position 0 and number 2.
struct PendingLine {
  std::string text;
  std::uint64_t position = 0;
  std::uint64_t number = 0;
};

// Undeclared names are kept per line so that the parallel parsers share no counter; process() adds
// them up afterwards on one thread.
struct ParsedLine {
  RawRecord record;
  std::vector<std::string> undeclared;  // byte order
};

ParsedLine parse_line(PendingLine const& line, std::span<const std::string> fields,
                      std::unordered_set<std::string_view> const& declared) {
  ParsedLine out;
  auto parse_error = [&](json::JsonError const& e) {
    // A bad line does not end the read: it becomes an invalid record in its place. Its undeclared
    // names stay empty, since they are collected only after parsing has succeeded.
    out.record = invalid_record("JSON parse error: " + e.display(), line.position, line.number);
    return out;
  };
  json::Reader r{std::string_view(line.text)};
  auto k = r.peek();
  if (!k) return parse_error(k.error());
  if (*k != json::Reader::Kind::Object) return parse_error(r.invalid_type_next("a JSON object"));
  auto v = r.read_value();
  if (!v) return parse_error(v.error());
  // Refuses a line that holds more than one JSON value.
  if (auto st = r.finish(); !st) return parse_error(st.error());
  json::Object const& obj = *v->as_object();
  out.record.position = line.position;
  out.record.number = line.number;
  out.record.cells.reserve(fields.size());
  for (auto const& f : fields) {
    json::Value const* m = obj.find(f);
    if (m) out.record.cells.emplace_back(*m);
    else out.record.cells.emplace_back(RawAbsent{});
  }
  // Value-tree keys are unique and in byte order already.
  for (auto const& [name, value] : obj)
    if (!declared.contains(name)) out.undeclared.push_back(name);
  return out;
}

}  // namespace

core::Status read_jsonl_records(std::filesystem::path const& path, std::span<const std::string> fields,
                                bool stop_on_undeclared, TableKind kind, RecordSink& sink,
                                core::CancelFlag const* cancel, ByteCounter counter) {
  ORBEL_TRY(auto input, open_input(path, std::move(counter)));
  std::string const path_str = core::path_text(path);
  // Holds views of the caller's field names, which must stay unchanged until the read is over.
  std::unordered_set<std::string_view> declared(fields.begin(), fields.end());
  std::map<std::string, std::uint64_t> undeclared_counts;
  std::vector<PendingLine> pending;
  pending.reserve(kRecordBatch);

  auto process = [&]() -> core::Status {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    std::vector<ParsedLine> parsed(pending.size());
    // Runs in blocks of 256 lines. Each task writes only the slots of its own indexes, so no lock
    // is needed and the results keep file order.
    core::parallel_for(0, pending.size(), 256, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) parsed[i] = parse_line(pending[i], fields, declared);
    });
    RecordBatch batch;
    batch.reserve(kRecordBatch);
    for (auto& p : parsed) {
      if (!p.undeclared.empty()) {
        // The error names the first offending line in file order and, of its names, the first in
        // byte order, so it does not depend on how threads ran. Nothing of this batch has been
        // sent by then, though earlier batches have.
        if (stop_on_undeclared)
          return std::unexpected(core::CoreError::validation(
              fmt::format("{}:{}: field `{}` is not declared; declare it or set undeclared_fields to `ignore`",
                          path_str, p.record.number, p.undeclared.front())));
        for (auto& name : p.undeclared) ++undeclared_counts[std::move(name)];
      }
      batch.push_back(std::move(p.record));
    }
    pending.clear();
    return send_batch(sink, kind, std::move(batch));
  };

  std::vector<char> buf(1u << 20);
  std::string line;
  std::uint64_t line_number = 0, position = 0;
  bool in_line = false;
  // Blank lines advance the line number, so messages match the file, but they take no position and
  // make no record.
  auto end_line = [&]() -> core::Status {
    ++line_number;
    in_line = false;
    if (!is_blank_line(line)) {
      pending.push_back(PendingLine{std::move(line), position++, line_number});
      if (pending.size() == kRecordBatch) ORBEL_TRY_VOID(process());
    }
    // The text may have been moved into pending, so the next line starts from a new string.
    line = std::string();
    return {};
  };
  auto too_long = [&] {
    // The line is not finished yet, so line_number still counts the lines before it; hence the +
    // 1.
    return std::unexpected(core::CoreError::limit(
        fmt::format("{}:{}: record exceeds {} bytes", path_str, line_number + 1, kMaxRecordBytes)));
  };
  for (;;) {
    auto n = input.read(std::span<char>(buf.data(), buf.size()));
    if (!n) return std::unexpected(wrap_input_read_error(path, n.error()));
    if (*n == 0) break;
    std::string_view chunk(buf.data(), *n);
    while (!chunk.empty()) {
      // Stays true past the end of a chunk if no line feed was found, because a line may span
      // several reads.
      in_line = true;
      auto lf = chunk.find('\n');
      std::size_t take = lf == std::string_view::npos ? chunk.size() : lf + 1;
      // Tested before appending, so `line` does not grow past the limit. The line feed counts
      // towards the size, and so do the characters of a blank line.
      if (line.size() + take > kMaxRecordBytes) return too_long();
      line.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
      if (lf != std::string_view::npos) ORBEL_TRY_VOID(end_line());
    }
  }
  // A last line without a line feed still counts. For "{}\n{}" the loop ends the first line at its
  // line feed, and this call ends the second, with number 2 and position 1. After a closing line
  // feed in_line is false and no extra line appears.
  if (in_line) ORBEL_TRY_VOID(end_line());
  // Sends the partly filled last batch. Unlike BatchSender::finish, it sends nothing when no lines
  // are waiting, so a file of blank lines gives the sink no batch.
  if (!pending.empty()) ORBEL_TRY_VOID(process());
  // Reported once per name with its total, in byte order, and only after the last batch was
  // accepted; a read that fails earlier reports none.
  for (auto const& [name, count] : undeclared_counts) sink.undeclared_field(table_kind_name(kind), name, count);
  return {};
}

}  // namespace orbel::import
