// The database server: its ready-made tree unpacked into the application
// folder, then its own install script and the runtime package it needs
// started. Both run on their own; the setup neither waits for them nor
// learns how they did.
#pragma once

#include <string>

class TArchiveCopy;
class TCustomZipPilot;

// The database server archive's copy proven whole: the bytes the build
// made. Throws EDamagedDownload when it is not, after the component's test
// has said what in it is damaged.
void CheckDatabaseServerArchive(TCustomZipPilot& zip, TArchiveCopy& archive);

// Unpacks the database server tree from that copy into folder, deletes the
// copy, and starts the server's install script and runtime package without
// waiting for them.
void InstallDatabaseServer(TCustomZipPilot& zip, const std::string& folder, TArchiveCopy& archive);
