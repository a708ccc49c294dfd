// Stand-in for the database server, fbserver.exe: runs as the service
// "FirebirdServerDefaultInstance" when the service manager starts it with
// -s (see service_program.h for how it starts, stops and may refuse to
// stop). While it runs it holds what the real server holds open: its
// configuration firebird.conf and its user database security2.fdb (read and
// written), each shared for reading only, so that nobody can write or
// delete them under a running server. Its own program file the system holds
// as it holds any running program's: it can be renamed, but neither written
// nor deleted.

#include <windows.h>

#include "payload/standins/service_program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const standin::ServiceProgram server{
        standin::kServerService, {{L"firebird.conf", false}, {L"security2.fdb", true}}, true};
    return standin::RunServiceProgram(server);
}
