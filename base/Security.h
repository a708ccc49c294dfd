// Who may change what the setup makes for itself: whether this process runs
// elevated, the access list it asks for on what it makes privately (in the
// same call that makes it, base/PrivateFolder.h says why), and the check of
// a list found on a folder somebody else may have made first.
#pragma once

#include <windows.h>

#include <string>

// Whether the process runs with an administrator's full token.
bool ProcessIsElevated() noexcept;

// The security the setup asks for on what it makes privately, in the
// system's descriptor language: elevated, owned by Administrators, with a
// protected list of Administrators and SYSTEM; else the current user alone.
std::wstring PrivateSecurity(bool elevated);

// Whether a folder's security keeps it to administrators: owned by
// Administrators or SYSTEM, and its list lets nobody else write, create,
// delete or change it (reading is harmless). A missing list admits all.
bool SecurityIsPrivate(PSECURITY_DESCRIPTOR descriptor) noexcept;

// A security descriptor built from the descriptor language, freed with it.
// An empty or malformed text gives none (Get() is null).
class SecurityDescriptor {
public:
    explicit SecurityDescriptor(const std::wstring& text) noexcept;
    ~SecurityDescriptor() { LocalFree(descriptor_); }
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    PSECURITY_DESCRIPTOR Get() const noexcept { return descriptor_; }
    // Hands the descriptor on; the caller frees it with LocalFree.
    PSECURITY_DESCRIPTOR Release() noexcept;

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};
