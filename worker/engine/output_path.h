// Where an entry is written: its stored name mapped below the base folder
// (or, for a name the component supplied, where that name says), folders
// created on the way, characters Windows cannot take replaced, and names
// that would climb out of the base folder, name a device or lead through a
// link refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worker/engine/stage_types.h"

class FileSystem;
class MessageSink;

struct OutputPathOptions {
    std::string baseFolder;       // absolute, ends with "\" (or ":")
    bool keepFolderNames = true;  // false keeps only the part after the last "/"
    bool mayCreateFolders = true; // false when freshening a stored name
};

enum class MapResult {
    File,          // path names the file to write
    FolderEntry,   // a folder entry: done once its folder exists
    Quiet,         // freshening into a folder that is not there (2)
    Failed,        // a folder could not be made, or no file name was left (3)
    TooLong,       // a folder path beyond the limit (4)
    Traversal,     // a part of the path as it will be used climbs, or names a drive or device (80)
    Link,          // a folder on the way below the base folder is a link or junction (3)
};

struct MappedPath {
    std::string path;            // the full output path, "\" between folders
    bool folderCreated = false;  // the last folder was made by this call
    // The folders below the base folder, each held as itself from when it
    // was found or made (none for a name the component made absolute).
    std::vector<FolderOnTheWay> folders;
};

// Names from the component (code 17) may be absolute: "//server/share",
// "/folder" or "C:...". Stored names never are: a leading "/" is dropped.
bool IsAbsoluteName(const std::string& name);

// Maps the name; sends the "checkdir" and "mapname" messages itself.
MapResult MapOutputPath(const std::string& name, bool nameIsAbsolute, const OutputPathOptions& options,
                        FileSystem& files, MessageSink& messages, MappedPath& out);

// Tells that the entry called name is not written because path, on its
// way or in its place, is a link or junction.
void ReportLink(MessageSink& messages, const std::string& path, const std::string& name);

// Holds every folder of path that lies below baseFolder (which ends with
// "\"), for a path the component gave; a path outside the base folder is
// the component's own and holds nothing. Link or Failed when a folder is a
// link or cannot be opened (said so, naming the entry), else File.
MapResult HoldFoldersBelow(const std::string& baseFolder, const std::string& path, const std::string& name,
                           FileSystem& files, MessageSink& messages, std::vector<FolderOnTheWay>& held);

// Limits of a path held in a 260-character buffer.
constexpr std::size_t kMaxFolderPath = 257;
constexpr std::size_t kMaxFilePath = 259;
