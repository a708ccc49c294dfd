// Stand-in for the database client library that the setup installs into the
// system folder as gds32.dll. One export, so that a test can load the
// installed file and tell that it is this library.

extern "C" __declspec(dllexport) int isc_get_client_major_version()
{
    return 2;
}
