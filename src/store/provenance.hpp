#pragma once
// Where a bundle came from: the producing program and time, the source files,
// the policies in force, the repairs made, and a generator's description.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace orbel::store {

struct SourceFile {
  std::string path;  // as the producer recorded it
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> modified_unix;
  bool operator==(SourceFile const&) const = default;
};

struct Provenance {
  std::uint64_t created_unix = 0;  // whole seconds since the epoch
  std::string tool;                // "orbel-import 1.4.0"
  std::vector<SourceFile> sources;
  std::map<std::string, std::string> policies;  // ascending byte order of keys
  std::map<std::string, std::uint64_t> repairs;
  // Any JSON value; its objects are kept (and written) in ascending key order.
  std::optional<json::Value> generator;
  bool operator==(Provenance const&) const = default;
};

json::Result<Provenance> read_provenance(json::Reader& reader);
void write_provenance(json::Writer& writer, Provenance const& provenance);

}  // namespace orbel::store
