// A quick look at a file's zip structure, without reading its directory.
#pragma once

#include "core/zip/ByteSource.h"

// Bits of the probe's result.
enum ZipProbeBits : int {
    kProbeStartsWithMZ = 0x01,          // an executable, such as a self-extractor
    kProbeStartsWithLocal = 0x02,       // a local header at offset 0
    kProbeStartsWithSpanMarker = 0x04,  // the multi-volume marker
    kProbeStartsWithCentral = 0x08,     // a central header at offset 0
    kProbeEndRecordAtEnd = 0x10,        // end record and its comment end exactly at the end
    kProbeLocalInPlace = 0x20,          // first local header where its central header says
    kProbeCentralInPlace = 0x40,        // central directory where the end record says
    kProbeEndRecordFound = 0x80,
};

// Probes an opened file. 0 when the file is too short to say anything.
int ProbeZip(ByteSource& source);
