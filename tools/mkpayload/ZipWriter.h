// The setup's payload as a zip archive in the plain layout it needs,
// written by the shared writer (tools/common/ZipWriter.h). Every entry is made by MS-DOS version 2.0 and needs 2.0; no
// extra fields, comments, data descriptors or zip64 records.
#pragma once

#include <string>
#include <vector>

#include "tools/common/ZipWriter.h"

#include "tools/mkpayload/Manifest.h"

// Builds the whole archive in memory; throws std::runtime_error naming the
// entry's manifest line when a source cannot be read or does not fit.
zipwrite::Bytes BuildArchive(const std::vector<ManifestEntry>& entries, const std::string& password);
