/*
 * Fetches the system's message text for an error number and trims its tail.
 */
#include "base/SystemError.h"

#include <windows.h>

std::string SystemErrorText(std::uint32_t error)
{
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer)
        text.assign(buffer, length);
    LocalFree(buffer);
    // Drops trailing spaces, control characters and full stops: "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}
