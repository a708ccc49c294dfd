// Loading and binding of the worker library "ZPWork179.dll": finding it,
// loading it on demand, binding its six entry points, checking its
// version, counting who needs it, unloading it when nobody does, and
// deleting the temporary copy the program extracted from itself.
//
// Requesters: each holder of the library sets its bit while it needs it:
// kDllCall around each worker call, kDllOperation from BeginDllOperation to
// EndDllOperation, kDllKeepLoaded while the component's Dll_Load is on. The
// last release unloads it.
//
// The program may carry the library: string resource 11612 holds its
// build number and RCDATA 11613 its image, plain ("MZ") or in the block
// format of the message tables. A carried copy newer than the one found
// on disk is extracted into a private folder (CarriedCopy.h) and loaded
// from there, after a check that it still holds the carried bytes.
//
// The DLLDirectory "><" takes the carried copy and nothing else: no folder,
// no system search, not even when there is no usable copy. A program that
// runs elevated calls RequireCarriedCopy at start-up so that every loader
// in it behaves so, whatever its component's DLLDirectory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "worker/protocol/ZpRecords.h"
#include "archive/reporting/Zpcore.h"
#include "archive/loader/CarriedCopy.h"

class TZPDynamicBind : public TZPCore {
public:
    static constexpr std::int32_t kDllCall = 1;
    static constexpr std::int32_t kDllOperation = 2;
    static constexpr std::int32_t kDllKeepLoaded = 4;

    explicit TZPDynamicBind(TCustomZipPilot* sender = nullptr);
    // Frees the library without a message and deletes a temporary copy.
    ~TZPDynamicBind() override;

    // Adds the requester's bit; loads a library when none is. Returns its
    // interface version. Raises EZipPilot 10650 or 10651 when no usable
    // library can be loaded.
    std::int32_t DllAcquire(std::int32_t requester);
    // Removes the bit; the last one out unloads. Returns the version.
    std::int32_t DllRelease(std::int32_t requester);
    // Loads and binds one file. The build number of an accepted library;
    // else 0, or the build number of a rejected one. With mustLoad a
    // failure raises EZipPilot 10650 (not loaded) or 10651 (rejected).
    std::int32_t LoadDllFile(const std::string& path, bool mustLoad);
    void UnloadDll();
    // The carried copy written into a fresh private folder: its path, or an
    // empty text (TempDllPath unchanged when the program carries none).
    std::string ExtractResDll();
    void RemoveTempDll();
    // The component's DLLDirectory: "" for the system search, a folder
    // (relative ones begin with "." and count from the program's folder),
    // or "><" for the carried copy only (never anything else).
    void SetDllDir(const std::string& dir);
    // The component's Dll_Load.
    void SetLoaded(bool on);
    bool IsLoaded() const noexcept { return libHandle_ != nullptr; }

    // The operation bracket: the library stays loaded in between. Begin
    // raises EZipPilot 10651 (and releases every holder) when no library
    // of version 179 or later is there.
    std::int32_t BeginDllOperation();
    void EndDllOperation();

    // One worker call. Negative results become EZipPilot (CheckExecResult);
    // an exception leaving the worker counts as result -7.
    std::int32_t UnzExec(const ZpUnzipCommand* command);
    std::int32_t ZipExec(const void* command);
    // Returns results of 0 and above; raises EZipPilot for the others.
    static std::int32_t CheckExecResult(std::int32_t result);

    // Sets the cancel request and asks a loaded worker to stop its call.
    void AbortDll();
    // The handle the worker announced for the call in progress (callback
    // code 18); 0 outside a call.
    std::uint32_t GetAbortHandle() const noexcept { return abortHandle_; }
    void SetAbortHandle(std::uint32_t handle) noexcept { abortHandle_ = handle; }

    // " 1.79.08.01 " while loaded; "[1.79.08.01]" when it had to be loaded
    // for the question.
    std::string DllVersionText();
    // The library's full path and build number; each loads it for the
    // question when it is not loaded.
    std::string DllPathText();
    std::int32_t DllBuild();

    // State as it stands, without loading anything.
    const std::string& GetDllDir() const noexcept { return dllDir_; }
    const std::string& GetDllPath() const noexcept { return dllPath_; }
    const std::string& GetTempDllPath() const noexcept { return tempDllPath_; }
    bool GetTempDllPending() const noexcept { return tempDllPending_; }
    std::int32_t GetDllVersion() const noexcept { return dllVersion_; }
    std::int32_t GetLoadedBuild() const noexcept { return dllBuild_; }
    std::int32_t GetRequesters() const noexcept { return requesters_; }

    // The build number the program carries (string 11612), 0 for none.
    static std::int32_t CarriedBuild();

    // From now on every loader of this process takes only the carried copy,
    // as with DLLDirectory "><". There is no way back.
    static void RequireCarriedCopy() noexcept;
    static bool CarriedCopyRequired() noexcept;

private:
    bool ResourceOnly() const noexcept;
    void Locate();
    void LocateCarriedOnly();
    // The copy extracted earlier, when it still holds the carried bytes (it
    // is then held until the unload); else it is dropped.
    bool CopyIntact();
    void FreeLibraryOnly() noexcept;
    std::int32_t Exec(std::int32_t (*call)(void*), void* context);

    std::string dllDir_;
    bool tempDllPending_ = false;
    HMODULE libHandle_ = nullptr;
    ZpUnzExecFn unzExec_ = nullptr;
    ZpZipExecFn zipExec_ = nullptr;
    ZpAbortFn abort_ = nullptr;
    ZpVersionFn version_ = nullptr;
    ZpPrivVersionFn privVersion_ = nullptr;
    ZpPathFn path_ = nullptr;
    std::int32_t dllVersion_ = 0;
    std::int32_t requesters_ = 0;
    std::int32_t dllBuild_ = 0;
    std::string dllPath_;
    std::string tempDllPath_; // copy_.Path() while there is a copy
    TCarriedCopy copy_;
    std::uint32_t abortHandle_ = 0;
};
