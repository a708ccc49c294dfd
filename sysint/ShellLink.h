// Shortcut makers: put a shell shortcut (a ".lnk" file) for a program into a
// folder, unless the folder already shows an item of that name.
//
// Both makers find before they create. They enumerate the folder's
// non-folder items and compare each item's in-folder display name with the
// link name, exactly and case-sensitively; the last item that matches is
// the existing shortcut. It is loaded and reported, and never changed, even
// when it starts another program. Only when nothing matches, and the caller
// asks for it, is a new shortcut written:
//
//   folder path \ link name .lnk
//
// starting the target with the arguments, the icon, an empty description
// and the target's folder as working directory. The link name may carry a
// relative sub-folder ("Maker\Product"); such a name never matches a
// display name, and the shortcut is written into that sub-folder, which must
// exist already.
//
// Texts are ANSI (the system code page), as the shell-link interface the
// makers drive (IShellLinkA) takes them. Failures throw Exception with an
// English message; the out-parameters are then left as they are, except the
// link object, which is null. A shortcut that cannot be saved (a missing
// sub-folder, no write access) is not an error: the shortcut path comes back
// empty, as it does when nothing was found and nothing was to be created.
//
// Every call initialises COM for itself and undoes that on every way out;
// every interface, item-id list and shell string it obtains is released
// before it returns, except the link object handed to the caller.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdint>
#include <string>

#include "core/base/Exception.h"

// The COM calls that start an apartment and create the link object. Tests
// hand in their own to count the apartment's pairing or to put a link
// object of their own in place.
struct ShellLinkCom {
    decltype(&::CoInitialize) coInitialize;
    decltype(&::CoUninitialize) coUninitialize;
    decltype(&::CoCreateInstance) coCreateInstance;
};

// The COM runtime of the system the program runs on.
const ShellLinkCom& NativeShellLinkCom() noexcept;

// folderId: a shell special-folder id (CSIDL_DESKTOP, CSIDL_PROGRAMS, ...).
// A special folder that has no file-system path cannot hold a shortcut:
// nothing is found there, and asking to create one throws "Unable to create
// shortcut file".
//
// linkObject, when not null, receives the loaded or created link object; the
// caller owns that reference. The call has left its COM apartment by then,
// so a caller that wants the object keeps COM initialised itself.
void CreateShortcutInSpecialFolder(HWND ownerWindow, std::string targetPath, std::string arguments,
                                   std::string iconFile, int32_t iconIndex, std::string linkName, int32_t folderId,
                                   bool createIfMissing, IShellLinkA** linkObject, std::string& shortcutPath,
                                   const ShellLinkCom& com = NativeShellLinkCom());

// folderPath: the folder's file-system path, without a trailing backslash,
// used as given to form the shortcut's path.
void CreateShortcutInDirectory(HWND ownerWindow, std::string targetPath, std::string arguments, std::string iconFile,
                               int32_t iconIndex, std::string linkName, std::string folderPath,
                               bool createIfMissing, IShellLinkA** linkObject, std::string& shortcutPath,
                               const ShellLinkCom& com = NativeShellLinkCom());

// The file-system path of a special folder (ANSI, no trailing backslash;
// its short name when the long one has no ANSI form), or an empty string
// when it has none.
std::string SpecialFolderPath(int folderId);

// The text of a display name as the shell returned it. A string the shell
// allocated (STRRET_WSTR) is freed, and the STRRET no longer points to it.
// An offset (STRRET_OFFSET) is read inside the item's id list and never
// past its end; an unknown kind gives an empty text.
std::wstring TakeStrRetText(STRRET& value, LPCITEMIDLIST item);
