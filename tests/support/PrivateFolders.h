// What the tests of the component's private folder share, whether they
// look at the folder itself or at the worker's carried copy in it: whole
// files read and written, and the user the test runs as, as the access
// lists name it.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "base/Handles.h"

namespace testpriv {

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The SID of the user the test runs as, in its string form.
inline std::string CurrentUserSid()
{
    UniqueHandle token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put());
    std::uint8_t buffer[256] = {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size);
    char* sid = nullptr;
    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid);
    const std::string text = sid ? sid : "";
    LocalFree(sid);
    return text;
}

} // namespace testpriv
