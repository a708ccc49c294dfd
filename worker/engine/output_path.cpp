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

// A part made of dots (and blanks) other than "." would climb: Windows reads
// "..." or ". ." much like "..".
bool IsClimbing(const std::string& part)
{
    if (part == ".")
        return false;
    std::size_t dots = 0;
    for (char c : part) {
        if (c == '.')
            ++dots;
        else if (c != ' ')
            return false;
    }
    return dots >= 2;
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

    std::vector<std::string> parts;
    int climbs = 0;
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t end = i;
        while (end < rest.size() && (CharLength(rest, end) == 2 || !IsSeparator(rest[end])))
            end += CharLength(rest, end);
        // Judged after cleaning: a control character must not hide a "..".
        const std::string part = CleanPart(rest.substr(i, end - i));
        if (IsClimbing(part))
            ++climbs;
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        i = end + 1;
    }
    if (climbs > 0) {
        messages.Send(kWarning, Format("mapname: directory traversal BUG detected %s failed", name.c_str()));
        return MapResult::Traversal;
    }

    // A folder entry's own folder is its last part; a file's last part is
    // the file name.
    std::string fileName;
    if (!folderEntry && !parts.empty()) {
        fileName = parts.back();
        parts.pop_back();
    }

    for (const std::string& part : parts) {
        path += part;
        if (path.size() > kMaxFolderPath) {
            messages.Send(kPlain, Format("checkdir error:  path too long: %s", path.c_str()));
            return MapResult::TooLong;
        }
        const PathState state = files.Query(path);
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
    std::string full = path + fileName;
    if (full.size() > kMaxFilePath) {
        const std::string cut = full.substr(0, kMaxFilePath);
        messages.Send(kPlain, Format("checkdir warning:  path too long; truncating %s -> %s", full.c_str(), cut.c_str()));
        full = cut;
    }
    out.path = full;
    return MapResult::File;
}
