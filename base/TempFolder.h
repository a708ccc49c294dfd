// The temporary folder of a program that works on ANSI paths, as the
// archive component and the worker do.
//
// Under a user name the ANSI code page cannot spell ("Nguyễn" at code page
// 1258) the system's temporary folder has no ANSI name: its ANSI form
// ("Nguy?n") names nothing and every file made there fails. The folder is
// therefore taken in a form that converts back exactly.
#pragma once

#include <string>

// The system's temporary folder when its name converts to the ANSI code page
// and back unchanged; else its short (8.3) name when that does; else the
// Windows folder's own Temp folder when that does. With a trailing
// backslash; empty when none of them does. What a program that is not
// elevated uses.
std::string AnsiTempFolder();

// The same choice on given candidates, in a given code page: the temporary
// folder's name, its short name, the Windows folder's Temp. Each ends with a
// backslash; an empty one is not there.
std::string ChooseAnsiTempFolder(unsigned codePage, const std::wstring& temp, const std::wstring& tempShort,
                                 const std::wstring& windowsTemp);

// The system's temporary folder as the system names it, with its trailing
// backslash; empty when the system cannot say.
std::wstring SystemTempFolder();

// The Windows folder of the machine (not a per-user one a terminal server
// may give), without a trailing backslash; empty when the system cannot say.
std::wstring SystemWindowsFolder();
