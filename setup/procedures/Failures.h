// The failures of the procedures that the user is told of in words of
// their own; the install maps each type to its message (Install.cpp,
// FailureMessage). Any other failure is told by its own text.
#pragma once

#include <string>
#include <utility>

#include "core/base/Exception.h"

// An entry of the setup's own archives that does not decode or fails its
// check: the download is damaged or cut short. The message names what.
class EDamagedDownload : public Exception {
    using Exception::Exception;
};

// A file of the application that cannot be made or undone because, in
// practice, a program uses it: the running application, or its client
// library. The message is the toolkit's file-creation message.
class EFileInUse : public EFCreateError {
    using EFCreateError::EFCreateError;
};

// A service of the database server that did not stop in time while its
// tree was to be replaced: nothing has changed. The message names the
// service; DisplayName() is the name the user knows it by.
class EServerNotStopped : public Exception {
public:
    EServerNotStopped(std::string message, std::wstring displayName)
        : Exception(std::move(message)), displayName_(std::move(displayName))
    {
    }
    const std::wstring& DisplayName() const noexcept { return displayName_; }

private:
    std::wstring displayName_;
};
