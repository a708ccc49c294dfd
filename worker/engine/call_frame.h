// The frame of one ZP_UnzExec call: the call state with its callback
// record, the abort registration, the checks of the command record, the
// diagnostic log, and the result made of the entries acted on and the stop
// flags. Portable: the library's entry point hands in the Win32 platform,
// tests and fuzzing a native one.
#pragma once

#include <cstdint>

#include "worker/protocol/ZpRecords.h"

class WorkerPlatform;
struct ExtractionOptions;

// Never throws. testHook, when given, adjusts the options after they are
// read from the record (fuzzing turns the CRC and password checks off).
std::int32_t RunUnzipCall(const ZpUnzipCommand* command, WorkerPlatform& platform,
                          void (*testHook)(ExtractionOptions&) = nullptr) noexcept;
