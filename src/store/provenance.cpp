/*
 * Converts a Provenance record to and from JSON. Reading hands a key table to detail::read_record,
 * whose callback receives a key's index and fills the matching member; nested sources and the
 * generator have readers of their own. Writing emits the same keys in table order. A new key
 * therefore has to be added to the table, the mask and count, the switch and the writer together.
 */
#include "store/provenance.hpp"

#include <array>
#include <string_view>

#include "core/json/codec.hpp"
#include "store/detail/record_json.hpp"

namespace orbel::store {

namespace {

constexpr std::array<std::string_view, 6> kProvenanceKeys = {"created_unix", "tool",    "sources",
                                                             "policies",     "repairs", "generator"};
constexpr std::array<std::string_view, 3> kSourceKeys = {"path", "bytes", "modified_unix"};

// The mask has one bit per key, lowest first; only modified_unix, the std::optional member, has
// its bit clear. The default case stands for index 2, so a further key needs its own case.
json::Result<SourceFile> read_source_file(json::Reader& r) {
  SourceFile out;
  auto s = detail::read_record(r, {"SourceFile", kSourceKeys, 0b011, 3}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return detail::read_into(rr, out.path);
      case 1: return detail::read_into(rr, out.bytes);
      default: return detail::read_into(rr, out.modified_unix);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

json::Status read_sources(json::Reader& r, std::vector<SourceFile>& out) {
  if (auto s = r.begin_array("a sequence"); !s) return s;
  // Makes the parsed array replace whatever the vector held instead of adding to it.
  out.clear();
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return {};
    auto v = read_source_file(r);
    if (!v) return std::unexpected(std::move(v).error());
    out.push_back(std::move(*v));
  }
}

// A JSON null empties the optional, the same state a record has by default. Without the null
// check, the null would go through read_value and leave the optional holding a value.
json::Status read_generator(json::Reader& r, std::optional<json::Value>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) {
    out.reset();
    return {};
  }
  // The value tree keeps object keys sorted, which is also how it is written.
  auto v = r.read_value();
  if (!v) return std::unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}

}  // namespace

json::Result<Provenance> read_provenance(json::Reader& r) {
  Provenance out;
  // Bits 0 to 4 are set and bit 5, for generator, is clear. The case numbers follow
  // kProvenanceKeys, so reordering that table means renumbering them.
  auto s = detail::read_record(r, {"Provenance", kProvenanceKeys, 0b011111, 6}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return detail::read_into(rr, out.created_unix);
      case 1: return detail::read_into(rr, out.tool);
      case 2: return read_sources(rr, out.sources);
      case 3: return detail::read_into(rr, out.policies);
      case 4: return detail::read_into(rr, out.repairs);
      default: return read_generator(rr, out.generator);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

// Sources keep their vector order, while policies and repairs come out in the maps' key order, so
// equal records are written in the same order.
void write_provenance(json::Writer& w, Provenance const& p) {
  w.begin_object();
  w.key("created_unix");
  w.u64(p.created_unix);
  w.key("tool");
  w.string(p.tool);
  w.key("sources");
  w.begin_array();
  for (auto const& src : p.sources) {
    w.begin_object();
    w.key("path");
    w.string(src.path);
    w.key("bytes");
    w.u64(src.bytes);
    w.key("modified_unix");
    json::Codec<std::optional<std::uint64_t>>::write(w, src.modified_unix);
    w.end_object();
  }
  w.end_array();
  w.key("policies");
  json::Codec<std::map<std::string, std::string>>::write(w, p.policies);
  w.key("repairs");
  json::Codec<std::map<std::string, std::uint64_t>>::write(w, p.repairs);
  w.key("generator");
  // The key is written even without a generator; read_generator turns the null back into an empty
  // optional.
  if (p.generator) {
    w.value(*p.generator);
  } else {
    w.null();
  }
  w.end_object();
}

}  // namespace orbel::store
