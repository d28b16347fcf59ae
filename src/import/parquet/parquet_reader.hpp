#pragma once
// Our own Parquet file reader. It returns the same schema-plus-batches value
// as the Arrow IPC reader: one record batch per row group, in file order.
//
// Read: data pages v1 and v2 and dictionary pages; PLAIN, PLAIN_DICTIONARY,
// RLE_DICTIONARY, RLE (levels and booleans), DELTA_BINARY_PACKED,
// DELTA_LENGTH_BYTE_ARRAY, DELTA_BYTE_ARRAY and BYTE_STREAM_SPLIT; pages
// uncompressed or compressed with SNAPPY, GZIP or ZSTD. Columns: BOOLEAN,
// INT32 and INT64 with their integer annotations, FLOAT, DOUBLE, FLOAT16,
// UTF8 and ENUM texts, and LIST groups of one of those; every other column is
// an Other column that knows only which rows are null. The "ARROW:schema"
// entry, when it matches, refines types the pages cannot tell (Dictionary,
// FixedSizeList, LargeUtf8, Utf8View).
//
// A null value or row has no slot in a page; its slot is filled with zero
// (a null list row has equal offsets).
//
// The file is untrusted: every offset, length and count is checked before it
// is used, and failures are format errors "parquet: {path}: {what}".

#include <filesystem>
#include <optional>
#include <span>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "store/arrow/column.hpp"

namespace orbel::import {

// With `columns`, only those top-level columns (by position, in the order
// given) are decoded and returned. With `budget`, decoded buffers are
// reserved from it (as "vector table") before they are allocated; a column
// not chosen is neither decoded nor reserved. Column chunks are decoded in
// parallel on the shared pool.
core::Result<store::arrow::IpcFile> read_parquet_file(std::filesystem::path const& path,
                                                      std::optional<std::span<const std::size_t>> columns = std::nullopt,
                                                      core::MemoryBudget const* budget = nullptr);

}  // namespace orbel::import
