#pragma once
// GraphML and GEXF 1.2 (with its viz extension) writers over an opened
// dataset: chosen nodes and edges with every property, extra node and edge
// columns (stored analysis results, supplied by the caller as value sources), layout
// positions, and the colour and size a view gives each node. The document is
// streamed into the caller's sink; properties are read per chunk of 65,536
// rows, one read per column and chunk.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/durable_stream.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::import {

inline constexpr std::size_t kExportChunkRows = 65536;

enum class ExportFormat : std::uint8_t { Graphml, Gexf };
enum class AttrType : std::uint8_t { Boolean, Long, Float, Double, String };

// "boolean", "long", "float", "double", "string".
std::string_view attr_type_text(AttrType type);

struct ExportColumn {
  std::string name;
  AttrType type = AttrType::String;
  // Node index (edge row for an edge column) -> the value's text; none when
  // it has no value.
  std::function<std::optional<std::string>(std::uint32_t)> value;
};

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

struct ExportRequest {
  std::vector<ExportColumn> extra_columns;       // per node, after the node properties
  std::vector<ExportColumn> extra_edge_columns;  // per edge row, after the edge properties
  std::string description;
  store::Dataset const* dataset = nullptr;
  std::span<const std::uint32_t> nodes;
  std::span<const std::uint32_t> edges;
  // One pair per dataset node when given.
  std::optional<std::span<const std::array<float, 2>>> positions;
  std::function<Rgba(std::uint32_t)> colour;  // empty: no colours
  std::function<float(std::uint32_t)> size;   // empty: no sizes
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual core::Status write(std::string_view bytes) = 0;
  virtual core::Status flush() = 0;
};

// A sink writing into a durable stream. The stream syncs when its owner
// commits it after the document, so flush has nothing to do.
class DurableStreamSink final : public ByteSink {
 public:
  explicit DurableStreamSink(core::DurableStream& stream) : stream_(stream) {}
  core::Status write(std::string_view bytes) override { return stream_.write(bytes); }
  core::Status flush() override { return {}; }

 private:
  core::DurableStream& stream_;
};

// Writes the whole document, then flushes the sink. A sink failure is the
// format error "xml export: {}"; a set cancel flag, read at each chunk start,
// is the cancelled error; a request whose positions or indices do not fit
// the dataset is a validation error before anything is written.
core::Status export_graph_xml(ExportRequest const& request, ExportFormat format, ByteSink& sink,
                              core::CancelFlag const* cancel = nullptr);

// Shortest decimal that reads back as the same float, without exponent;
// "0" for a non-finite value.
std::string float_text(float x);
// c clamped to [0, 1] times 255, rounded half away from zero; NaN gives 0.
std::string colour_channel_text(float c);
// Shortest round-trip decimal of a double without exponent.
std::string double_text(double x);

}  // namespace orbel::import
