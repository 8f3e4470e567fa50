#pragma once

#include <optional>
#include <string>

#include "ImportConsole.h"

namespace ktx::importers {

// The result when another run is importing the same data file: nothing was sent.
inline constexpr int kDataFileLocked = -33;

// Imports the file with the importer for its extension (upper-cased: "XLS", "CSV",
// "TXT"), holding the file's DataFileLock throughout. Returns the importer's result,
// kDataFileLocked (after a warning) when another run holds the lock, or nothing when
// no importer reads such files.
std::optional<int> ImportFile(const std::string& extension, const std::string& path, ImportContext& context);

}  // namespace ktx::importers
