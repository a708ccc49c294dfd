#include "archive/loader/Zpdbind.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/Format.h"
#include "base/Handles.h"
#include "base/Streams.h"
#include "base/SystemLibrary.h"
#include "core/messages/Zipextrlz77.h"
#include "base/PrivateFolder.h"
#include "archive/reporting/Ziputils.h"
#include "archive/loader/Zpdbind_guard.h"
#include "archive/messages/MessageIds.h"
#include "archive/messages/Zpmsgstr.h"
#include "base/Files.h"

namespace {

constexpr const char* kDllName = "ZPWork179.dll";
// Only the carried copy: no folder, no system search first.
constexpr const char* kResourceOnly = "><";

// Set once by a program that may load nothing but its carried copy.
bool carriedCopyRequired = false;

constexpr std::int32_t kMinVersion = 179;
constexpr std::int32_t kMaxVersion = 300;
// Build numbers are major * 1000000 + minor * 10000 + release * 100 + build;
// a carried copy must be of the 1.79 line or later to be worth extracting.
constexpr std::int32_t kMinCarriedBuild = 1790000;

constexpr UINT kCarriedBuildString = 11612;
constexpr WORD kCarriedImage = 11613;
// Anything this small cannot be the library, plain or compressed.
constexpr std::size_t kMinCarriedSize = 50000;
constexpr std::uint16_t kImageSignature = 0x5A4D; // "MZ" read little-endian


std::string ProgramPath()
{
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size())
            return std::string(path.data(), length);
        path.resize(path.size() * 2);
    }
}

struct UnzCall {
    ZpUnzExecFn fn;
    const ZpUnzipCommand* command;
};

std::int32_t CallUnzExec(void* context)
{
    const auto* call = static_cast<const UnzCall*>(context);
    return call->fn(call->command);
}

struct ZipCall {
    ZpZipExecFn fn;
    const void* command;
};

std::int32_t CallZipExec(void* context)
{
    const auto* call = static_cast<const ZipCall*>(context);
    return call->fn(call->command);
}

} // namespace

TZPDynamicBind::TZPDynamicBind(TCustomZipPilot* sender) : TZPCore(sender), dllPath_(kDllName) {}

TZPDynamicBind::~TZPDynamicBind()
{
    SetEventsSuppressed(true);
    FreeLibraryOnly();
    RemoveTempDll();
}

std::int32_t TZPDynamicBind::CarriedBuild()
{
    char text[16] = {};
    if (LoadStringA(GetModuleHandleA(nullptr), kCarriedBuildString, text, sizeof text) <= 0)
        return 0;
    // The first seven characters, all of them digits, or no carried copy.
    std::string digits(text, strnlen(text, 7));
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<std::int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

void TZPDynamicBind::FreeLibraryOnly() noexcept
{
    if (libHandle_)
        FreeLibrary(libHandle_);
    libHandle_ = nullptr;
    unzExec_ = nullptr;
    zipExec_ = nullptr;
    abort_ = nullptr;
    version_ = nullptr;
    privVersion_ = nullptr;
    path_ = nullptr;
}

std::int32_t TZPDynamicBind::DllAcquire(std::int32_t requester)
{
    if (!libHandle_) {
        PushBusyCursor();
        try {
            Locate();
        } catch (...) {
            PopBusyCursor();
            // Nobody can hold what is not there.
            if (!libHandle_)
                requesters_ = 0;
            throw;
        }
        PopBusyCursor();
    }
    // Set after loading: a rejected candidate on the way empties the set.
    requesters_ |= requester;
    return dllVersion_;
}

void TZPDynamicBind::RequireCarriedCopy() noexcept
{
    carriedCopyRequired = true;
}

bool TZPDynamicBind::CarriedCopyRequired() noexcept
{
    return carriedCopyRequired;
}

bool TZPDynamicBind::ResourceOnly() const noexcept
{
    return carriedCopyRequired || dllDir_ == kResourceOnly;
}

bool TZPDynamicBind::CopyIntact()
{
    if (copy_.Hold())
        return true;
    // Changed or gone since it was written: never loaded. The caller makes
    // a new one where its rules say so.
    RemoveTempDll();
    return false;
}

void TZPDynamicBind::LocateCarriedOnly()
{
    std::string copy;
    if (!tempDllPath_.empty() && CopyIntact())
        copy = tempDllPath_; // extracted earlier and unchanged: reused
    if (copy.empty())
        copy = ExtractResDll();
    // No copy, and no other place to look: a library found by the system's
    // search could be anybody's.
    if (copy.empty()) {
        requesters_ = 0;
        throw EZipPilot(kMsgFailedToLoad, std::string(kDllName));
    }
    try {
        LoadDllFile(copy, true);
    } catch (...) {
        // A copy that cannot serve is not kept for the next operation.
        RemoveTempDll();
        throw;
    }
}

void TZPDynamicBind::Locate()
{
    dllVersion_ = 0;
    if (ResourceOnly()) {
        LocateCarriedOnly();
        if (GetVerbose())
            ReportText(ZipFmtLoadStr(kMsgLoaded, {dllPath_}));
        return;
    }
    std::string candidate;
    if (!tempDllPath_.empty() && CopyIntact())
        candidate = tempDllPath_; // extracted earlier and unchanged: reused
    if (candidate.empty() && !dllDir_.empty()) {
        candidate = PathConcat(dllDir_, kDllName);
        // A relative folder counts from the program's folder; the dot stays
        // in the path, the system resolves it.
        if (dllDir_[0] == '.')
            candidate = PathConcat(ExtractFileDir(ProgramPath()), candidate);
        if (!FileExists(candidate))
            candidate.clear();
    }
    if (candidate.empty())
        candidate = kDllName; // the system's search, from the program's folder on

    const std::int32_t carried = CarriedBuild();
    std::int32_t build = LoadDllFile(candidate, carried < kMinCarriedBuild);
    // Missing, rejected, or older than the copy the program carries.
    if (!libHandle_ || build < carried) {
        const bool candidateIsCopy = !tempDllPath_.empty() && candidate == tempDllPath_;
        if (candidateIsCopy) {
            // The candidate is the carried copy itself: extracting it again
            // would give the same library, so it is all there is. One that
            // cannot serve is not kept for the next operation.
            if (!libHandle_) {
                try {
                    LoadDllFile(candidate, true);
                } catch (...) {
                    RemoveTempDll();
                    throw;
                }
            }
        } else {
            const std::string extracted = ExtractResDll();
            build = extracted.empty() ? 0 : LoadDllFile(extracted, false);
            if (!libHandle_ || build < kMinCarriedBuild) {
                // Loading the candidate frees the extracted copy first, so
                // the copy can go whichever way this ends.
                try {
                    LoadDllFile(candidate, true);
                } catch (...) {
                    RemoveTempDll();
                    throw;
                }
                RemoveTempDll();
            }
        }
    }
    if (GetVerbose())
        ReportText(ZipFmtLoadStr(kMsgLoaded, {dllPath_}));
}

std::int32_t TZPDynamicBind::LoadDllFile(const std::string& path, bool mustLoad)
{
    FreeLibraryOnly();
    dllVersion_ = 0;
    dllBuild_ = 0;

    UniqueModule module;
    DWORD loadError = 0;
    bool bound = false;
    {
        // No "insert a disk" or fault boxes for a library on a removable or
        // damaged medium; the previous mode comes back on every path.
        ErrorModeScope quiet(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        // The carried copy is loaded only while it is held and its path
        // still leads to it, and kept only when the module the system
        // mapped is that very file: a folder on the way swapped for a link
        // since the check would hand the system another library.
        const bool carried = !copy_.Empty() && path == copy_.Path();
        // An empty path names no file; the system would only fail on it.
        if (path.empty())
            loadError = ERROR_MOD_NOT_FOUND;
        else if (carried && (!copy_.Held() || !PathLeadsTo(path, copy_.Identity())))
            loadError = ERROR_FILE_INVALID;
        else if (module.reset(LoadLibraryA(path.c_str())), !module)
            loadError = GetLastError();
        else if (carried && !ModuleIsFile(module.get(), copy_.Identity())) {
            module.reset();
            loadError = ERROR_FILE_INVALID;
        }
        if (module) {
            // Each only when the one before it was there.
            unzExec_ = BoundFunction<ZpUnzExecFn>(module.get(), "ZP_UnzExec");
            zipExec_ = unzExec_ ? BoundFunction<ZpZipExecFn>(module.get(), "ZP_ZipExec") : nullptr;
            version_ = zipExec_ ? BoundFunction<ZpVersionFn>(module.get(), "ZP_Version") : nullptr;
            privVersion_ = version_ ? BoundFunction<ZpPrivVersionFn>(module.get(), "ZP_PrivVersion") : nullptr;
            abort_ = privVersion_ ? BoundFunction<ZpAbortFn>(module.get(), "ZP_Abort") : nullptr;
            path_ = abort_ ? BoundFunction<ZpPathFn>(module.get(), "ZP_Path") : nullptr;
            bound = path_ != nullptr;
            if (bound) {
                dllBuild_ = privVersion_();
                dllVersion_ = version_();
                const char* reported = path_();
                dllPath_ = reported ? reported : path;
            }
        }
    }

    if (!module) {
        FreeLibraryOnly();
        if (GetVerbose() || GetTrace())
            ReportText(Format("Error [%d %s] loading %s ", static_cast<int>(loadError),
                              SystemErrorText(loadError).c_str(), path.c_str()));
        if (mustLoad) {
            requesters_ = 0;
            throw EZipPilot(kMsgFailedToLoad, path);
        }
        return 0;
    }

    if (dllVersion_ >= kMinVersion && dllVersion_ <= kMaxVersion) {
        libHandle_ = module.release();
        return dllBuild_;
    }

    // Rejected: missing an entry point (version 0) or of another line.
    const std::int32_t rejectedBuild = dllBuild_;
    const std::string rejectedPath = bound ? dllPath_ : path;
    module.reset();
    FreeLibraryOnly();
    // Nothing is loaded, so no version either: an operation must not start
    // on the strength of a library that is gone.
    dllVersion_ = 0;
    dllBuild_ = 0;
    requesters_ = 0;
    if (mustLoad)
        throw EZipPilot(kMsgOldOrCorrupt, rejectedPath);
    return rejectedBuild;
}

std::int32_t TZPDynamicBind::DllRelease(std::int32_t requester)
{
    requesters_ &= ~requester;
    if (requesters_ == 0)
        UnloadDll();
    return dllVersion_;
}

void TZPDynamicBind::UnloadDll()
{
    const bool wasLoaded = libHandle_ != nullptr;
    FreeLibraryOnly();
    dllVersion_ = 0;
    dllBuild_ = 0;
    requesters_ = 0;
    // Checked again before the next load.
    copy_.Release();
    if (tempDllPending_)
        RemoveTempDll();
    // Last, so that a handler's exception finds the state complete.
    if (wasLoaded && GetVerbose())
        ReportText(ZipFmtLoadStr(kMsgUnloaded, {dllPath_}));
}

std::string TZPDynamicBind::ExtractResDll()
{
    const std::int32_t carried = CarriedBuild();
    if (carried <= kMinCarriedBuild) {
        if (GetTrace())
            ReportText("No dll in resource");
        return tempDllPath_;
    }
    RemoveTempDll();

    // A build number without the image is a broken program: the resource
    // error passes to the caller.
    ResourceStream resource(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kCarriedImage), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    std::vector<std::uint8_t> image;
    bool done = false;
    if (resource.Length() > kMinCarriedSize) {
        const std::uint8_t* data = resource.Memory();
        if ((data[0] | data[1] << 8) == kImageSignature) {
            image.assign(data, data + resource.Length());
            done = true;
        } else {
            MemoryBlockSource in(data, resource.Length());
            VectorBlockSink out(image);
            done = resource.Length() <= UINT32_MAX &&
                   DecodeBlock(out, in, static_cast<std::uint32_t>(resource.Length())) == kBlockOk;
        }
    }
    // Into the component's private folder.
    TPrivateFolder* folder = done ? PrivateFolder() : nullptr;
    // Not written: no copy, the loader goes on without one.
    if (!folder || !copy_.Write(*folder, image))
        return tempDllPath_;
    tempDllPath_ = copy_.Path();
    if (GetTrace())
        ReportText(Format("extracted resource dll %s %d", tempDllPath_.c_str(), static_cast<int>(carried)));
    return tempDllPath_;
}

void TZPDynamicBind::RemoveTempDll()
{
    tempDllPending_ = false;
    copy_.Remove();
    tempDllPath_.clear();
}

void TZPDynamicBind::SetDllDir(const std::string& dir)
{
    const std::string stored = DelimitPath(dir, false);
    if (stored == dllDir_)
        return;
    dllDir_ = stored;
    // A copy taken for the old setting goes; while loaded, at the unload.
    if (libHandle_ && !tempDllPath_.empty())
        tempDllPending_ = true;
    else
        RemoveTempDll();
}

void TZPDynamicBind::SetLoaded(bool on)
{
    // Keyed to the component's own bit: an operation that happens to hold
    // the library must not stand in for Dll_Load.
    if (on == ((requesters_ & kDllKeepLoaded) != 0))
        return;
    if (on)
        DllAcquire(kDllKeepLoaded);
    else
        DllRelease(kDllKeepLoaded);
}

std::int32_t TZPDynamicBind::BeginDllOperation()
{
    DllAcquire(kDllOperation);
    if (dllVersion_ >= kMinVersion)
        return dllVersion_;
    DllRelease(kDllCall | kDllOperation | kDllKeepLoaded);
    throw EZipPilot(kMsgOldOrCorrupt, dllPath_);
}

void TZPDynamicBind::EndDllOperation()
{
    DllRelease(kDllOperation);
}

std::int32_t TZPDynamicBind::Exec(std::int32_t (*call)(void*), void* context)
{
    const std::int32_t result = GuardedCall(call, context);
    abortHandle_ = 0;
    DllRelease(kDllCall);
    return CheckExecResult(result);
}

std::int32_t TZPDynamicBind::UnzExec(const ZpUnzipCommand* command)
{
    DllAcquire(kDllCall);
    if (!unzExec_) {
        DllRelease(kDllCall);
        throw EZipPilot(kMsgFailedToLoad, dllPath_);
    }
    UnzCall call{unzExec_, command};
    return Exec(&CallUnzExec, &call);
}

std::int32_t TZPDynamicBind::ZipExec(const void* command)
{
    DllAcquire(kDllCall);
    if (!zipExec_) {
        DllRelease(kDllCall);
        throw EZipPilot(kMsgFailedToLoad, dllPath_);
    }
    ZipCall call{zipExec_, command};
    return Exec(&CallZipExec, &call);
}

std::int32_t TZPDynamicBind::CheckExecResult(std::int32_t result)
{
    switch (result) {
    case -5:
        throw EZipPilot(kMsgDllInvalidStructure, true);
    case -4:
        throw EZipPilot(kMsgDllNoMemory, true);
    case -3:
        throw EZipPilot(kMsgDllHandlerException, true);
    case -2:
        throw EZipPilot(kMsgDllAborting, true);
    case -1:
        throw EZipPilot(kMsgDllCancelled, true);
    default:
        if (result < 0)
            throw EZipPilot(kMsgDllCritical, result);
        return result;
    }
}

void TZPDynamicBind::AbortDll()
{
    SetCancel(true);
    if (libHandle_ && abort_)
        abort_(abortHandle_);
}

std::string TZPDynamicBind::DllVersionText()
{
    auto text = [](const char* format, std::int32_t build) {
        return Format(format, static_cast<int>(build / 1000000), static_cast<int>(build / 10000 % 100),
                      static_cast<int>(build / 100 % 100), static_cast<int>(build % 100));
    };
    if (libHandle_)
        return text(" %d.%2.2d.%2.2d.%2.2d ", dllBuild_);
    DllAcquire(kDllCall);
    const std::string result = text("[%d.%2.2d.%2.2d.%2.2d]", dllBuild_);
    DllRelease(kDllCall);
    return result;
}

std::string TZPDynamicBind::DllPathText()
{
    DllAcquire(kDllCall);
    const std::string result = dllPath_;
    DllRelease(kDllCall);
    return result;
}

std::int32_t TZPDynamicBind::DllBuild()
{
    DllAcquire(kDllCall);
    const std::int32_t result = dllBuild_;
    DllRelease(kDllCall);
    return result;
}
