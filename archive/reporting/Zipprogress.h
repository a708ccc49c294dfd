// Progress state of the component's working object, handed to
// OnProgressDetails on every progress report. Plain data and two
// percentages; the reporting layer (Zpcore.h) keeps it up to date.
#pragma once

#include <cstdint>
#include <string>

// The kind of a progress report, as OnProgress receives it.
enum class ProgressType : std::int32_t {
    ItemStart = 0,
    ItemUpdate = 1,
    BatchEnd = 2,
    BatchItemCount = 3,
    BatchByteCount = 4,
    SubtaskStart = 5,
    SubtaskUpdate = 6,
};

// A handler receives this by reference for the duration of the event only.
class TProgressDetails {
public:
    std::int32_t ItemsInBatch = 0;   // items announced for the operation
    std::string CurrentName;         // current item or sub-task
    std::int32_t CurrentIndex = 0;   // 1-based; 0 before the first item
    std::uint32_t CurrentDone = 0;   // bytes (or steps) done in the item
    std::uint32_t CurrentLength = 0; // size of the item
    std::int64_t BatchDone = 0;      // bytes done in the whole operation
    std::int64_t BatchLength = 0;    // bytes announced for the operation
    std::int64_t BytesOut = 0;       // bytes written, as the worker last said
    ProgressType Stage = ProgressType::BatchEnd;

    // Percent of the current item; 0 while its length or done count is 0.
    std::int32_t GetItemPerCent() const;
    // Percent of the operation; 0 unless both batch counts are above 0.
    std::int32_t GetTotalPerCent() const;

    // Back to the state before any operation.
    void Reset();
};
