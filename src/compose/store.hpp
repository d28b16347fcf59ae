#pragma once
// The composition files of a bundle: renders/<name>.json, one composition
// each, in the pretty form. The folder is the truth: every operation reads it
// anew, and no operation takes the bundle's writer lock; a save writes a
// temporary file unique to the call and renames it over the old document, so
// readers and concurrent savers never see a partial document.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composition_io.hpp"
#include "compose/error.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::compose {

// Something other than white space, not starting with ".", none of "/", ":"
// and "\", at most 120 bytes; else Format "`{}` is not a valid name".
Status check_composition_name(std::string_view name);

// renders/<name>.json below the root; no check, no disk access.
std::filesystem::path composition_path(std::filesystem::path const& root, std::string_view name);

// The stems of the renders folder's *.json files (bytes that are not UTF-8
// replaced), in byte order; empty when the folder cannot be read.
std::vector<std::string> list_compositions(store::Dataset const& dataset);

// The base, or "{base} {n}" with the first free n from 2.
std::string unique_composition_name(store::Dataset const& dataset, std::string_view base);

// Io when the file cannot be read; Format with the document reader's message.
Result<Composition> read_composition_file(std::filesystem::path const& path);

// Refuses a name holding "/" before touching anything, and a composition
// made from another version of the dataset.
Result<Composition> load_composition(store::Dataset const& dataset, std::string_view name);

// Writes the composition under its own name; returns the file's path. Errors
// name the final path, never the temporary one.
Result<std::filesystem::path> save_composition(store::Dataset const& dataset, Composition const& composition);

Status delete_composition(store::Dataset const& dataset, std::string_view name);

}  // namespace orbel::compose
