// Stand-in for the database server's guardian, fbguard.exe: runs as the
// service "FirebirdGuardianDefaultInstance" when the service manager starts
// it with -s (service_program.h), until it is told to stop; like any
// running program's, its file cannot be written or deleted meanwhile. The
// real guardian restarts a server that ends; this one only has to be
// there, so that the services and their order are those of a real
// installation.

#include <windows.h>

#include "payload/standins/service_program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const standin::ServiceProgram guardian{standin::kGuardianService, {}, false};
    return standin::RunServiceProgram(guardian);
}
