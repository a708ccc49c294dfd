// Stand-in for the database server's registry tool, instreg.exe. It only
// records its call in the tree's trace (server_tree.h); the server's
// registry key is left alone, since nothing here reads it.

#include "payload/standins/server_tree.h"

int wmain(int argc, wchar_t** argv) { return standin::RecordCall(argc, argv) ? 0 : 1; }
