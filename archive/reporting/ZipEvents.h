// The component's events: the slot type that binds a handler to its
// owner, the 22 event signatures, and the set of slots the reporting layer
// (Zpcore.h) raises. Every handler receives the component as Sender.
#pragma once

#include <cstdint>
#include <string>

#include "archive/messages/Zpdlg.h"
#include "archive/reporting/Zipprogress.h"

class TCustomZipPilot; // the component: the Sender of every event
struct ZipDirEntry;

// An event slot: a handler and the context it was bound with (the object
// whose member it calls). Every handler receives the component as Sender.
//
//   core.Events().OnMessage = TMessageEvent::Bind<&TuUpd::ZipPilot1Message>(this);
template <class... Args>
class TZipEvent {
public:
    using Handler = void (*)(void* context, TCustomZipPilot* Sender, Args... args);

    TZipEvent() noexcept = default;
    TZipEvent(Handler handler, void* context) noexcept : handler_(handler), context_(context) {}

    // A slot that calls owner->*Method(Sender, args...).
    template <auto Method, class Owner>
    static TZipEvent Bind(Owner* owner) noexcept
    {
        return TZipEvent(
            [](void* context, TCustomZipPilot* sender, Args... args) {
                (static_cast<Owner*>(context)->*Method)(sender, args...);
            },
            owner);
    }

    explicit operator bool() const noexcept { return handler_ != nullptr; }
    void operator()(TCustomZipPilot* sender, Args... args) const { handler_(context_, sender, args...); }

    Handler GetHandler() const noexcept { return handler_; }
    void* GetContext() const noexcept { return context_; }

private:
    Handler handler_ = nullptr;
    void* context_ = nullptr;
};

// Why the worker skipped an entry: its reason code (0x101 to 0x109) less one.
enum class UnZipSkipTypes : std::int32_t {
    NoFileToFreshen = 0,
    ExistingOlder = 1,      // and the answer was not to overwrite
    ExistingNewer = 2,      // as new or newer, and not overwritten
    BadPassword = 3,
    CompressionUnknown = 5,
    VersionTooHigh = 6,
    NeedsOverwrite = 7,
    ExtractFailed = 8,
};

// Not TNotifyEvent: the window toolkit's event of that name is a different
// type, and the window that owns the component includes both.
using TZipNotifyEvent = TZipEvent<>;
using TCheckTerminateEvent = TZipEvent<bool& /*abort*/>;
using TCopyZipOverwriteEvent = TZipEvent<const std::string& /*ForFile*/, bool& /*DoOverwrite*/>;
using TCRC32ErrorEvent = TZipEvent<const std::string& /*ForFile*/, std::uint32_t /*FoundCRC*/,
                                   std::uint32_t /*ExpectedCRC*/, bool& /*DoExtract*/>;
using TExtractOverwriteEvent = TZipEvent<const std::string& /*ForFile*/, bool /*IsOlder*/, bool& /*DoOverwrite*/,
                                         std::int32_t /*DirIndex*/>;
using TExtractSkippedEvent = TZipEvent<const std::string& /*ForFile*/, UnZipSkipTypes /*SkipType*/,
                                       std::int32_t /*ExtError*/>;
using TFileCommentEvent = TZipEvent<const std::string& /*ForFile*/, std::string& /*FileComment*/, bool& /*IsChanged*/>;
using TGetNextDiskEvent = TZipEvent<std::int32_t /*DiskSeqNo*/, std::int32_t /*DiskTotal*/, const std::string& /*Drive*/,
                                    bool& /*Cancel*/>;
using TItemProgressEvent = TZipEvent<const std::string& /*Item*/, std::uint32_t /*TotalSize*/, std::int32_t /*PerCent*/>;
using TMessageEvent = TZipEvent<std::int32_t /*ErrCode*/, const std::string& /*Message*/>;
using TNewNameEvent = TZipEvent<std::int32_t /*SeqNo*/, const ZipDirEntry& /*ZipEntry*/>;
// Action is one button of the component's message box: zdbOK unless the
// handler changes it.
using TPasswordErrorEvent = TZipEvent<bool /*IsZipAction*/, std::string& /*NewPassword*/, const std::string& /*ForFile*/,
                                      std::uint32_t& /*RepeatCount*/, ZipDialogButton& /*Action*/>;
using TProgressEvent = TZipEvent<ProgressType /*ProgrType*/, const std::string& /*Filename*/, std::int64_t /*FileSize*/>;
using TProgressDetailsEvent = TZipEvent<const TProgressDetails& /*Details*/>;
using TStatusDiskEvent = TZipEvent<std::int32_t /*PreviousDisk*/, const std::string& /*PreviousFile*/,
                                   std::uint32_t /*Status*/, std::int32_t& /*Action*/>;
using TSetAddNameEvent = TZipEvent<std::string& /*FileName*/, const std::string& /*ExtName*/, bool& /*IsChanged*/>;
using TSetNameEvent = TZipEvent<std::string& /*Filename*/, bool& /*IsChanged*/>;
using TTotalProgressEvent = TZipEvent<std::int64_t /*TotalSize*/, std::int32_t /*PerCent*/>;
// Btns is a set of ZipDialogButton bits.
using TZipDialogEvent = TZipEvent<const std::string& /*Title*/, std::string& /*msg*/, std::int32_t& /*Context*/,
                                  unsigned /*Btns*/>;

// The component's 22 events. The facade keeps no handlers of its own: each
// of its event properties reads and writes one of these.
struct TZipEvents {
    TCheckTerminateEvent OnCheckTerminate;
    TCopyZipOverwriteEvent OnCopyZipOverwrite;
    TCRC32ErrorEvent OnCRC32Error;
    TZipNotifyEvent OnDirUpdate;
    TExtractOverwriteEvent OnExtractOverwrite;
    TExtractSkippedEvent OnExtractSkipped;
    TFileCommentEvent OnFileComment;
    TFileCommentEvent OnFileExtra;
    TGetNextDiskEvent OnGetNextDisk;
    TItemProgressEvent OnItemProgress;
    TMessageEvent OnMessage;
    TNewNameEvent OnNewName;
    TPasswordErrorEvent OnPasswordError;
    TProgressEvent OnProgress;
    TProgressDetailsEvent OnProgressDetails;
    TStatusDiskEvent OnStatusDisk;
    TSetAddNameEvent OnSetAddName;
    TSetNameEvent OnSetExtName;
    TSetNameEvent OnSetNewName;
    TZipNotifyEvent OnTick;
    TTotalProgressEvent OnTotalProgress;
    TZipDialogEvent OnZipDialog;
};
