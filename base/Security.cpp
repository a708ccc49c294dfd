/*
 * Decides who may own and change the setup's folders and describes that in descriptor text.
 * PrivateSecurity gives full access to Administrators and SYSTEM when elevated, or to the running
 * user alone otherwise. SecurityIsPrivate checks a found descriptor against the same trusted
 * accounts, and SecurityDescriptor turns text into a descriptor whose ownership Release hands
 * over.
 */
#include "base/Security.h"

#include <sddl.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/Handles.h"

bool ProcessIsElevated() noexcept
{
    UniqueHandle token;
    // A token that cannot be opened or queried counts as not elevated.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

std::wstring PrivateSecurity(bool elevated)
{
    // Full access, inherited by what is made inside; protected, so nothing
    // of the parent's list comes in.
    if (elevated)
        return L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return {};
    // This first call only learns the buffer size, so its failure is expected; a size of zero
    // means the token gave nothing.
    DWORD needed = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    if (needed == 0)
        return {};
    std::vector<std::uint8_t> buffer(needed);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed))
        return {};
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
        return {};
    // Unlike the elevated text, no owner is named here, so an object made with it gets the
    // system's default owner.
    const std::wstring list = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
    LocalFree(sid);
    return list;
}

namespace {

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) noexcept
{
    return sid && IsValidSid(sid) && IsWellKnownSid(sid, type);
}

// Administrators, SYSTEM, and the installer's own service account.
bool IsTrusted(PSID sid) noexcept
{
    if (IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid))
        return true;
    // NT SERVICE\TrustedInstaller, which owns much of the Windows folder.
    static const wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    PSID installer = nullptr;
    // The SID is converted on each call and freed after the comparison; if the conversion fails,
    // only this one match is lost.
    if (!ConvertStringSidToSidW(kTrustedInstaller, &installer))
        return false;
    const bool same = EqualSid(sid, installer) != 0;
    LocalFree(installer);
    return same;
}

} // namespace

bool SecurityIsPrivate(PSECURITY_DESCRIPTOR descriptor) noexcept
{
    if (!descriptor || !IsValidSecurityDescriptor(descriptor))
        return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // An owner outside the trusted accounts can rewrite the list, so the check fails whatever the
    // list holds.
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !IsTrusted(owner))
        return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
        return false; // no list: everybody may do everything
    // Reading and listing are harmless; anything else for anybody but the
    // trusted makes the folder theirs to change.
    const ACCESS_MASK harmless = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | GENERIC_READ | GENERIC_EXECUTE;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)))
            return false;
        // A denying entry only takes access away, so it cannot make the folder less private.
        if (ace->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false; // a kind of entry not weighed here
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        // A trusted entry may hold any rights. Any other passes only when every bit beyond reading
        // and executing is clear, so FILE_GENERIC_WRITE fails it.
        if (!IsTrusted(&allowed->SidStart) && (allowed->Mask & ~harmless) != 0)
            return false;
    }
    return true;
}

SecurityDescriptor::SecurityDescriptor(const std::wstring& text) noexcept
{
    // An empty text, which PrivateSecurity gives on failure, converts nothing.
    if (!text.empty())
        ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
}

// After this call the caller owns the descriptor and must free it, and this object holds nothing.
PSECURITY_DESCRIPTOR SecurityDescriptor::Release() noexcept { return std::exchange(descriptor_, nullptr); }
