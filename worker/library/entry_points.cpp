// The six exported entry points of "ZPWork179.dll". Each is a narrow door:
// fixed-width integers and the two records in, a result out, and no C++
// exception ever leaves through it.
#include <windows.h>

#include "worker/protocol/ZpRecords.h"
#include "worker/engine/abort_registry.h"
#include "worker/engine/call_frame.h"
#include "worker/library/win32_platform.h"

namespace {

HMODULE g_library = nullptr;
char g_path[MAX_PATH * 2] = "ZPWork179.dll";

// Every command record, of either kind, starts with these fields; archive
// writing is refused through them.
struct CommandHead {
    void* OwnerWindow;
    void* Caller;
    int32_t CallerVersion;
    ZpCallbackProc CallbackProc;
};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // Thread notifications stay on: the statically linked threads
        // library frees its per-thread data on them.
        g_library = instance;
        const DWORD n = GetModuleFileNameA(instance, g_path, sizeof g_path);
        if (n == 0 || n >= sizeof g_path)
            lstrcpynA(g_path, "ZPWork179.dll", sizeof g_path);
    }
    return TRUE;
}

extern "C" int32_t ZP_STDCALL ZP_UnzExec(const ZpUnzipCommand* command)
{
    try {
        Win32Platform platform(g_library);
        return RunUnzipCall(command, platform);
    } catch (...) {
        return ZP_RESULT_EXCEPTION;
    }
}

extern "C" int32_t ZP_STDCALL ZP_ZipExec(const void* command)
{
    // Writing archives is not part of this library: the call is refused
    // with ZP_RESULT_NOT_SUPPORTED and one message saying so.
    const auto* head = static_cast<const CommandHead*>(command);
    if (head == nullptr)
        return ZP_RESULT_NO_RECORD;
    if (head->CallbackProc != nullptr) {
        static const char text[] = "Error: archive writing is not supported by this library";
        ZpCallbackRecord record{};
        record.Caller = head->Caller;
        record.WorkerVersion = ZP_WORKER_VERSION;
        record.IsZipOperation = 1;
        record.ActionCode = ZP_ACTION_MESSAGE;
        record.ItemText = text;
        try {
            head->CallbackProc(head->Caller, &record);
        } catch (...) {
        }
    }
    return ZP_RESULT_NOT_SUPPORTED;
}

extern "C" int32_t ZP_STDCALL ZP_Abort(uint32_t handle)
{
    return AbortCall(handle);
}

extern "C" int32_t ZP_STDCALL ZP_Version(void)
{
    return ZP_WORKER_VERSION;
}

extern "C" int32_t ZP_STDCALL ZP_PrivVersion(void)
{
    return ZP_WORKER_BUILD;
}

extern "C" const char* ZP_STDCALL ZP_Path(void)
{
    return g_path;
}
