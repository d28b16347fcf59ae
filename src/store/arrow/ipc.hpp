#pragma once
// Arrow IPC file format ("ARROW1" files): our own writer and reader on the
// flatbuffers library.
//
// Written: magic, schema message, one record-batch message per batch, footer;
// metadata version V5, little-endian, no compression, no dictionaries, every
// buffer padded to 8 bytes. Read: the same, plus files of other writers with
// every integer and float width, 32-bit text offsets, Utf8View, List and
// FixedSizeList, and dictionary-encoded fields; columns of types we do not
// decode come back as TypeId::Other columns that know only which cells are
// null. Compressed bodies and the IPC stream format are refused.
//
// Reading treats the file as untrusted: the footer and every message are
// verified as flatbuffers, and every block, buffer offset and length is
// checked against the file before anything is read. Every failure is a format
// error whose text begins with "arrow: " and names the file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "store/arrow/column.hpp"

namespace orbel::store::arrow {

// Writes `batches` under `schema` as one IPC file at `path` (created, or
// truncated when it exists), then fdatasyncs it. Every batch must have one
// column per field, of the field's type and of the batch's row count, and no
// null in a non-nullable field. On failure the file is removed.
core::Status write_ipc_file(std::filesystem::path const& path, Schema const& schema,
                            std::span<const RecordBatch> batches);

// Reads every record batch of the IPC file at `path`, with its dictionary
// batches (deltas appended). With `columns`, only those columns (by position
// in the file's schema, in the order given) are decoded and returned; the
// returned schema is projected the same way. With `budget`, every decoded
// buffer is reserved from it (as "vector table") before it is allocated, and
// the returned file holds the reservations.
core::Result<IpcFile> read_ipc_file(std::filesystem::path const& path,
                                    std::optional<std::span<const std::size_t>> columns = std::nullopt,
                                    core::MemoryBudget const* budget = nullptr);

// The schema in one encapsulated IPC schema message (with or without the
// continuation marker and length before it), as Parquet writers store it
// under "ARROW:schema". Failures are format errors naming `path`.
core::Result<Schema> read_ipc_schema_message(std::filesystem::path const& path, std::span<const std::uint8_t> message);

}  // namespace orbel::store::arrow
