// The password of the application archive. This is its only copy: the
// archive writer encrypts with it at build time and the setup's password
// handler answers with it at run time.
//
// It is kept backwards so that the plain text never stands in the program
// as one string; the handler turns it round each time it is asked.
#pragma once

#include <string>

inline constexpr char kArchivePasswordReversed[] = "m7rX@q2Lv#9kT";

static_assert(sizeof(kArchivePasswordReversed) - 1 == 13, "the archive password has 13 characters");

inline std::string ArchivePassword()
{
    const std::string reversed(kArchivePasswordReversed);
    return std::string(reversed.rbegin(), reversed.rend());
}
