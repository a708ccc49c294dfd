// The folder where the archive component puts its temporary files: the
// copies of the archives it opens and the carried worker library.
//
// The component and the worker work on ANSI paths. Under a user name the
// ANSI code page cannot spell ("Nguyễn" at code page 1258) the system's
// temporary folder has no ANSI name: its ANSI form ("Nguy?n") names nothing
// and every file made there fails. The folder is therefore taken in a form
// that converts back exactly.
#pragma once

#include <string>

// The system's temporary folder when its name converts to the ANSI code page
// and back unchanged; else its short (8.3) name when that does; else the
// Windows folder's own Temp folder (which an elevated program may use) when
// that does. With a trailing backslash; empty when none of them does.
std::string ZipTempFolder();

// The same choice on given candidates, in a given code page: the temporary
// folder's name, its short name, the Windows folder's Temp. Each ends with a
// backslash; an empty one is not there.
std::string ChooseZipTempFolder(unsigned codePage, const std::wstring& temp, const std::wstring& tempShort,
                                const std::wstring& windowsTemp);
