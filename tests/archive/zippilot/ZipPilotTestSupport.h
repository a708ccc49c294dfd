// Shared pieces of the component's tests: fixture files in the temporary
// folder and a recorder of the component's events.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/ZipPilot.h"

namespace zptest {

inline std::string TempFolder()
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return dir;
}

inline std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = TempFolder() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Records what the component reports; optional hooks run inside events.
struct Recorder {
    std::vector<int32_t> messages;
    std::vector<int32_t> seqNos;
    int dirUpdates = 0;
    std::function<void(TCustomZipPilot*)> onNewName;

    void OnMessage(TCustomZipPilot*, int32_t code, const std::string&) { messages.push_back(code); }
    void OnNewName(TCustomZipPilot* sender, int32_t seqNo, const ZipDirEntry&)
    {
        seqNos.push_back(seqNo);
        if (onNewName)
            onNewName(sender);
    }
    void OnDirUpdate(TCustomZipPilot*) { ++dirUpdates; }

    // Unattended, so no dialog ever waits for a click; OnMessage still
    // hears every report.
    void Attach(TCustomZipPilot& zip)
    {
        zip.SetUnattended(true);
        zip.Events().OnMessage = TMessageEvent::Bind<&Recorder::OnMessage>(this);
        zip.Events().OnNewName = TNewNameEvent::Bind<&Recorder::OnNewName>(this);
        zip.Events().OnDirUpdate = TZipNotifyEvent::Bind<&Recorder::OnDirUpdate>(this);
    }
};

} // namespace zptest
