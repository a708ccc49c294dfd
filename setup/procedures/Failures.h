// The failures of the procedures that the user is told of in words of
// their own; the install maps each type to its message (Install.cpp,
// FailureMessage). Any other failure is told by its own text.
#pragma once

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
