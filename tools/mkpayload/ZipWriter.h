// Writes a zip archive in the plain layout the setup's payload needs: for
// each entry a local header and its data, then the central directory and the
// end record. Every entry is made by MS-DOS version 2.0 and needs 2.0; no
// extra fields, comments, data descriptors or zip64 records.
#pragma once

#include <string>
#include <vector>

#include "tools/mkpayload/Manifest.h"

// Builds the whole archive in memory; throws std::runtime_error naming the
// entry's manifest line when a source cannot be read or does not fit.
std::vector<unsigned char> BuildArchive(const std::vector<ManifestEntry>& entries, const std::string& password);
