#include "worker/engine/output_path.h"

#include <vector>

#include "core/base/Format.h"
#include "core/text/MultiByte.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/platform.h"

namespace {

bool IsSeparator(char c)
{
    // "\" separates folders on Windows whatever host made the archive, so
    // it is a separator here too: "..\" must not slip through as a name.
    return c == '/' || c == '\\';
}

bool IsDriveLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether Windows would take a part of a path for something other than a
// file or folder of that name in its folder: a part made only of dots and
// blanks ("..", "..." or ". ." climb, " ." is the folder itself: Windows
// drops trailing dots and blanks), one with a colon (a drive, or a stream
// of a file), or a device name, which Windows finds in every folder and
// with any extension ("nul.txt" is the null device, "COM1 .log" a port).
// "." alone never gets here: the walk drops it.
bool NamesAnotherPlace(const std::string& part)
{
    if (part.find_first_not_of(". ") == std::string::npos || part.find(':') != std::string::npos)
        return true;
    std::string stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    // COM1 to COM9 and LPT1 to LPT9, and with the superscript digits one,
    // two and three of the ANSI code pages, which Windows reads as 1 to 3.
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
        const unsigned char digit = static_cast<unsigned char>(stem[3]);
        return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

// The first characters of text that fit in room bytes: a double-byte
// character is kept whole or not at all.
std::string CutToCharacters(const std::string& text, std::size_t room)
{
    std::size_t end = 0;
    while (end < text.size() && end + CharLength(text, end) <= room)
        end += CharLength(text, end);
    return text.substr(0, end);
}

// Holds the folder at path, which exists; a link there, or a folder that
// cannot be opened, is refused and said so.
MapResult Hold(const std::string& path, const std::string& name, FileSystem& files, MessageSink& messages,
               std::vector<FolderOnTheWay>& held)
{
    HoldRefusal refusal = HoldRefusal::None;
    std::unique_ptr<HeldFolder> folder = files.HoldFolder(path, refusal);
    if (folder) {
        held.push_back(FolderOnTheWay{path, std::move(folder)});
        return MapResult::File;
    }
    if (refusal == HoldRefusal::Link) {
        ReportLink(messages, path, name);
        return MapResult::Link;
    }
    messages.Send(kPlain, Format("checkdir error:  can't open %s, unable to process %s.", path.c_str(), name.c_str()));
    return MapResult::Failed;
}

// Characters Windows refuses in names become "_", control characters go,
// blanks and characters above 126 stay; a double-byte character stays whole
// (its trail byte may look like "|" or "\").
std::string CleanPart(const std::string& part)
{
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (CharLength(part, i) == 2) {
            out.append(part, i, 2);
            ++i;
            continue;
        }
        const char c = part[i];
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': case '*': case ':': case ';': case '<': case '>': case '?': case '|':
            out += '_';
            break;
        default:
            if (u < 32 || u == 127)
                break;
            out += c;
        }
    }
    return out;
}

} // namespace

bool IsAbsoluteName(const std::string& name)
{
    if (!name.empty() && IsSeparator(name[0]))
        return true;
    return name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':';
}

MapResult MapOutputPath(const std::string& name, bool nameIsAbsolute, const OutputPathOptions& options,
                        FileSystem& files, MessageSink& messages, MappedPath& out)
{
    out = MappedPath{};
    const bool folderEntry = EndsWithSeparator(name);

    // The root the parts are appended to, and where the parts begin.
    std::string path;
    std::size_t start = 0;
    if (nameIsAbsolute && name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
        path = "\\\\";
        start = 2;
    } else if (nameIsAbsolute && name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') {
        path = name.substr(0, 2) + "\\";
        start = 2;
    } else if (nameIsAbsolute) {
        path = "\\";
        start = 1;
    } else {
        path = options.baseFolder;
    }

    std::string rest = name.substr(start);
    if (!options.keepFolderNames && !nameIsAbsolute) {
        const std::size_t last = LastSeparator(rest);
        if (last != std::string::npos)
            rest = rest.substr(last + 1);
    }

    // The parts, cleaned (a control character must not hide a ".."); an
    // empty one and "." name nothing.
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t end = i;
        while (end < rest.size() && (CharLength(rest, end) == 2 || !IsSeparator(rest[end])))
            end += CharLength(rest, end);
        const std::string part = CleanPart(rest.substr(i, end - i));
        if (!part.empty() && part != ".")
            parts.push_back(part);
        i = end + 1;
    }

    // A folder entry's own folder is its last part; a file's last part is
    // the file name.
    std::string fileName;
    if (!folderEntry && !parts.empty()) {
        fileName = parts.back();
        parts.pop_back();
    }

    // The path as it will be used: a file path beyond the limit loses the
    // end of its file name (folders too long fail below, uncut).
    std::string folders = path;
    for (const std::string& part : parts)
        folders += part + '\\';
    if (!fileName.empty() && folders.size() <= kMaxFolderPath + 1 && folders.size() + fileName.size() > kMaxFilePath) {
        const std::string full = folders + fileName;
        fileName = CutToCharacters(fileName, kMaxFilePath - folders.size());
        messages.Send(kPlain, Format("checkdir warning:  path too long; truncating %s -> %s", full.c_str(),
                                     (folders + fileName).c_str()));
    }
    // Judged on that path, after the cut: "A...A/..x" cut to "A...A\.."
    // would name the folder above.
    bool refused = !fileName.empty() && NamesAnotherPlace(fileName);
    for (const std::string& part : parts)
        refused = refused || NamesAnotherPlace(part);
    if (refused) {
        messages.Send(kWarning, Format("mapname: directory traversal BUG detected %s failed", name.c_str()));
        return MapResult::Traversal;
    }

    // Below the base folder every folder is held as itself once it is
    // there, before anything is made in it; a component's absolute name
    // is the component's.
    const bool belowBase = !nameIsAbsolute;
    for (const std::string& part : parts) {
        path += part;
        if (path.size() > kMaxFolderPath) {
            messages.Send(kPlain, Format("checkdir error:  path too long: %s", path.c_str()));
            return MapResult::TooLong;
        }
        const PathState state = files.Query(path);
        if (state.link && belowBase) {
            ReportLink(messages, path, name);
            return MapResult::Link;
        }
        if (state.kind == PathState::File) {
            messages.Send(kPlain, Format("checkdir error: %s exists but is not directory. unable to process %s.",
                                         path.c_str(), name.c_str()));
            return MapResult::Failed;
        }
        if (state.kind == PathState::Missing) {
            if (!options.mayCreateFolders)
                return MapResult::Quiet;
            if (!files.CreateFolder(path)) {
                messages.Send(kPlain, Format("checkdir error:  can't create %s, unable to process %s.",
                                             path.c_str(), name.c_str()));
                return MapResult::Failed;
            }
            out.folderCreated = true;
        } else {
            out.folderCreated = false;
        }
        if (belowBase) {
            const MapResult held = Hold(path, name, files, messages, out.folders);
            if (held != MapResult::File)
                return held;
        }
        path += '\\';
    }

    if (folderEntry) {
        out.path = path;
        return MapResult::FolderEntry;
    }
    if (fileName.empty()) {
        messages.Send(kPlain, Format("mapname: conversion of %s failed", name.c_str()));
        return MapResult::Failed;
    }
    out.path = path + fileName;
    return MapResult::File;
}

void ReportLink(MessageSink& messages, const std::string& path, const std::string& name)
{
    messages.Send(kPlain, Format("checkdir error:  %s is a link, not written through; unable to process %s.",
                                 path.c_str(), name.c_str()));
}

MapResult HoldFoldersBelow(const std::string& baseFolder, const std::string& path, const std::string& name,
                           FileSystem& files, MessageSink& messages, std::vector<FolderOnTheWay>& held)
{
    held.clear();
    if (path.size() <= baseFolder.size())
        return MapResult::File;
    for (std::size_t i = 0; i < baseFolder.size(); ++i)
        if (UpperCaseAnsi(static_cast<unsigned char>(path[i])) != UpperCaseAnsi(static_cast<unsigned char>(baseFolder[i])) &&
            !(IsSeparator(path[i]) && IsSeparator(baseFolder[i])))
            return MapResult::File;
    std::size_t i = baseFolder.size();
    while (i < path.size()) {
        std::size_t end = i;
        while (end < path.size() && (CharLength(path, end) == 2 || !IsSeparator(path[end])))
            end += CharLength(path, end);
        if (end == path.size())
            break; // the file itself
        const MapResult result = Hold(path.substr(0, end), name, files, messages, held);
        if (result != MapResult::File)
            return result;
        i = end + 1;
    }
    return MapResult::File;
}
