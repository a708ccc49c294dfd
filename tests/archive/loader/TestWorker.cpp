// A worker library for the loader's tests: the six entry points and
// nothing behind them. Built several times with different switches:
//   ZP_TEST_VERSION, ZP_TEST_BUILD  what ZP_Version and ZP_PrivVersion say
//   ZP_TEST_NO_ABORT                ZP_Abort left out (a library missing an entry point)
//   ZP_TEST_THROW                   ZP_UnzExec lets a C++ exception out
//   ZP_TEST_FAULT                   ZP_UnzExec reads through a null pointer
// ZP_UnzExec answers with the command's SpecCount, so a test picks the
// result it wants the loader to see.
#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "worker/protocol/ZpRecords.h"

// Incompressible bytes (a fixed xorshift sequence) so that the library, plain
// or compressed, is as large as a real one; the loader ignores carried
// images of 50000 bytes or less.
struct Filler {
    std::uint8_t bytes[96 * 1024];
    constexpr Filler() : bytes()
    {
        std::uint32_t x = 2463534242u;
        for (std::uint8_t& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<std::uint8_t>(x >> 24);
        }
    }
};

namespace {

char g_path[MAX_PATH] = {};
std::uint32_t g_lastAbort = 0;

} // namespace

extern "C" {

__declspec(dllexport) extern const Filler ZpTestFiller;
const Filler ZpTestFiller{};

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        GetModuleFileNameA(instance, g_path, sizeof g_path);
    return TRUE;
}

__declspec(dllexport) std::int32_t ZP_STDCALL ZP_UnzExec(const ZpUnzipCommand* command)
{
#if defined(ZP_TEST_THROW)
    (void)command;
    throw std::runtime_error("worker failure");
#elif defined(ZP_TEST_FAULT)
    (void)command;
    volatile std::int32_t* nowhere = nullptr;
    return *nowhere;
#else
    return command ? command->SpecCount : ZP_RESULT_NO_RECORD;
#endif
}

__declspec(dllexport) std::int32_t ZP_STDCALL ZP_ZipExec(const void*)
{
    return ZP_RESULT_NOT_SUPPORTED;
}

#if !defined(ZP_TEST_NO_ABORT)
__declspec(dllexport) std::int32_t ZP_STDCALL ZP_Abort(std::uint32_t handle)
{
    g_lastAbort = handle;
    return 1;
}
#endif

__declspec(dllexport) std::int32_t ZP_STDCALL ZP_Version(void)
{
    return ZP_TEST_VERSION;
}

__declspec(dllexport) std::int32_t ZP_STDCALL ZP_PrivVersion(void)
{
    return ZP_TEST_BUILD;
}

__declspec(dllexport) const char* ZP_STDCALL ZP_Path(void)
{
    return g_path;
}

// For the tests: the handle the last ZP_Abort received.
__declspec(dllexport) std::uint32_t ZpTestLastAbort(void)
{
    return g_lastAbort;
}

} // extern "C"
